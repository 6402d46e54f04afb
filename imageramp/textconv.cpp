#include "imageramp/textconv.h"

#include "platform/wincodepage.h"

#include <string.h>

namespace {

// The UTF-16 form of a text passes through a buffer of this many units.
enum { WIDE_BUFFER = 1024 };

// Both steps go through UTF-16. When either step fails, because the source
// is longer than the middle buffer or the result is longer than the
// destination, the destination gets the empty text: a cut name or path
// would name something else. The second step takes exactly the units that
// the first returned: a source ending in a cut sequence may come back
// without its terminator (Wine's does), and the buffer holds old units
// beyond them.
char *convertVia(UINT from, UINT to, char *destination, const char *source, int length) {
    if (length <= 0) {
        return destination;
    }
    WCHAR wide[WIDE_BUFFER];
    int units = MultiByteToWideChar(from, 0, source, -1, wide, WIDE_BUFFER);
    int bytes = units > 0
                    ? WideCharToMultiByte(to, 0, wide, units, destination, length, nullptr, nullptr)
                    : 0;
    if (bytes > 0 && destination[bytes - 1] != '\0') {
        // The units lacked the terminator; it needs one more byte.
        if (bytes < length) {
            destination[bytes] = '\0';
        } else {
            bytes = 0;
        }
    }
    if (bytes == 0) {
        destination[0] = '\0';
    }
    return destination;
}

} // namespace

char *copyText(char *destination, const char *source, int length) {
    if (length <= 0) {
        return destination;
    }
    strncpy(destination, source, size_t(length) - 1);
    destination[length - 1] = '\0';
    return destination;
}

char *acpToUtf8(char *destination, const char *source, int length) {
    return convertVia(CP_ACP, CP_UTF8, destination, source, length);
}

char *utf8ToAcp(char *destination, const char *source, int length) {
    return convertVia(CP_UTF8, CP_ACP, destination, source, length);
}
