// What the parsers share, and the choice of parser by a text's content.
#include "tools/gradient/parse.h"
#include "tools/gradient/parsetext.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace gradient {

namespace parsing {

// The cast matters: tolower is undefined for negative values, which bytes above 0x7f become where
// char is signed.
std::string lower(std::string s) {
    for (char &c : s) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// Text of nothing but white space gives an empty string, not an error.
std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) {
        return "";
    }
    size_t e = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(b, e - b + 1);
}

// Quotes input for a one-line error message: control characters, line breaks among them, become
// question marks, and only the first 60 bytes are kept, with dots when more follow.
std::string shown(const std::string &s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size() && i < 60; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        out += c < 0x20 || c == 0x7f ? '?' : char(c);
    }
    return out + (s.size() > 60 ? "...\"" : "\"");
}

// Accepts a text only if all of it is one finite number, so "12px" and " 1" fail. value may
// already have been written when this returns false, so callers must go by the result.
bool number(const std::string &text, double &value) {
    const char *b = text.data(), *e = text.data() + text.size();
    // from_chars takes no leading plus sign, so it is stepped over here.
    if (b != e && *b == '+') {
        ++b;
    }
    // Keeps out "inf" and "nan", which from_chars would read; "-inf" gets past this and is stopped
    // by the isfinite test.
    if (b == e || !(std::isdigit(static_cast<unsigned char>(*b)) || *b == '.' || *b == '-')) {
        return false;
    }
    auto parsed = std::from_chars(b, e, value, std::chars_format::general);
    return parsed.ec == std::errc() && parsed.ptr == e && std::isfinite(value);
}

// A run of separators counts as one and those at the ends are ignored, so no word is empty: "1, 2"
// split at blanks and commas gives "1" and "2".
std::vector<std::string> words(const std::string &text, const char *separators) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t b = text.find_first_not_of(separators, i);
        if (b == std::string::npos) {
            break;
        }
        size_t e = text.find_first_of(separators, b);
        out.push_back(text.substr(b, e == std::string::npos ? std::string::npos : e - b));
        i = e == std::string::npos ? text.size() : e;
    }
    return out;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The test is <= so that a text ending in a line feed yields a last empty line, and an empty
    // text yields one empty line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        out.push_back(line);
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return out;
}

// On failure color and alpha are left as they were. The digits are all checked before any
// conversion, so stoi has no reason to throw.
bool hexColor(const std::string &text, RgbColor &color, double &alpha) {
    if (text.empty() || text[0] != '#') {
        return false;
    }
    std::string digits = text.substr(1);
    size_t n = digits.size();
    if ((n != 3 && n != 4 && n != 6 && n != 8) ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    auto channel = [&](size_t i) {
        if (n <= 4) {
            int v = std::stoi(digits.substr(i, 1), nullptr, 16);
            // One digit stands for itself doubled, and 17 is 0x11: 8 becomes 136, which is 0x88,
            // and f becomes 255.
            return double(v * 17) / 255.0;
        }
        return double(std::stoi(digits.substr(2 * i, 2), nullptr, 16)) / 255.0;
    };
    color = RgbColor{channel(0), channel(1), channel(2)};
    alpha = n == 4 || n == 8 ? channel(3) : 1.0;
    return true;
}

} // namespace parsing

using namespace parsing;

// The tests run from the most certain sign to the vaguest, and their order matters: a colour list
// has no mark of its own and so comes last. out is filled by the parser chosen.
common::Failure parseGradientText(const std::string &input, const std::string &fileName,
                                  Gradient &out) {
    // A UTF-8 byte order mark would hide the signatures looked for at the start of the text.
    std::string text = input.compare(0, 3, "\xEF\xBB\xBF") == 0 ? input.substr(3) : input;
    std::string name = lower(fileName);
    bool ggrName = name.size() >= 4 && name.compare(name.size() - 4, 4, ".ggr") == 0;
    if (ggrName || text.compare(0, 13, "GIMP Gradient") == 0) {
        return parseGgr(text, out);
    }
    auto named = [&](const char *extension) {
        size_t n = std::strlen(extension);
        return name.size() >= n && name.compare(name.size() - n, n, extension) == 0;
    };
    if (named(".scene") || text.compare(0, 12, "MorvaneScene") == 0 ||
        text.compare(0, 4, "MSCN") == 0) {
        return "a scene is not a gradient source: give it with --scene";
    }
    if (text.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 || text.compare(0, 3, "\xff\xd8\xff") == 0 ||
        named(".png") || named(".jpg") || named(".jpeg")) {
        return "an image is read as a gradient with --image FILE --row V";
    }
    // The lowered copy serves the searches only; the parsers get the text as written.
    std::string low = lower(text);
    // Tested before CSS, since an SVG may carry a style sheet with a gradient function in it.
    if (named(".svg") || low.find("<svg") != std::string::npos) {
        return parseSvg(text, out);
    }
    // This also matches repeating and old prefixed forms, so that parseCss can say why it refuses
    // them.
    if (low.find("gradient(") != std::string::npos) {
        return parseCss(text, out);
    }
    // Without this a style sheet would be taken for a colour list and fail with a less helpful
    // message.
    if (low.find("background") != std::string::npos || low.find('{') != std::string::npos) {
        return "a style sheet without linear-, radial- or conic-gradient(...)";
    }
    return parseColorList(text, out);
}

} // namespace gradient
