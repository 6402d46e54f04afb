/*
 * Recodes ANSI text as UTF-8, through UTF-16 and the system's converter on Windows, and through a
 * table and a hand-written encoder elsewhere.
 */
#include "hostsim/services/hosttext.h"

#ifdef _WIN32
#include "common/syspath.h"
#endif

#include <cstdint>

namespace hostsim {

#ifdef _WIN32

std::string utf8OfAnsi(const std::string &ansi) {
    int units = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
    if (units <= 0) {
        // Empty input ends here too, since the system call reports 0 for a length of 0.
        return ansi;
    }
    std::wstring wide(size_t(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), &wide[0], units);
    return common::utf8Of(wide.c_str());
}

#else

namespace {

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves out stand for the
// C1 control of their own value. The bytes above are Latin-1.
const uint16_t windows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

std::string utf8OfAnsi(const std::string &ansi) {
    std::string text;
    for (char c : ansi) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could turn into huge
        // values and miss the table.
        unsigned byte = static_cast<unsigned char>(c);
        unsigned point = byte >= 0x80 && byte < 0xA0 ? windows1252[byte - 0x80] : byte;
        if (point < 0x80) {
            text += char(point);
        } else if (point < 0x800) {
            // Byte 0xE9 stays 0xE9 and becomes C3 A9.
            text += char(0xC0 | point >> 6);
            text += char(0x80 | (point & 0x3F));
        } else {
            // Byte 0x80 maps to 0x20AC and becomes E2 82 AC; 16-bit table entries never need a
            // fourth byte.
            text += char(0xE0 | point >> 12);
            text += char(0x80 | (point >> 6 & 0x3F));
            text += char(0x80 | (point & 0x3F));
        }
    }
    return text;
}

#endif

} // namespace hostsim
