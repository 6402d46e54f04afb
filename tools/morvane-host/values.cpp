/*
 * Turns command-line text into numbers, colours, curve codes and sizes, and turns such values back
 * into text. The parsers rest on parseNumber and parseInteger and answer bad input with an empty
 * optional or false, without a reason, so the wording of the message is left to the caller. On the
 * printing side formatStored chooses between the float and the double form, and storedValue sends
 * that text back through parseNumber, so parseNumber must keep accepting whatever the formatters
 * write. No state is kept between calls.
 */
#include "tools/morvane-host/values.h"

#include "panels/shared/curvenames.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tool {

namespace {

// The panel's own names, by curve code.
const char *const *const curveNames = blendCurveNames;

// Both texts must end together, so a mere prefix such as "in" does not match "inf".
bool sameIgnoringCase(const std::string &a, const char *b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

} // namespace

// The sign is taken off first because from_chars accepts no leading plus. A second sign, as in
// "+-5", then fails the first-character test, and a number too large for a double is refused
// rather than turned into infinity.
std::optional<double> parseNumber(const std::string &text) {
    std::string body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        negative = body[0] == '-';
        body.erase(0, 1);
    }
    if (sameIgnoringCase(body, "nan")) {
        return std::nan("");
    }
    if (sameIgnoringCase(body, "inf") || sameIgnoringCase(body, "infinity")) {
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    // from_chars alone would take "1e" as 1 and leave "e"; only digits and a
    // point may start the number, and it must end the text.
    if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.')) {
        return std::nullopt;
    }
    double value = 0.0;
    const char *end = body.data() + body.size();
    auto parsed = std::from_chars(body.data(), end, value, std::chars_format::general);
    if (parsed.ec != std::errc() || parsed.ptr != end) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// from_chars takes no plus sign, so it is stepped over here; a lone "+" then leaves nothing to
// read and is refused. A value too large for long long fails through parsed.ec, before low and
// high matter.
std::optional<long long> parseInteger(const std::string &text, long long low, long long high) {
    long long value = 0;
    const char *begin = text.data(), *end = text.data() + text.size();
    if (!text.empty() && text[0] == '+') {
        ++begin;
    }
    auto parsed = std::from_chars(begin, end, value);
    if (begin == end || parsed.ec != std::errc() || parsed.ptr != end || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

// Channels in the comma form are not limited to 0..1, and since each goes through parseNumber, nan
// and inf pass too.
std::optional<std::array<double, 3>> parseColor(const std::string &text) {
    std::array<double, 3> color{};
    if (!text.empty() && text[0] == '#') {
        // #rrggbb, or #rgb as CSS reads it: each digit twice.
        size_t digits = text.size() == 4 ? 1 : 2;
        if (text.size() != 1 + 3 * digits) {
            return std::nullopt;
        }
        for (size_t i = 0; i < 3; ++i) {
            unsigned byte = 0;
            const char *first = text.data() + 1 + digits * i;
            auto parsed = std::from_chars(first, first + digits, byte, 16);
            if (parsed.ec != std::errc() || parsed.ptr != first + digits) {
                return std::nullopt;
            }
            // Multiplying by 17 repeats a hexadecimal digit: 8 becomes 136, which is 0x88, and f
            // becomes 255, so "#fff" gives exactly 1.0 per channel.
            color[i] = (digits == 1 ? byte * 17 : byte) / 255.0;
        }
        return color;
    }
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t comma = text.find(',', start);
        bool last = i == 2;
        // The first two fields must be followed by a comma and the third must not: "1,2" fails at
        // the second field and "1,2,3,4" at the third.
        if (last != (comma == std::string::npos)) {
            return std::nullopt;
        }
        std::optional<double> value =
            parseNumber(text.substr(start, last ? std::string::npos : comma - start));
        if (!value) {
            return std::nullopt;
        }
        color[i] = *value;
        start = comma + 1;
    }
    return color;
}

// The result is not held to 0..1: "150%" gives 1.5. A lone "%" leaves an empty number and is
// refused.
std::optional<double> parseFraction(const std::string &text) {
    if (!text.empty() && text.back() == '%') {
        std::optional<double> percent = parseNumber(text.substr(0, text.size() - 1));
        if (!percent) {
            return std::nullopt;
        }
        return *percent / 100.0;
    }
    return parseNumber(text);
}

std::optional<int> parseCurve(const std::string &text) {
    for (int code = 0; code < 5; ++code) {
        if (sameIgnoringCase(text, curveNames[code])) {
            return code;
        }
    }
    // An integer outside 0..4 is accepted as it is, so curveName can return null for a code that
    // came from here.
    if (std::optional<long long> code = parseInteger(text, INT32_MIN, INT32_MAX)) {
        return static_cast<int>(*code);
    }
    return std::nullopt;
}

const char *curveName(int code) {
    return code >= 0 && code < 5 ? curveNames[code] : nullptr;
}

// Without an x the whole text serves as both sides, so "256" gives 256 x 256. The outputs are
// written only when both sides are good; on failure the caller's values stay as they were.
bool parseSize(const std::string &text, int maxSide, int &width, int &height) {
    size_t x = text.find_first_of("xX");
    std::string w = text.substr(0, x), h = x == std::string::npos ? w : text.substr(x + 1);
    std::optional<long long> pw = parseInteger(w, 1, maxSide), ph = parseInteger(h, 1, maxSide);
    if (!pw || !ph) {
        return false;
    }
    width = int(*pw);
    height = int(*ph);
    return true;
}

std::string formatNumber(double v) {
    if (std::isnan(v)) {
        return "nan";
    }
    if (std::isinf(v)) {
        return v < 0 ? "-inf" : "inf";
    }
    char text[32];
    // to_chars writes no terminating zero, so the string is built up to the returned end. The
    // shortest form of a double takes at most 24 characters, which fits the buffer.
    auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

std::string formatFloat(float v) {
    if (std::isnan(v) || std::isinf(v)) {
        return formatNumber(v);
    }
    char text[32];
    // Passing the float itself selects the float overload; widened to double first, 0.3f would
    // print as 0.30000001192092896.
    auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

std::string formatStored(double v, bool single) {
    // The round trip through float shows whether a float can hold v exactly. The double 0.1 fails
    // it and is printed as a double even when single is set; nan compares unequal to itself and
    // also goes to formatNumber.
    return single && double(float(v)) == v ? formatFloat(float(v)) : formatNumber(v);
}

double storedValue(double v, bool single) {
    if (!single || !std::isfinite(v)) {
        return v;
    }
    std::optional<double> shortest = parseNumber(formatStored(v, single));
    return shortest ? *shortest : v;
}

std::string formatColor(const std::array<double, 3> &c) {
    return formatNumber(c[0]) + "," + formatNumber(c[1]) + "," + formatNumber(c[2]);
}

std::string nameKey(const std::string &name) {
    std::string key;
    for (char c : name) {
        if (c != ' ') {
            key += char(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return key;
}

namespace {

std::string escaped(const std::string &text, bool quotes) {
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            // With quotes off, a backslash is copied unchanged. Bytes from 0x80 up are copied in
            // either mode, which keeps UTF-8 text whole.
            out += "\\t";
        } else if (quotes && (c == '"' || c == '\\')) {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string escapeControls(const std::string &text) {
    return escaped(text, false);
}

std::string quote(const std::string &text) {
    return "\"" + escaped(text, true) + "\"";
}

} // namespace tool
