/*
 * Gives the tool's own version and digs the version out of a module file without loading it as a
 * module. The platform decides at build time how: Windows reads the version resource, other
 * systems search the file's bytes for a text mark. Either way an unreadable file and a file
 * without a version both give an empty string, so a caller cannot tell them apart.
 */
#include "tools/morvane-host/version.h"

#include "morvane_version.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "common/fileread.h"

#include <vector>
#endif

#include <cstring>

namespace tool {

const char *toolVersion() {
    return MORVANE_VERSION;
}

#ifdef _WIN32
std::string moduleFileVersion(const std::string &path) {
    // The length -1 makes the count include the terminating zero, so the converted path ends
    // properly when passed on through c_str.
    int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (units <= 0) {
        return "";
    }
    std::wstring wide(size_t(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], units);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0) {
        return "";
    }
    std::string data(size, '\0');
    VS_FIXEDFILEINFO *info = nullptr;
    UINT length = 0;
    // On success info points into data, so data must outlive the reads below.
    if (!GetFileVersionInfoW(wide.c_str(), 0, size, &data[0]) ||
        !VerQueryValueW(&data[0], L"\\", reinterpret_cast<void **>(&info), &length) ||
        info == nullptr || length < sizeof *info) {
        return "";
    }
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionLS));
}
#else
// The native module file has no version resource; it carries the text
// "KV_Morvane_Node version X" instead (module/versionmark.cpp).
std::string moduleFileVersion(const std::string &path) {
    std::vector<unsigned char> bytes;
    if (common::readRegularFile(path, bytes)) {
        return "";
    }
    const char mark[] = "KV_Morvane_Node version ";
    const size_t length = sizeof mark - 1;
    for (size_t at = 0; at + length < bytes.size(); ++at) {
        if (std::memcmp(&bytes[at], mark, length) == 0) {
            std::string version;
            // The text ends at a zero byte, at the end of the file or after 32 characters,
            // whichever comes first.
            for (size_t i = at + length;
                 i < bytes.size() && bytes[i] != '\0' && version.size() < 32; ++i) {
                version += bytes[i];
            }
            return version;
        }
    }
    return "";
}
#endif

} // namespace tool
