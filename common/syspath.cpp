/*
 * Words the system's error codes for messages and, on Windows, converts text between UTF-8 and
 * UTF-16. The two branches of the #ifdef exclude each other, so a build has one systemReason,
 * taking the code type of its own platform. On Windows its text comes back through utf8Of;
 * elsewhere notRegularReason borrows it for the words about a folder.
 */
#include "common/syspath.h"

#include <cstring>

namespace common {

#ifdef _WIN32

std::string systemReason(unsigned long code) {
    wchar_t *text = nullptr;
    // The system allocates this buffer and stores its address in text, hence the cast. LocalFree
    // releases it, but only after utf8Of has copied the words.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string reason = length > 0 && text != nullptr ? utf8Of(text) : std::string();
    LocalFree(text);
    // Trimming from the back takes "Access is denied.\r\n" down to "Access is denied".
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    for (char &c : reason) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    // Some messages name the file as "%1", which is not filled in here.
    for (size_t at; (at = reason.find("%1")) != std::string::npos;) {
        reason.replace(at, 2, "the file");
    }
    return reason.empty() ? "system error " + std::to_string(code) : reason;
}

bool wideOf(const std::string &utf8, std::wstring &wide) {
    wide.clear();
    if (utf8.empty()) {
        return true;
    }
    // This call only measures; with MB_ERR_INVALID_CHARS it gives 0 for malformed input.
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()),
                                     nullptr, 0);
    if (length <= 0) {
        return false;
    }
    wide.resize(size_t(length));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), &wide[0],
                        length);
    return true;
}

std::string utf8Of(const wchar_t *wide) {
    int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // The length counts the terminator, so 1 means empty text and 0 a failure.
    if (length <= 1) {
        return std::string();
    }
    std::string utf8(size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], length, nullptr, nullptr);
    utf8.pop_back(); // the terminator
    return utf8;
}

#else

std::string systemReason(int code) {
    return std::strerror(code);
}

std::optional<std::string> notRegularReason(mode_t mode) {
    if (S_ISDIR(mode)) {
        return systemReason(EISDIR);
    }
    if (!S_ISREG(mode)) {
        return std::string("not a regular file");
    }
    return std::nullopt;
}

#endif

} // namespace common
