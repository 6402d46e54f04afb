#include "common/filewrite.h"

#include "common/syspath.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#ifdef _WIN32
#include <fcntl.h> // _O_BINARY
#include <io.h>    // _setmode
#endif

namespace common {

const char *const standardOutputPath = "-";
const char *const temporaryFilePrefix = ".morvane-";

namespace {

std::string failure(const std::string &path, const std::string &reason) {
    return "cannot write " + path + ": " + reason;
}

// A fresh name for each attempt, unlikely to meet another process's: the
// process, the time and a counter, mixed.
std::string uniqueSuffix(unsigned long long process) {
    static std::atomic<unsigned long long> counter{0};
    unsigned long long x = process * 0x9E3779B97F4A7C15ull ^
                           static_cast<unsigned long long>(
                               std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           (counter++ << 40);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (int i = 0; i < 8; ++i) {
        suffix += digits[x % 36];
        x /= 36;
    }
    return suffix;
}

// Where a temporary beside path goes: path's folder, with its separator.
template <typename String>
String folderOf(const String &path) {
    size_t cut = path.find_last_of(typename String::value_type('/'));
#ifdef _WIN32
    size_t back = path.find_last_of(typename String::value_type('\\'));
    if (back != String::npos && (cut == String::npos || back > cut)) {
        cut = back;
    }
#endif
    return cut == String::npos ? String() : path.substr(0, cut + 1);
}

constexpr int temporaryAttempts = 100;

// Temporary files being written, which a stop signal (Ctrl+C, SIGTERM)
// removes before the process ends as the signal ends it. Fixed slots, so
// that the handler touches nothing but what it may touch.
constexpr int pendingSlots = 16;
constexpr size_t pendingLength = 4096;
#ifdef _WIN32
using PendingChar = wchar_t;
#else
using PendingChar = char;
#endif
PendingChar pendingPaths[pendingSlots][pendingLength];
std::atomic<bool> pendingClaimed[pendingSlots];
std::atomic<bool> pendingSet[pendingSlots];

void removePending() {
    for (int i = 0; i < pendingSlots; ++i) {
        if (pendingSet[i]) {
#ifdef _WIN32
            DeleteFileW(pendingPaths[i]);
#else
            unlink(pendingPaths[i]);
#endif
        }
    }
}

#ifdef _WIN32

BOOL WINAPI stopHandler(DWORD) {
    removePending();
    return FALSE; // the default handler then ends the process
}

void watchStopSignals(bool on) {
    SetConsoleCtrlHandler(stopHandler, on ? TRUE : FALSE);
}

#else

const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[sizeof stopSignals / sizeof stopSignals[0]];

void stopHandler(int signal) {
    removePending();
    for (size_t i = 0; i < sizeof stopSignals / sizeof stopSignals[0]; ++i) {
        if (stopSignals[i] == signal) {
            sigaction(signal, &previousActions[i], nullptr);
        }
    }
    raise(signal); // delivered as the handler returns, as it was first meant
}

void watchStopSignals(bool on) {
    for (size_t i = 0; i < sizeof stopSignals / sizeof stopSignals[0]; ++i) {
        if (on) {
            struct sigaction action {};
            action.sa_handler = stopHandler;
            sigemptyset(&action.sa_mask);
            sigaction(stopSignals[i], &action, &previousActions[i]);
        } else {
            sigaction(stopSignals[i], &previousActions[i], nullptr);
        }
    }
}

#endif

std::mutex watchLock;
int watchers = 0;

// Holds a temporary file's path in a slot while it is written; the stop
// signals are watched while any slot is held.
class PendingTemporary {
public:
    explicit PendingTemporary(const std::basic_string<PendingChar> &path) {
        std::lock_guard<std::mutex> hold(watchLock);
        for (int i = 0; i < pendingSlots && slot_ < 0; ++i) {
            if (path.size() < pendingLength && !pendingClaimed[i].exchange(true)) {
                slot_ = i;
            }
        }
        if (slot_ < 0) {
            return;
        }
        std::copy(path.begin(), path.end(), pendingPaths[slot_]);
        pendingPaths[slot_][path.size()] = 0;
        pendingSet[slot_] = true;
        if (watchers++ == 0) {
            watchStopSignals(true);
        }
    }
    ~PendingTemporary() {
        if (slot_ < 0) {
            return;
        }
        std::lock_guard<std::mutex> hold(watchLock);
        pendingSet[slot_] = false;
        pendingClaimed[slot_] = false;
        if (--watchers == 0) {
            watchStopSignals(false);
        }
    }
    PendingTemporary(const PendingTemporary &) = delete;
    PendingTemporary &operator=(const PendingTemporary &) = delete;

private:
    int slot_ = -1;
};

// The reason, without the stream's name, when the bytes were not all written.
Failure writeToStandardOutput(const std::vector<unsigned char> &bytes) {
    std::fflush(stdout);
#ifdef _WIN32
    int mode = _setmode(_fileno(stdout), _O_BINARY);
#endif
    errno = 0;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    written = std::fflush(stdout) == 0 && written;
    Failure why;
    if (!written) {
        why = errno != 0 ? std::strerror(errno) : "the stream failed";
        std::clearerr(stdout);
    }
#ifdef _WIN32
    if (mode != -1) {
        _setmode(_fileno(stdout), mode);
    }
#endif
    return why;
}

#ifdef _WIN32

DWORD replaceFile(const std::wstring &from, const std::wstring &to) {
    // Another program may hold the target open for a moment (a scanner, a
    // concurrent replace): try again a few times before giving up.
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return ERROR_SUCCESS;
        }
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
            break;
        }
        Sleep(10);
    }
    return error;
}

Failure writeFile(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::wstring target;
    if (!wideOf(path, target)) {
        return failure(path, "the name is not valid UTF-8");
    }
    if (target.empty()) {
        return failure(path, systemReason(ERROR_PATH_NOT_FOUND));
    }
    // What stands at the path: nothing, or a regular file that may be replaced.
    HANDLE existing = CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            return failure(path, systemReason(error));
        }
    } else {
        BY_HANDLE_FILE_INFORMATION info{};
        bool disk = GetFileType(existing) == FILE_TYPE_DISK;
        bool known = disk && GetFileInformationByHandle(existing, &info);
        std::wstring final;
        DWORD attributes = GetFileAttributesW(target.c_str());
        if (known && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // A link: replace the file it leads to, not the link.
            std::vector<wchar_t> buffer(32768);
            DWORD length =
                GetFinalPathNameByHandleW(existing, buffer.data(), DWORD(buffer.size()), 0);
            if (length > 0 && length < buffer.size()) {
                final.assign(buffer.data(), length);
            }
        }
        CloseHandle(existing);
        if (!disk) {
            return failure(path, "not a regular file");
        }
        if (!known) {
            return failure(path, systemReason(GetLastError()));
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return failure(path, "it is a folder");
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            return failure(path, "the file is read-only");
        }
        if (!final.empty()) {
            target = final;
        }
    }
    std::wstring folder = folderOf(target), temporary, prefix;
    wideOf(temporaryFilePrefix, prefix);
    HANDLE file = INVALID_HANDLE_VALUE;
    std::unique_ptr<PendingTemporary> pending;
    for (int attempt = 0; attempt < temporaryAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
        std::wstring suffix;
        wideOf(uniqueSuffix(GetCurrentProcessId()), suffix);
        temporary = folder + prefix + suffix;
        // Held before the file exists, so that no stop signal falls between
        // its making and its watching.
        pending = std::make_unique<PendingTemporary>(temporary);
        // Shared for deletion, so that a stop signal can remove it while open.
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            pending.reset(); // not ours: the name was taken
            SetLastError(error);
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                break;
            }
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return failure(path, systemReason(GetLastError()));
    }
    DWORD error = ERROR_SUCCESS;
    for (size_t at = 0; at < bytes.size() && error == ERROR_SUCCESS;) {
        DWORD chunk = bytes.size() - at < (1u << 30) ? DWORD(bytes.size() - at) : (1u << 30);
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + at, chunk, &written, nullptr) || written == 0) {
            error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
        }
        at += written;
    }
    if (error == ERROR_SUCCESS && !FlushFileBuffers(file)) {
        error = GetLastError();
    }
    if (!CloseHandle(file) && error == ERROR_SUCCESS) {
        error = GetLastError();
    }
    if (error == ERROR_SUCCESS) {
        error = replaceFile(temporary, target);
    }
    if (error != ERROR_SUCCESS) {
        DeleteFileW(temporary.c_str());
        return failure(path, systemReason(error));
    }
    return std::nullopt;
}

#else

// Follows the symbolic links at path to the name they end in, which need not
// exist yet; false with errno set when a link cannot be read.
bool followLinks(std::string &path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0) {
            return errno == ENOENT;
        }
        if (!S_ISLNK(info.st_mode)) {
            return true;
        }
        std::vector<char> link(size_t(info.st_size > 0 ? info.st_size : 255) + 1);
        ssize_t length;
        while ((length = readlink(path.c_str(), link.data(), link.size())) >= 0 &&
               size_t(length) == link.size()) {
            link.resize(link.size() * 2);
        }
        if (length <= 0) {
            errno = length == 0 ? ENOENT : errno;
            return false;
        }
        std::string target(link.data(), size_t(length));
        path = target[0] == '/' ? target : folderOf(path) + target;
    }
    errno = ELOOP;
    return false;
}

// Writes and flushes all bytes; the errno of the first failure, or 0.
int writeAll(int fd, const std::vector<unsigned char> &bytes) {
    for (size_t at = 0; at < bytes.size();) {
        ssize_t written = write(fd, bytes.data() + at, bytes.size() - at);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : EIO;
        }
        at += size_t(written);
    }
    return fsync(fd) == 0 ? 0 : errno;
}

Failure writeFile(const std::string &path, const std::vector<unsigned char> &bytes) {
    if (path.empty()) {
        return failure(path, systemReason(ENOENT));
    }
    struct stat info;
    bool exists = stat(path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) {
        return failure(path, systemReason(errno));
    }
    if (std::optional<std::string> reason =
            exists ? notRegularReason(info.st_mode) : std::nullopt) {
        return failure(path, *reason);
    }
    if (exists && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return failure(path, "the file is read-only");
    }
    if (exists && access(path.c_str(), W_OK) != 0) {
        return failure(path, systemReason(errno));
    }
    std::string target = path;
    if (!followLinks(target)) {
        return failure(path, systemReason(errno));
    }
    // A new file gets the usual permissions less the umask; a replaced one
    // keeps its own.
    mode_t mode = exists ? (info.st_mode & 07777) : 0666;
    std::string folder = folderOf(target), temporary;
    int fd = -1;
    std::unique_ptr<PendingTemporary> pending;
    for (int attempt = 0; attempt < temporaryAttempts && fd < 0; ++attempt) {
        temporary = folder + temporaryFilePrefix + uniqueSuffix((unsigned long long)getpid());
        // Held before the file exists, so that no stop signal falls between
        // its making and its watching.
        pending = std::make_unique<PendingTemporary>(temporary);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            int error = errno;
            pending.reset(); // not ours: the name was taken
            errno = error;
            if (error != EEXIST) {
                break;
            }
        }
    }
    if (fd < 0) {
        return failure(path, systemReason(errno));
    }
    // Best effort: only root may give a file away, and a failed chmod costs
    // permissions, not content.
    if (exists && (info.st_uid != geteuid() || info.st_gid != getegid()) &&
        fchown(fd, info.st_uid, info.st_gid) != 0) {
    }
    if (exists && fchmod(fd, mode) != 0) {
    }
    int error = writeAll(fd, bytes);
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temporary.c_str());
        return failure(path, systemReason(error));
    }
    // The rename itself lasts once the folder is on disk.
    int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return std::nullopt;
}

#endif

} // namespace

Failure writeWholeFile(const std::string &path, const std::vector<unsigned char> &bytes) {
    if (path == standardOutputPath) {
        if (Failure failure = writeToStandardOutput(bytes)) {
            return "cannot write to standard output: " + *failure;
        }
        return std::nullopt;
    }
    return writeFile(path, bytes);
}

} // namespace common
