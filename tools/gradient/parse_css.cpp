// CSS: colours and the linear-gradient() of a style sheet.
#include "tools/gradient/colour.h"
#include "tools/gradient/parse.h"
#include "tools/gradient/parsetext.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace gradient {

using namespace parsing;

namespace {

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

RgbColor colorOfHex(uint32_t rgb) {
    return RgbColor{double(rgb >> 16 & 0xff) / 255.0, double(rgb >> 8 & 0xff) / 255.0,
                    double(rgb & 0xff) / 255.0};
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

common::Failure functionColor(const std::string &text, RgbColor &color, double &alpha) {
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
common::Failure cssPosition(const std::string &text, double &value) {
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

common::Failure parseCssColor(const std::string &input, RgbColor &color, double &alpha) {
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

common::Failure parseCss(const std::string &input, Gradient &out) {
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
        if (common::Failure failure = parseCssColor(parts[0], color, alpha)) {
            return failure;
        }
        alphaDropped = alphaDropped || alpha < 1.0;
        if (stops.size() + parts.size() > maxColors) {
            return "more than " + std::to_string(maxColors) + " colour stops";
        }
        std::vector<double> positions;
        for (size_t p = 1; p < parts.size(); ++p) {
            if (common::Failure failure = cssPosition(parts[p], pos)) {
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

} // namespace gradient
