// What the stand-in host's file helpers share with the system: the reason a
// call failed, as the system words it, and on Windows the conversions between
// the UTF-8 paths everything here uses and the UTF-16 of the wide API.
#ifndef MORVANE_COMMON_SYSPATH_H
#define MORVANE_COMMON_SYSPATH_H

#include <optional>
#include <string>

// The system's file calls, for the files that include this.
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace common {

#ifdef _WIN32
// The text of a GetLastError code, on one line without its final full stop.
std::string systemReason(unsigned long code);
// False when the text is not UTF-8.
bool wideOf(const std::string &utf8, std::wstring &wide);
// Unpaired surrogates become U+FFFD.
std::string utf8Of(const wchar_t *wide);
#else
// The text of an errno value.
std::string systemReason(int code);
// Why a file of this mode is no regular file (a folder, a FIFO, a device or
// a socket), or none for a regular file.
std::optional<std::string> notRegularReason(mode_t mode);
#endif

} // namespace common

#endif
