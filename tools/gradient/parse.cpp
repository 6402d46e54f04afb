#include "parse.h"

#include "colour.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace gradient {

namespace {

// Bounds that keep a hostile file from exhausting memory.
const size_t maxSegments = 100000;
const size_t maxColors = 1000000;

const double pi = 3.14159265358979323846;

// The CSS named colours, 0xRRGGBB.
struct NamedColor {
    const char *name;
    uint32_t rgb;
};
static const NamedColor namedColors[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

std::string lower(std::string s) {
    for (char &c : s) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) {
        return "";
    }
    size_t e = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(b, e - b + 1);
}

// A short, one-line quote of outside text for a message.
std::string shown(const std::string &s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size() && i < 60; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        out += c < 0x20 || c == 0x7f ? '?' : char(c);
    }
    return out + (s.size() > 60 ? "...\"" : "\"");
}

// The whole text as a finite decimal number.
bool number(const std::string &text, double &value) {
    const char *b = text.data(), *e = text.data() + text.size();
    if (b != e && *b == '+') {
        ++b;
    }
    if (b == e || !(std::isdigit(static_cast<unsigned char>(*b)) || *b == '.' || *b == '-')) {
        return false;
    }
    auto parsed = std::from_chars(b, e, value, std::chars_format::general);
    return parsed.ec == std::errc() && parsed.ptr == e && std::isfinite(value);
}

// Whitespace- or comma-separated words, ignoring empty ones.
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

RgbColor colorOfHex(uint32_t rgb) {
    return RgbColor{double(rgb >> 16 & 0xff) / 255.0, double(rgb >> 8 & 0xff) / 255.0,
                    double(rgb & 0xff) / 255.0};
}

bool hexColor(const std::string &text, RgbColor &color, double &alpha) {
    std::string digits = text.substr(1);
    size_t n = digits.size();
    if ((n != 3 && n != 4 && n != 6 && n != 8) ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    auto channel = [&](size_t i) {
        if (n <= 4) {
            int v = std::stoi(digits.substr(i, 1), nullptr, 16);
            return double(v * 17) / 255.0;
        }
        return double(std::stoi(digits.substr(2 * i, 2), nullptr, 16)) / 255.0;
    };
    color = RgbColor{channel(0), channel(1), channel(2)};
    alpha = n == 4 || n == 8 ? channel(3) : 1.0;
    return true;
}

// A number with an optional % sign: percent gives the fraction of full.
bool cssNumber(const std::string &text, double full, double &value) {
    if (!text.empty() && text.back() == '%') {
        if (!number(text.substr(0, text.size() - 1), value)) {
            return false;
        }
        value = value / 100.0 * full;
        return true;
    }
    return number(text, value);
}

// A hue in turns: a number of degrees or one with deg, rad, grad or turn.
bool cssHue(const std::string &text, double &turns) {
    static const struct {
        const char *unit;
        double perTurn;
    } units[] = {
        {"deg", 360.0},
        {"grad", 400.0},
        {"rad", 2.0 * pi},
        {"turn", 1.0},
    };
    for (const auto &u : units) {
        size_t len = std::strlen(u.unit);
        if (text.size() > len && text.compare(text.size() - len, len, u.unit) == 0) {
            if (!number(text.substr(0, text.size() - len), turns)) {
                return false;
            }
            turns /= u.perTurn;
            return true;
        }
    }
    if (!number(text, turns)) {
        return false;
    }
    turns /= 360.0;
    return true;
}

hostsim::Failure functionColor(const std::string &text, RgbColor &color, double &alpha) {
    size_t open = text.find('(');
    std::string name = text.substr(0, open);
    if (text.back() != ')') {
        return "colour " + shown(text) + " lacks its closing parenthesis";
    }
    std::string inside = text.substr(open + 1, text.size() - open - 2);
    // rgb(1, 2, 3, 0.5), rgb(1 2 3 / 50%)
    std::string alphaText;
    size_t slash = inside.find('/');
    if (slash != std::string::npos) {
        alphaText = trim(inside.substr(slash + 1));
        inside = inside.substr(0, slash);
    }
    std::vector<std::string> parts = words(inside, " \t\r\n,");
    if (alphaText.empty() && parts.size() == 4) {
        alphaText = parts[3];
        parts.pop_back();
    }
    bool rgb = name == "rgb" || name == "rgba", hsl = name == "hsl" || name == "hsla";
    if (!rgb && !hsl) {
        return "unknown colour function " + shown(name) + " (use rgb(), rgba(), hsl() or hsla())";
    }
    if (parts.size() != 3) {
        return "colour " + shown(text) + " needs three values";
    }
    alpha = 1.0;
    if (!alphaText.empty() && !cssNumber(alphaText, 1.0, alpha)) {
        return "colour " + shown(text) + " has a malformed alpha " + shown(alphaText);
    }
    double v[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = rgb      ? cssNumber(parts[size_t(i)], 255.0, v[i])
                  : i == 0 ? cssHue(parts[0], v[0])
                           : cssNumber(parts[size_t(i)], 100.0, v[i]);
        if (!ok) {
            return "colour " + shown(text) + " has a malformed value " + shown(parts[size_t(i)]);
        }
    }
    if (rgb) {
        color = RgbColor{std::clamp(v[0] / 255.0, 0.0, 1.0), std::clamp(v[1] / 255.0, 0.0, 1.0),
                         std::clamp(v[2] / 255.0, 0.0, 1.0)};
    } else {
        color = hslToRgb(v[0] - std::floor(v[0]), std::clamp(v[1] / 100.0, 0.0, 1.0),
                         std::clamp(v[2] / 100.0, 0.0, 1.0));
    }
    alpha = std::clamp(alpha, 0.0, 1.0);
    return {};
}

// Splits at the commas outside parentheses.
std::vector<std::string> topLevel(const std::string &text, char separator) {
    std::vector<std::string> out;
    int depth = 0;
    std::string current;
    for (char c : text) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (depth == 0 && (separator == ' ' ? std::isspace(static_cast<unsigned char>(c)) != 0
                                            : c == separator)) {
            out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    out.push_back(current);
    return out;
}

bool isDirection(const std::string &arg) {
    if (arg.compare(0, 3, "to ") == 0) {
        return true;
    }
    double turns;
    return arg.find_first_of("0123456789") != std::string::npos &&
           arg.find('(') == std::string::npos && arg.back() != '%' && cssHue(arg, turns) &&
           !number(arg, turns);
}

// A stop or hint position: a percentage, or 0.
hostsim::Failure cssPosition(const std::string &text, double &value) {
    if (!text.empty() && text.back() == '%' && number(text.substr(0, text.size() - 1), value)) {
        value /= 100.0;
        return {};
    }
    if (number(text, value) && value == 0.0) {
        return {};
    }
    return "stop position " + shown(text) +
           " is no percentage (lengths need the gradient's size; use %)";
}

struct CssStop {
    RgbColor color;
    double pos;  // NaN until placed
    double hint; // NaN, or the hint after this stop
};

} // namespace

hostsim::Failure parseCssColor(const std::string &input, RgbColor &color, double &alpha) {
    std::string text = lower(trim(input));
    alpha = 1.0;
    if (text.empty()) {
        return "empty colour";
    }
    if (text[0] == '#') {
        if (!hexColor(text, color, alpha)) {
            return "malformed hex colour " + shown(text) +
                   " (use #rgb, #rgba, #rrggbb or "
                   "#rrggbbaa)";
        }
        return {};
    }
    if (text.find('(') != std::string::npos) {
        return functionColor(text, color, alpha);
    }
    if (text == "transparent") {
        color = RgbColor{0.0, 0.0, 0.0};
        alpha = 0.0;
        return {};
    }
    for (const NamedColor &named : namedColors) {
        if (text == named.name) {
            color = colorOfHex(named.rgb);
            return {};
        }
    }
    return "unknown colour name " + shown(text);
}

hostsim::Failure parseGgr(const std::string &text, Gradient &out) {
    std::vector<std::string> rows = lines(text);
    if (rows.empty() || trim(rows[0]) != "GIMP Gradient") {
        return "not a GIMP gradient: the first line must be \"GIMP Gradient\", not " +
               shown(rows.empty() ? "" : rows[0]);
    }
    size_t row = 1;
    if (row < rows.size() && rows[row].compare(0, 5, "Name:") == 0) {
        ++row;
    }
    double count = 0.0;
    if (row >= rows.size() || !number(trim(rows[row]), count) || count < 1.0 ||
        count != std::floor(count)) {
        return "line " + std::to_string(row + 1) + ": expected the number of segments, not " +
               shown(row < rows.size() ? rows[row] : "");
    }
    if (count > double(maxSegments)) {
        return "line " + std::to_string(row + 1) + ": " + std::to_string(size_t(count)) +
               " segments, more than the " + std::to_string(maxSegments) + " read";
    }
    ++row;
    Gradient g;
    bool alphaDropped = false;
    for (size_t n = 0; n < size_t(count); ++n, ++row) {
        std::string where = "line " + std::to_string(row + 1) + ": ";
        if (row >= rows.size() || trim(rows[row]).empty()) {
            return where + "the file ends after " + std::to_string(n) + " of " +
                   std::to_string(size_t(count)) + " segments";
        }
        std::vector<std::string> fields = words(rows[row], " \t");
        if (fields.size() != 13 && fields.size() != 15) {
            return where + "a segment has 13 or 15 fields, not " + std::to_string(fields.size());
        }
        double v[15];
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!number(fields[i], v[i])) {
                return where + "field " + std::to_string(i + 1) +
                       " is no number: " + shown(fields[i]);
            }
        }
        if (!(v[0] <= v[1] && v[1] <= v[2] && v[0] < v[2])) {
            return where + "the segment's left, middle and right are out of order";
        }
        if (v[11] != std::floor(v[11]) || v[11] < 0 || v[11] > 5) {
            return where + "unknown blend " + fields[11] + " (0 to 5)";
        }
        if (v[12] != std::floor(v[12]) || v[12] < 0 || v[12] > 2) {
            return where + "unknown colour type " + fields[12] + " (0 to 2)";
        }
        if (!g.segments.empty() && std::fabs(g.segments.back().right - v[0]) > 1e-4) {
            return where + "the segment starts at " + fields[0] + ", not where the one before ends";
        }
        alphaDropped = alphaDropped || v[6] < 1.0 || v[10] < 1.0;
        auto channel = [](double c) { return std::clamp(c, 0.0, 1.0); };
        g.segments.push_back(
            Segment{v[0], v[1], v[2], RgbColor{channel(v[3]), channel(v[4]), channel(v[5])},
                    RgbColor{channel(v[7]), channel(v[8]), channel(v[9])}, int(v[11]), int(v[12])});
    }
    g.stops = int(g.segments.size()) + 1;
    if (alphaDropped) {
        g.warnings.push_back("the gradient's transparency is dropped; the node has none");
    }
    out = std::move(g);
    return {};
}

hostsim::Failure parseCss(const std::string &input, Gradient &out) {
    std::string text = lower(input);
    size_t at = text.find("linear-gradient(");
    if (at == std::string::npos) {
        return "no linear-gradient(...) in the text";
    }
    if (at > 0 && text[at - 1] == '-') {
        return "repeating gradients are not read; use linear-gradient(...)";
    }
    size_t open = at + std::strlen("linear-gradient");
    int depth = 0;
    size_t close = std::string::npos;
    for (size_t i = open; i < text.size(); ++i) {
        depth += text[i] == '(' ? 1 : text[i] == ')' ? -1 : 0;
        if (depth == 0) {
            close = i;
            break;
        }
    }
    if (close == std::string::npos) {
        return "linear-gradient( lacks its closing parenthesis";
    }
    std::vector<std::string> args = topLevel(text.substr(open + 1, close - open - 1), ',');
    std::vector<CssStop> stops;
    bool alphaDropped = false;
    const double unset = std::nan("");
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = trim(args[i]);
        if (i == 0 && (isDirection(arg) || arg.compare(0, 3, "in ") == 0)) {
            continue;
        }
        std::vector<std::string> parts;
        for (const std::string &p : topLevel(arg, ' ')) {
            if (!p.empty()) {
                parts.push_back(p);
            }
        }
        if (parts.empty()) {
            return "an empty colour stop in linear-gradient()";
        }
        double pos = 0.0;
        if (parts.size() == 1 && !cssPosition(parts[0], pos) &&
            parts[0].find_first_of("0123456789") == 0) {
            // A colour hint: only between two colour stops, one at a time.
            if (stops.empty() || !std::isnan(stops.back().hint) || i + 1 == args.size()) {
                return "colour hint " + shown(parts[0]) + " is not between two colour stops";
            }
            stops.back().hint = pos;
            continue;
        }
        if (parts.size() > 3) {
            return "colour stop " + shown(arg) + " has more than two positions";
        }
        RgbColor color;
        double alpha = 1.0;
        if (hostsim::Failure failure = parseCssColor(parts[0], color, alpha)) {
            return failure;
        }
        alphaDropped = alphaDropped || alpha < 1.0;
        if (stops.size() + parts.size() > maxColors) {
            return "more than " + std::to_string(maxColors) + " colour stops";
        }
        std::vector<double> positions;
        for (size_t p = 1; p < parts.size(); ++p) {
            if (hostsim::Failure failure = cssPosition(parts[p], pos)) {
                return failure;
            }
            positions.push_back(pos);
        }
        if (positions.empty()) {
            positions.push_back(unset);
        }
        for (double p : positions) {
            stops.push_back(CssStop{color, p, unset});
        }
    }
    if (stops.empty()) {
        return "linear-gradient() has no colour stops";
    }
    // Placing the stops: the ends default to 0 and 1, a stop never lies
    // before one earlier, and runs without positions are spread evenly.
    if (std::isnan(stops.front().pos)) {
        stops.front().pos = 0.0;
    }
    if (std::isnan(stops.back().pos)) {
        stops.back().pos = std::max(1.0, stops.front().pos);
    }
    double highest = stops.front().pos;
    for (CssStop &s : stops) {
        if (!std::isnan(s.pos)) {
            s.pos = std::max(s.pos, highest);
            highest = s.pos;
        }
    }
    for (size_t i = 1; i < stops.size(); ++i) {
        if (std::isnan(stops[i].pos)) {
            size_t j = i;
            while (std::isnan(stops[j].pos)) {
                ++j;
            }
            double from = stops[i - 1].pos, to = stops[j].pos;
            for (size_t k = i; k < j; ++k) {
                stops[k].pos = from + (to - from) * double(k - i + 1) / double(j - i + 1);
            }
        }
    }
    Gradient g;
    g.stops = int(stops.size());
    auto flat = [](double l, double r, const RgbColor &c) {
        return Segment{l, (l + r) / 2.0, r, c, c, SEGMENT_LINEAR, SEGMENT_RGB};
    };
    if (stops.front().pos > 0.0) {
        g.segments.push_back(
            flat(std::min(0.0, stops.front().pos - 1.0), stops.front().pos, stops.front().color));
    }
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
        double l = stops[i].pos, r = stops[i + 1].pos;
        if (r <= l) {
            continue;
        }
        double hint = stops[i].hint;
        bool hinted = !std::isnan(hint);
        double middle = hinted ? std::clamp(hint, l, r) : (l + r) / 2.0;
        g.segments.push_back(Segment{l, middle, r, stops[i].color, stops[i + 1].color,
                                     hinted ? SEGMENT_CURVED : SEGMENT_LINEAR, SEGMENT_RGB});
    }
    if (stops.back().pos < 1.0 || g.segments.empty()) {
        g.segments.push_back(
            flat(stops.back().pos, std::max(1.0, stops.back().pos + 1.0), stops.back().color));
    }
    if (alphaDropped) {
        g.warnings.push_back("alpha is dropped: the node's colours are opaque");
    }
    out = std::move(g);
    return {};
}

hostsim::Failure parseColorList(const std::string &input, Gradient &out) {
    std::string text = trim(input);
    std::vector<RgbColor> colors;
    std::vector<double> positions;
    bool alphaDropped = false;
    // Channels as read, scaled once all are known.
    std::vector<double> raw;
    auto addHex = [&](const std::string &hex, const std::string &where) -> hostsim::Failure {
        RgbColor c;
        double a;
        if (!hexColor(hex, c, a)) {
            return where + "malformed hex colour " + shown(hex);
        }
        alphaDropped = alphaDropped || a < 1.0;
        raw.insert(raw.end(), {c.r * 255.0, c.g * 255.0, c.b * 255.0});
        return {};
    };
    bool anyAbove1 = false;
    if (!text.empty() && text[0] == '[') {
        nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
        if (doc.is_discarded() || !doc.is_array()) {
            return "malformed JSON colour list";
        }
        if (doc.size() > maxColors) {
            return "more than " + std::to_string(maxColors) + " colours";
        }
        for (size_t i = 0; i < doc.size(); ++i) {
            std::string where = "colour " + std::to_string(i + 1) + ": ";
            const nlohmann::json &item = doc[i];
            if (item.is_string()) {
                if (hostsim::Failure failure = addHex(item.get<std::string>(), where)) {
                    return failure;
                }
                anyAbove1 = true;
                continue;
            }
            if (!item.is_array() || (item.size() != 3 && item.size() != 4)) {
                return where + "needs [r, g, b], [r, g, b, a] or a hex text";
            }
            for (size_t c = 0; c < item.size(); ++c) {
                if (!item[c].is_number() || !std::isfinite(item[c].get<double>()) ||
                    item[c].get<double>() < 0.0) {
                    return where + "channels are numbers of 0 or more";
                }
                double v = item[c].get<double>();
                if (c == 3) {
                    alphaDropped = alphaDropped || v < 1.0;
                } else {
                    raw.push_back(v);
                    anyAbove1 = anyAbove1 || v > 1.0;
                }
            }
        }
    } else {
        std::vector<std::string> rows = lines(text);
        int tColumn = -1, rColumn = 0;
        for (size_t n = 0; n < rows.size(); ++n) {
            std::string line = trim(rows[n]);
            std::string where = "line " + std::to_string(n + 1) + ": ";
            if (line.empty() || line.compare(0, 2, "# ") == 0 || line.compare(0, 2, "//") == 0) {
                continue;
            }
            std::vector<std::string> fields = words(line, " \t,;");
            double probe;
            if (raw.empty() && positions.empty() && !number(fields[0], probe) &&
                fields[0][0] != '#') {
                // A header naming the columns.
                for (size_t c = 0; c < fields.size(); ++c) {
                    std::string name = lower(fields[c]);
                    if (name == "t" || name == "pos" || name == "position" || name == "x") {
                        tColumn = int(c);
                    } else if (name == "r" || name == "red") {
                        rColumn = int(c);
                    }
                }
                continue;
            }
            if (raw.size() / 3 >= maxColors) {
                return "more than " + std::to_string(maxColors) + " colours";
            }
            if (fields.size() == 1 && fields[0][0] == '#') {
                if (hostsim::Failure failure = addHex(fields[0], where)) {
                    return failure;
                }
                anyAbove1 = true;
                continue;
            }
            size_t first = size_t(rColumn);
            if (tColumn >= 0) {
                double t;
                if (size_t(tColumn) >= fields.size() || !number(fields[size_t(tColumn)], t)) {
                    return where + "no position in column " + std::to_string(tColumn + 1);
                }
                if (!positions.empty() && t < positions.back()) {
                    return where + "positions must not decrease";
                }
                positions.push_back(t);
                if (rColumn == tColumn || (rColumn == 0 && tColumn == 0)) {
                    first = size_t(tColumn) + 1;
                }
            }
            if (fields.size() < first + 3 || fields.size() > first + 4) {
                return where + "needs r, g, b (and alpha), or a hex colour; not " + shown(line);
            }
            for (size_t c = first; c < fields.size(); ++c) {
                double v;
                if (!number(fields[c], v) || v < 0.0) {
                    return where + "channel " + shown(fields[c]) + " is no number of 0 or more";
                }
                if (c == first + 3) {
                    alphaDropped = alphaDropped || v < 1.0;
                } else {
                    raw.push_back(v);
                    anyAbove1 = anyAbove1 || v > 1.0;
                }
            }
        }
    }
    if (raw.empty()) {
        return "the colour list has no colours";
    }
    double scale = anyAbove1 ? 1.0 / 255.0 : 1.0;
    for (size_t i = 0; i + 2 < raw.size(); i += 3) {
        colors.push_back(RgbColor{std::min(raw[i] * scale, 1.0), std::min(raw[i + 1] * scale, 1.0),
                                  std::min(raw[i + 2] * scale, 1.0)});
    }
    if (!positions.empty() && positions.size() != colors.size()) {
        return "every colour needs a position";
    }
    out = gradientOfColors(colors, positions);
    if (alphaDropped) {
        out.warnings.push_back("alpha is dropped: the node's colours are opaque");
    }
    return {};
}

hostsim::Failure parseGradientText(const std::string &input, const std::string &fileName,
                                   Gradient &out) {
    std::string text = input.compare(0, 3, "\xEF\xBB\xBF") == 0 ? input.substr(3) : input;
    std::string name = lower(fileName);
    bool ggrName = name.size() >= 4 && name.compare(name.size() - 4, 4, ".ggr") == 0;
    if (ggrName || text.compare(0, 13, "GIMP Gradient") == 0) {
        return parseGgr(text, out);
    }
    if (lower(text).find("linear-gradient") != std::string::npos) {
        return parseCss(text, out);
    }
    return parseColorList(text, out);
}

hostsim::Failure gradientOfImageRow(int width, int height, const std::vector<double> &rgb, double v,
                                    Gradient &out) {
    if (!(v >= 0.0 && v <= 1.0)) {
        char text[32];
        auto r = std::to_chars(text, text + sizeof text, v);
        return "row " + std::string(text, r.ptr) +
               " is outside 0..1 (0 is the top row, 1 the bottom)";
    }
    if (width < 1 || height < 1 || rgb.size() < size_t(width) * size_t(height) * 3) {
        return "the image has no pixels";
    }
    int row = std::min(int(v * height), height - 1);
    std::vector<RgbColor> colors;
    std::vector<double> positions;
    for (int x = 0; x < width; ++x) {
        const double *p = &rgb[(size_t(row) * size_t(width) + size_t(x)) * 3];
        colors.push_back(RgbColor{p[0], p[1], p[2]});
        positions.push_back((x + 0.5) / width);
    }
    out = gradientOfColors(colors, positions);
    if (width == 1) {
        out = gradientOfColors(colors);
    }
    return {};
}

} // namespace gradient
