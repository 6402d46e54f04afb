#include "platform/wincodepage.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace wincodepage {

namespace {

// Windows-1252, byte by byte, as Windows maps it.
const char16_t windows1252[256] = {
    // 0x00 to 0x7F: ASCII
    0x0000,
    0x0001,
    0x0002,
    0x0003,
    0x0004,
    0x0005,
    0x0006,
    0x0007,
    0x0008,
    0x0009,
    0x000A,
    0x000B,
    0x000C,
    0x000D,
    0x000E,
    0x000F,
    0x0010,
    0x0011,
    0x0012,
    0x0013,
    0x0014,
    0x0015,
    0x0016,
    0x0017,
    0x0018,
    0x0019,
    0x001A,
    0x001B,
    0x001C,
    0x001D,
    0x001E,
    0x001F,
    0x0020,
    0x0021,
    0x0022,
    0x0023,
    0x0024,
    0x0025,
    0x0026,
    0x0027,
    0x0028,
    0x0029,
    0x002A,
    0x002B,
    0x002C,
    0x002D,
    0x002E,
    0x002F,
    0x0030,
    0x0031,
    0x0032,
    0x0033,
    0x0034,
    0x0035,
    0x0036,
    0x0037,
    0x0038,
    0x0039,
    0x003A,
    0x003B,
    0x003C,
    0x003D,
    0x003E,
    0x003F,
    0x0040,
    0x0041,
    0x0042,
    0x0043,
    0x0044,
    0x0045,
    0x0046,
    0x0047,
    0x0048,
    0x0049,
    0x004A,
    0x004B,
    0x004C,
    0x004D,
    0x004E,
    0x004F,
    0x0050,
    0x0051,
    0x0052,
    0x0053,
    0x0054,
    0x0055,
    0x0056,
    0x0057,
    0x0058,
    0x0059,
    0x005A,
    0x005B,
    0x005C,
    0x005D,
    0x005E,
    0x005F,
    0x0060,
    0x0061,
    0x0062,
    0x0063,
    0x0064,
    0x0065,
    0x0066,
    0x0067,
    0x0068,
    0x0069,
    0x006A,
    0x006B,
    0x006C,
    0x006D,
    0x006E,
    0x006F,
    0x0070,
    0x0071,
    0x0072,
    0x0073,
    0x0074,
    0x0075,
    0x0076,
    0x0077,
    0x0078,
    0x0079,
    0x007A,
    0x007B,
    0x007C,
    0x007D,
    0x007E,
    0x007F,
    // 0x80 to 0x9F: the code page's own; 0x81, 0x8D, 0x8F, 0x90 and 0x9D,
    // which it leaves undefined, as the C1 controls of the same value
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
    // 0xA0 to 0xFF: Latin-1
    0x00A0,
    0x00A1,
    0x00A2,
    0x00A3,
    0x00A4,
    0x00A5,
    0x00A6,
    0x00A7,
    0x00A8,
    0x00A9,
    0x00AA,
    0x00AB,
    0x00AC,
    0x00AD,
    0x00AE,
    0x00AF,
    0x00B0,
    0x00B1,
    0x00B2,
    0x00B3,
    0x00B4,
    0x00B5,
    0x00B6,
    0x00B7,
    0x00B8,
    0x00B9,
    0x00BA,
    0x00BB,
    0x00BC,
    0x00BD,
    0x00BE,
    0x00BF,
    0x00C0,
    0x00C1,
    0x00C2,
    0x00C3,
    0x00C4,
    0x00C5,
    0x00C6,
    0x00C7,
    0x00C8,
    0x00C9,
    0x00CA,
    0x00CB,
    0x00CC,
    0x00CD,
    0x00CE,
    0x00CF,
    0x00D0,
    0x00D1,
    0x00D2,
    0x00D3,
    0x00D4,
    0x00D5,
    0x00D6,
    0x00D7,
    0x00D8,
    0x00D9,
    0x00DA,
    0x00DB,
    0x00DC,
    0x00DD,
    0x00DE,
    0x00DF,
    0x00E0,
    0x00E1,
    0x00E2,
    0x00E3,
    0x00E4,
    0x00E5,
    0x00E6,
    0x00E7,
    0x00E8,
    0x00E9,
    0x00EA,
    0x00EB,
    0x00EC,
    0x00ED,
    0x00EE,
    0x00EF,
    0x00F0,
    0x00F1,
    0x00F2,
    0x00F3,
    0x00F4,
    0x00F5,
    0x00F6,
    0x00F7,
    0x00F8,
    0x00F9,
    0x00FA,
    0x00FB,
    0x00FC,
    0x00FD,
    0x00FE,
    0x00FF,
};

const char16_t replacementCharacter = 0xFFFD;

bool isHighSurrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Counts what a conversion gives and writes it while it fits: with room for
// nothing, it only counts.
template <typename Unit>
struct Output {
    Unit *at;
    size_t room;
    size_t count = 0;
    bool fits = true;

    void put(Unit u) {
        if (room > 0) {
            if (count < room) {
                at[count] = u;
            } else {
                fits = false;
            }
        }
        ++count;
    }
    // The Windows result: the count, or 0 when it did not all fit.
    int result() const { return fits ? int(count) : 0; }
};

// One character of UTF-8 from in, before end: its value, or -1 where it
// gives U+FFFD. A sequence ends at the first byte that cannot follow, which
// stays for the next character; an overlong form, a surrogate or a value
// above U+10FFFF shows at the first continuation byte, which it takes.
long decodeUtf8(const unsigned char *&in, const unsigned char *end) {
    unsigned char lead = *in++;
    if (lead < 0x80) {
        return lead;
    }
    int follow = lead >= 0xC2 && lead <= 0xDF   ? 1
                 : lead >= 0xE0 && lead <= 0xEF ? 2
                 : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                : 0;
    if (follow == 0) {
        return -1;
    }
    uint32_t value = lead & (0x3Fu >> follow);
    for (int i = 0; i < follow; ++i) {
        if (in == end || (*in & 0xC0) != 0x80) {
            return -1;
        }
        value = value << 6 | (*in++ & 0x3Fu);
        bool refused =
            i == 0 && ((follow == 2 && (value < 0x20 || (value >= 0x360 && value < 0x380))) ||
                       (follow == 3 && (value < 0x10 || value >= 0x110)));
        if (refused) {
            return -1;
        }
    }
    return long(value);
}

void putUtf16(Output<WCHAR> &out, long value) {
    if (value < 0) {
        out.put(WCHAR(replacementCharacter));
    } else if (value <= 0xFFFF) {
        out.put(WCHAR(value));
    } else {
        value -= 0x10000;
        out.put(WCHAR(0xD800 + (value >> 10)));
        out.put(WCHAR(0xDC00 + (value & 0x3FF)));
    }
}

void putUtf8(Output<char> &out, uint32_t value) {
    if (value < 0x80) {
        out.put(char(value));
    } else if (value < 0x800) {
        out.put(char(0xC0 | value >> 6));
        out.put(char(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.put(char(0xE0 | value >> 12));
        out.put(char(0x80 | (value >> 6 & 0x3F)));
        out.put(char(0x80 | (value & 0x3F)));
    } else {
        out.put(char(0xF0 | value >> 18));
        out.put(char(0x80 | (value >> 12 & 0x3F)));
        out.put(char(0x80 | (value >> 6 & 0x3F)));
        out.put(char(0x80 | (value & 0x3F)));
    }
}

// The Windows-1252 byte of a UTF-16 unit, or -1 for none.
int windows1252Byte(uint32_t unit) {
    if (unit < 0x100 && windows1252[unit] == unit) {
        return int(unit);
    }
    for (int b = 0x80; b < 0xA0; ++b) {
        if (windows1252[b] == unit) {
            return b;
        }
    }
    return -1;
}

// What both conversions refuse before they look at the text: a code page
// other than the two, no source or an empty or negative length (-1 means up
// to the terminator), and a negative room or room without a destination.
template <typename From, typename To>
bool soundArguments(UINT codePage, const From *source, int sourceLength, const To *destination,
                    int destinationLength) {
    return (codePage == CP_ACP || codePage == CP_UTF8) && source != nullptr && sourceLength != 0 &&
           sourceLength >= -1 && destinationLength >= 0 &&
           (destinationLength == 0 || destination != nullptr);
}

} // namespace

int multiByteToWideChar(UINT codePage, DWORD, const char *source, int sourceLength,
                        WCHAR *destination, int destinationLength) {
    if (!soundArguments(codePage, source, sourceLength, destination, destinationLength)) {
        return 0;
    }
    size_t size = sourceLength == -1 ? strlen(source) + 1 : size_t(sourceLength);
    const unsigned char *in = reinterpret_cast<const unsigned char *>(source);
    const unsigned char *end = in + size;
    Output<WCHAR> out{destination, size_t(destinationLength)};
    while (in != end) {
        if (codePage == CP_ACP) {
            out.put(WCHAR(windows1252[*in++]));
        } else {
            putUtf16(out, decodeUtf8(in, end));
        }
    }
    return out.result();
}

int wideCharToMultiByte(UINT codePage, DWORD, const WCHAR *source, int sourceLength,
                        char *destination, int destinationLength, const char *defaultChar,
                        BOOL *usedDefaultChar) {
    if (!soundArguments(codePage, source, sourceLength, destination, destinationLength)) {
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
    Output<char> out{destination, size_t(destinationLength)};
    bool used = false;
    for (size_t i = 0; i < units; ++i) {
        uint32_t unit = uint16_t(source[i]);
        if (codePage == CP_ACP) {
            int b = windows1252Byte(unit);
            used = used || b < 0;
            out.put(b >= 0 ? char(b) : defaultChar != nullptr ? *defaultChar : '?');
        } else if (isHighSurrogate(unit) && i + 1 < units &&
                   isLowSurrogate(uint16_t(source[i + 1]))) {
            putUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (uint16_t(source[++i]) - 0xDC00));
        } else {
            putUtf8(out,
                    isHighSurrogate(unit) || isLowSurrogate(unit) ? replacementCharacter : unit);
        }
    }
    if (usedDefaultChar != nullptr && out.fits) {
        *usedDefaultChar = used ? 1 : 0;
    }
    return out.result();
}

} // namespace wincodepage
