// The two Windows text conversions the module uses. On Windows they are the
// system's own; elsewhere MultiByteToWideChar and WideCharToMultiByte are the
// ones in namespace wincodepage, written after Windows for the code pages
// CP_ACP (taken to be Windows-1252, as on Western Windows and under Wine's
// default locale) and CP_UTF8. Windows builds compile them as well, so that
// a test can hold them to the system's own.
//
// Results as on Windows with flags 0: the number of units written, the
// terminator included when the source length is -1; the units needed when
// the destination length is 0; 0 when the destination is too small, the code
// page is not one of the two or the arguments are bad.
// - Windows-1252 maps all 256 bytes as Windows does, the five it leaves
//   undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) to the C1 controls of the same
//   value and back, so every byte survives a round trip through UTF-16.
// - Going to Windows-1252, every UTF-16 unit without a byte of its own
//   becomes the default character: two for a character above U+FFFF.
// - Broken UTF-8 becomes U+FFFD as Windows replaces it: one for a byte that
//   starts no sequence, one for a sequence cut short by a byte that cannot
//   follow, which ends it, and one for an overlong form, a surrogate or a
//   value above U+10FFFF, whose first continuation byte is taken with it.
// - Unpaired surrogates become U+FFFD in UTF-8.
// Known differences: Windows maps some characters that Windows-1252 lacks to
// a similar one (best fit: U+0101 to 'a'), where these give the default
// character. For a sequence cut short by the end of the source, Wine 8 also
// swallows the bytes after it, a terminator included; these keep them.
#ifndef MORVANE_PLATFORM_WINCODEPAGE_H
#define MORVANE_PLATFORM_WINCODEPAGE_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else

#include <stdint.h>

typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef int BOOL;
typedef char16_t WCHAR; // one UTF-16 unit, as on Windows

#define CP_ACP 0u
#define CP_UTF8 65001u

#endif

namespace wincodepage {

int multiByteToWideChar(UINT codePage, DWORD flags, const char *source, int sourceLength,
                        WCHAR *destination, int destinationLength);
int wideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR *source, int sourceLength,
                        char *destination, int destinationLength, const char *defaultChar,
                        BOOL *usedDefaultChar);

} // namespace wincodepage

#ifndef _WIN32
inline int MultiByteToWideChar(UINT codePage, DWORD flags, const char *source, int sourceLength,
                               WCHAR *destination, int destinationLength) {
    return wincodepage::multiByteToWideChar(codePage, flags, source, sourceLength, destination,
                                            destinationLength);
}
inline int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR *source, int sourceLength,
                               char *destination, int destinationLength, const char *defaultChar,
                               BOOL *usedDefaultChar) {
    return wincodepage::wideCharToMultiByte(codePage, flags, source, sourceLength, destination,
                                            destinationLength, defaultChar, usedDefaultChar);
}
#endif

#endif
