#include "wincodepage.h"

#ifndef _WIN32

#include <errno.h>
#include <iconv.h>
#include <string.h>

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const char *const wideEncoding = "UTF-16BE";
#else
const char *const wideEncoding = "UTF-16LE";
#endif

// What stands in for input that iconv refuses, and how much of it to pass.
struct Replacement {
    char bytes[4];
    size_t size;
    size_t skip;
};

struct Replacer {
    Replacement (*replace)(const Replacer &self, const unsigned char *at, size_t left);
    char defaultChar;
    mutable bool used;
};

Replacement wideUnit(char16_t unit, size_t skip) {
    Replacement r{};
    memcpy(r.bytes, &unit, sizeof unit);
    r.size = sizeof unit;
    r.skip = skip;
    return r;
}

// The bytes Windows-1252 leaves undefined become the C1 control of the same
// value.
Replacement ansiToWide(const Replacer &, const unsigned char *at, size_t) {
    return wideUnit(char16_t(*at), 1);
}

Replacement utf8ToWide(const Replacer &, const unsigned char *, size_t) {
    return wideUnit(u'\uFFFD', 1);
}

// One refused UTF-16 unit is an unpaired surrogate.
Replacement wideToUtf8(const Replacer &, const unsigned char *, size_t) {
    return Replacement{{'\xEF', '\xBF', '\xBD', 0}, 3, sizeof(char16_t)};
}

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// A character the code page lacks, a whole surrogate pair included, becomes
// one default character.
Replacement wideToAnsi(const Replacer &self, const unsigned char *at, size_t left) {
    self.used = true;
    size_t skip = sizeof(char16_t);
    char16_t units[2] = {0, 0};
    memcpy(units, at, left >= sizeof units ? sizeof units : sizeof(char16_t));
    if (left >= sizeof units && isHighSurrogate(units[0]) && isLowSurrogate(units[1])) {
        skip = sizeof units;
    }
    return Replacement{{self.defaultChar, 0, 0, 0}, 1, skip};
}

// Converts size bytes of in and returns how many bytes the result takes, or
// -1 when iconv lacks an encoding. The result is written to out only when
// out is not null; fits tells whether it all went into capacity bytes.
long convert(const char *to, const char *from, const char *in, size_t size, char *out,
             size_t capacity, const Replacer &replacer, bool *fits) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) {
        return -1;
    }
    size_t total = 0;
    *fits = true;
    auto emit = [&](const char *bytes, size_t n) {
        if (out != nullptr) {
            if (total + n <= capacity) {
                memcpy(out + total, bytes, n);
            } else {
                *fits = false;
            }
        }
        total += n;
    };
    char *src = const_cast<char *>(in);
    size_t left = size;
    while (left > 0) {
        char chunk[256];
        char *dst = chunk;
        size_t room = sizeof chunk;
        size_t done = iconv(cd, &src, &left, &dst, &room);
        emit(chunk, size_t(dst - chunk));
        if (done == size_t(-1) && errno != E2BIG) {
            // EILSEQ, or EINVAL for a sequence cut off by the end.
            Replacement r =
                replacer.replace(replacer, reinterpret_cast<const unsigned char *>(src), left);
            emit(r.bytes, r.size);
            size_t skip = r.skip < left ? r.skip : left;
            src += skip;
            left -= skip;
        }
    }
    iconv_close(cd);
    return long(total);
}

const char *narrowEncoding(UINT codePage) {
    switch (codePage) {
    case CP_ACP:
        return "WINDOWS-1252";
    case CP_UTF8:
        return "UTF-8";
    default:
        return nullptr;
    }
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD, const char *source, int sourceLength,
                        WCHAR *destination, int destinationLength) {
    const char *encoding = narrowEncoding(codePage);
    if (encoding == nullptr || source == nullptr || sourceLength == 0 || sourceLength < -1 ||
        destinationLength < 0 || (destinationLength > 0 && destination == nullptr)) {
        return 0;
    }
    size_t size = sourceLength == -1 ? strlen(source) + 1 : size_t(sourceLength);
    Replacer replacer{codePage == CP_ACP ? ansiToWide : utf8ToWide, '?', false};
    bool fits = true;
    char *out = destinationLength > 0 ? reinterpret_cast<char *>(destination) : nullptr;
    long bytes = convert(wideEncoding, encoding, source, size, out,
                         size_t(destinationLength) * sizeof(WCHAR), replacer, &fits);
    if (bytes < 0 || !fits) {
        return 0;
    }
    return int(size_t(bytes) / sizeof(WCHAR));
}

int WideCharToMultiByte(UINT codePage, DWORD, const WCHAR *source, int sourceLength,
                        char *destination, int destinationLength, const char *defaultChar,
                        BOOL *usedDefaultChar) {
    const char *encoding = narrowEncoding(codePage);
    if (encoding == nullptr || source == nullptr || sourceLength == 0 || sourceLength < -1 ||
        destinationLength < 0 || (destinationLength > 0 && destination == nullptr)) {
        return 0;
    }
    // UTF-8 has a form for every character: Windows refuses a default.
    if (codePage == CP_UTF8 && (defaultChar != nullptr || usedDefaultChar != nullptr)) {
        return 0;
    }
    size_t units = 0;
    if (sourceLength == -1) {
        while (source[units] != 0) {
            ++units;
        }
        ++units;
    } else {
        units = size_t(sourceLength);
    }
    Replacer replacer{codePage == CP_UTF8 ? wideToUtf8 : wideToAnsi,
                      defaultChar != nullptr ? *defaultChar : '?', false};
    bool fits = true;
    long bytes = convert(encoding, wideEncoding, reinterpret_cast<const char *>(source),
                         units * sizeof(WCHAR), destinationLength > 0 ? destination : nullptr,
                         size_t(destinationLength), replacer, &fits);
    if (usedDefaultChar != nullptr) {
        *usedDefaultChar = replacer.used ? 1 : 0;
    }
    if (bytes < 0 || !fits) {
        return 0;
    }
    return int(bytes);
}

#endif
