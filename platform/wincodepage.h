// The two Windows text conversions the module uses. On Windows they are the
// system's own; elsewhere the same signatures and results for the code pages
// CP_ACP (taken to be Windows-1252, as on Western Windows and under Wine's
// default locale) and CP_UTF8, built on iconv.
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

// Results as on Windows with flags 0: the number of units written, the
// terminator included when the source length is -1; the units needed when
// the destination length is 0; 0 when the destination is too small, the
// code page is not one of the two or the arguments are bad. Bytes that are
// not UTF-8 and unpaired surrogates become U+FFFD; characters that
// Windows-1252 lacks become '?'. The five bytes Windows-1252 leaves undefined
// map to the C1 controls of the same value, as Windows maps them.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char *source, int sourceLength,
                        WCHAR *destination, int destinationLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR *source, int sourceLength,
                        char *destination, int destinationLength, const char *defaultChar,
                        BOOL *usedDefaultChar);

#endif

#endif
