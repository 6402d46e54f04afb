/*
 * Loads a whole input into a caller's byte vector, either from a path or from standard input,
 * refusing anything that is not a regular file on the path route. The two public functions at the
 * end empty the vector, run the platform's reader and turn an allocation failure into an ordinary
 * reason. For a path, readFile opens the file and readOpen checks the open handle or descriptor
 * before reading from it, so the object checked is the one read. On failure the partial bytes are
 * dropped.
 */
#include "common/fileread.h"

#include "common/syspath.h"

#include <cstdio>
#include <new>

#ifdef _WIN32
#include <fcntl.h> // _O_BINARY
#include <io.h>    // _setmode
#endif

namespace common {

namespace {

const char *const tooLarge = "the file is larger than 2 GiB";

#ifdef _WIN32

Failure readOpen(HANDLE file, std::vector<unsigned char> &bytes) {
    // Pipes and consoles stop here; a folder passes as a disk object and needs the attribute test
    // below.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return "not a regular file";
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        return systemReason(GetLastError());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::string("it is a folder");
    }
    // The size comes in two 32-bit halves: high 1 and low 0 make 4 GiB, refused before any memory
    // is reserved.
    unsigned long long size =
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > maxInputFileBytes) {
        return std::string(tooLarge);
    }
    bytes.resize(size_t(size));
    size_t at = 0;
    while (at < bytes.size()) {
        DWORD got = 0;
        // A read may deliver less than asked, hence the loop. The size limit keeps the remaining
        // count within a DWORD.
        if (!ReadFile(file, bytes.data() + at, DWORD(bytes.size() - at), &got, nullptr)) {
            return systemReason(GetLastError());
        }
        if (got == 0) {
            break; // the file shrank meanwhile
        }
        at += got;
    }
    bytes.resize(at);
    return std::nullopt;
}

Failure readFile(const std::string &path, std::vector<unsigned char> &bytes) {
    std::wstring wide;
    if (!wideOf(path, wide)) {
        return std::string("the name is not valid UTF-8");
    }
    if (wide.empty()) {
        return systemReason(ERROR_FILE_NOT_FOUND);
    }
    // Backup semantics let a folder be opened at all, so that readOpen can name it as the reason.
    // Full sharing tolerates other programs that have the file open.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return systemReason(GetLastError());
    }
    Failure error = readOpen(file, bytes);
    CloseHandle(file);
    return error;
}

#else

Failure readOpen(int fd, std::vector<unsigned char> &bytes) {
    struct stat info;
    if (fstat(fd, &info) != 0) {
        return systemReason(errno);
    }
    if (std::optional<std::string> reason = notRegularReason(info.st_mode)) {
        return reason;
    }
    if (static_cast<unsigned long long>(info.st_size) > maxInputFileBytes) {
        return std::string(tooLarge);
    }
    // Opened without blocking so that a FIFO could not hold the open; a
    // regular file reads the same either way, but clear it all the same.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Some files (in /proc) report no size: read until the end.
    bytes.resize(info.st_size > 0 ? size_t(info.st_size) : 4096);
    size_t at = 0;
    for (;;) {
        // A full buffer does not prove the end. A file of 10000 bytes fills its buffer, which
        // grows to 20000; the next read returns 0 and the final resize trims back to 10000.
        if (at == bytes.size()) {
            if (bytes.size() >= maxInputFileBytes) {
                return std::string(tooLarge);
            }
            bytes.resize(bytes.size() * 2);
        }
        ssize_t got = read(fd, bytes.data() + at, bytes.size() - at);
        // Interrupted before any byte arrived, so the same read is repeated with the position
        // unchanged.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return systemReason(errno);
        }
        if (got == 0) {
            break;
        }
        at += size_t(got);
    }
    bytes.resize(at);
    return std::nullopt;
}

Failure readFile(const std::string &path, std::vector<unsigned char> &bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return systemReason(errno);
    }
    Failure error = readOpen(fd, bytes);
    close(fd);
    return error;
}

#endif

// Standard input in binary, up to the size limit.
std::optional<std::string> readInput(std::vector<unsigned char> &bytes) {
#ifdef _WIN32
    // Text mode would turn CR LF into LF and take Ctrl+Z for the end, damaging binary input.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) {
        // Tested before appending, since a stream announces no size in advance.
        if (bytes.size() + got > maxInputFileBytes) {
            return std::string(tooLarge);
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    if (std::ferror(stdin)) {
        return std::string("standard input cannot be read");
    }
    return std::nullopt;
}

} // namespace

Failure readStandardInput(std::vector<unsigned char> &bytes) {
    bytes.clear();
    Failure error;
    try {
        error = readInput(bytes);
    } catch (const std::bad_alloc &) {
        error = "not enough memory to read standard input";
    }
    if (error) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return error;
}

Failure readRegularFile(const std::string &path, std::vector<unsigned char> &bytes) {
    bytes.clear();
    Failure error;
    try {
        error = readFile(path, bytes);
    } catch (const std::bad_alloc &) {
        error = "not enough memory to read the file";
    }
    if (error) {
        // clear alone keeps the capacity, so shrink_to_fit asks for a possibly huge buffer to be
        // released too.
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return error;
}

} // namespace common
