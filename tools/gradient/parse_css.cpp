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
// Names are in lower case because parseCssColor lowers its input before comparing. "transparent"
// is handled there instead, as an entry here has no alpha.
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

// The shifts bind tighter than the masks, so each channel is moved down first and then cut to 8
// bits: 0xff7f50 gives 255, 127 and 80, each divided by 255.
RgbColor colorOfHex(uint32_t rgb) {
    return RgbColor{double(rgb >> 16 & 0xff) / 255.0, double(rgb >> 8 & 0xff) / 255.0,
                    double(rgb & 0xff) / 255.0};
}

// A number with an optional % sign: percent gives the fraction of full.
bool cssNumber(const std::string &text, double full, double &value) {
    // full is what 100% stands for: "50%" gives 127.5 with full 255 and 0.5 with full 1. A plain
    // number is returned unscaled, so callers choose full to match the range plain numbers have.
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
    // "grad" has to come before "rad", because it ends in the same letters: tried the other way
    // round, "100grad" would leave "100g" as its number and fail. As listed it gives 100 / 400 =
    // 0.25 turns.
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
        // The text must be longer than the unit, so a bare "deg" is not taken for an angle with an
        // empty number.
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
    // The result is not wrapped: 450 gives 1.25 turns, and a caller that needs 0..1 takes the
    // fraction itself.
    turns /= 360.0;
    return true;
}

// Expects text already trimmed, in lower case and holding an opening parenthesis, as parseCssColor
// passes it. Alpha is split off first, then the values are read by the rule of the function named,
// and only then limited to their ranges.
common::Failure functionColor(const std::string &text, RgbColor &color, double &alpha) {
    size_t open = text.find('(');
    std::string name = text.substr(0, open);
    if (text.back() != ')') {
        return "colour " + shown(text) + " lacks its closing parenthesis";
    }
    // The closing parenthesis is the last character and follows the opening one, so this length
    // cannot go below zero; "rgb()" gives an empty text, which fails the count below.
    std::string inside = text.substr(open + 1, text.size() - open - 2);
    // rgb(1, 2, 3, 0.5), rgb(1 2 3 / 50%)
    std::string alphaText;
    size_t slash = inside.find('/');
    if (slash != std::string::npos) {
        alphaText = trim(inside.substr(slash + 1));
        inside = inside.substr(0, slash);
    }
    // Commas and blanks separate alike, so the old and the new notation both end up as the same
    // list of parts.
    std::vector<std::string> parts = words(inside, " \t\r\n,");
    // A fourth value is alpha only when no slash gave one; with both, four parts remain and the
    // count below refuses them.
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
        // Full is 255 for rgb, so "50%" gives 127.5 there. For saturation and lightness it is 100,
        // so "50%" and "50" mean the same.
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
        // A hue goes round, so it is wrapped where the others are clamped: -30 degrees is -0.083
        // turns and becomes 0.917.
        color = hslToRgb(v[0] - std::floor(v[0]), std::clamp(v[1] / 100.0, 0.0, 1.0),
                         std::clamp(v[2] / 100.0, 0.0, 1.0));
    }
    alpha = std::clamp(alpha, 0.0, 1.0);
    return {};
}

// Splits at the commas outside parentheses.
std::vector<std::string> topLevel(const std::string &text, char separator) {
    // Empty pieces are kept, so "a,,b" gives three and an empty text gives one. The result
    // therefore has at least one element, which parseCss counts on when it looks at the first.
    std::vector<std::string> out;
    int depth = 0;
    std::string current;
    for (char c : text) {
        // The depth is updated before the test, so a comma inside rgb(1, 2, 3) is at depth 1 and
        // stays in its piece. A blank as separator stands for any white space.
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

// Tells whether the first argument of a linear gradient is its direction and not a colour stop:
// "to right", "left top" or "45deg". An empty argument is neither.
bool isDirection(const std::string &arg) {
    if (arg.compare(0, 3, "to ") == 0) {
        return true;
    }
    // The prefixed lines' form: the side it starts from.
    bool sides = !arg.empty();
    // Each word has to be a side, so one other word, such as a colour name, makes the argument a
    // stop.
    for (const std::string &w : words(arg, " \t\r\n")) {
        sides =
            sides && (w == "left" || w == "right" || w == "top" || w == "bottom" || w == "center");
    }
    if (sides) {
        return true;
    }
    double turns;
    // The argument must be an angle with its unit; the last test turns away a bare number, which
    // cssHue alone would read as degrees. A digit has been found by the time back() is called, so
    // the text is not empty.
    return arg.find_first_of("0123456789") != std::string::npos &&
           arg.find('(') == std::string::npos && arg.back() != '%' && cssHue(arg, turns) &&
           !number(arg, turns);
}

// A stop or hint position: a percentage, or 0; around a conic gradient also
// an angle, as a fraction of the turn.
common::Failure cssPosition(const std::string &text, bool angle, double &value) {
    // Percentages are not limited to 0..100: "-20%" gives -0.2 and "150%" gives 1.5. Such stops
    // still shape the colours inside 0..1, so they are kept as they are.
    if (!text.empty() && text.back() == '%' && number(text.substr(0, text.size() - 1), value)) {
        value /= 100.0;
        return {};
    }
    // Zero is the one number that needs no unit, being the same position in any.
    if (number(text, value) && value == 0.0) {
        return {};
    }
    double plain, turns;
    // A bare number other than 0 is refused here too, although cssHue would take it as degrees;
    // "90deg" gives 0.25.
    if (angle && text.find_first_of("0123456789") != std::string::npos && !number(text, plain) &&
        cssHue(text, turns)) {
        value = turns;
        return {};
    }
    return "stop position " + shown(text) +
           (angle ? " is no percentage or angle"
                  : " is no percentage (lengths need the gradient's size; use %)");
}

// The colour space the stops are blended in, as a browser paints them:
// premultiplied by alpha, in sRGB unless the gradient names a space.
enum class Space { Srgb, SrgbLinear, Oklab, Oklch };
// How the hue travels between two stops; blendStops looks at it only for Oklch, the one space here
// with a hue.
enum class HueWay { Shorter, Longer, Increasing, Decreasing };
struct Interpolation {
    Space space = Space::Srgb;
    HueWay hue = HueWay::Shorter;
};

// Reads "in SPACE [HUE hue]" out of the first argument; what is left is
// returned in rest.
common::Failure interpolationOf(const std::string &arg, Interpolation &out, std::string &rest) {
    // The space may come before or after the direction: "to right in oklab" and "in oklab to
    // right" both leave "to right" in rest. Without the word "in" the whole argument is left, its
    // blanks reduced to single ones, and out keeps its defaults.
    std::vector<std::string> w = words(arg, " \t\r\n");
    size_t in = 0;
    while (in < w.size() && w[in] != "in") {
        ++in;
    }
    rest.clear();
    for (size_t i = 0; i < in; ++i) {
        rest += (rest.empty() ? "" : " ") + w[i];
    }
    if (in == w.size()) {
        return {};
    }
    if (in + 1 >= w.size()) {
        return "\"in\" names no colour space";
    }
    const std::string &space = w[in + 1];
    size_t next = in + 2;
    if (space == "srgb") {
        out.space = Space::Srgb;
    } else if (space == "srgb-linear" || space == "xyz" || space == "xyz-d65") {
        // XYZ with this white point is a linear transform of linear sRGB, so a straight mix in
        // either gives the same colour and one case serves both.
        out.space = Space::SrgbLinear;
    } else if (space == "oklab") {
        out.space = Space::Oklab;
    } else if (space == "oklch") {
        out.space = Space::Oklch;
        // The word before "hue" names the way round. Unless "hue" stands in that place, the words
        // after the space are left for the direction.
        if (next + 1 < w.size() && w[next + 1] == "hue") {
            const std::string &way = w[next];
            // Unknown words fall to Shorter in this chain; the test that follows tells them from a
            // real "shorter".
            out.hue = way == "longer"       ? HueWay::Longer
                      : way == "increasing" ? HueWay::Increasing
                      : way == "decreasing" ? HueWay::Decreasing
                                            : HueWay::Shorter;
            if (way != "shorter" && out.hue == HueWay::Shorter) {
                return "unknown hue interpolation " + shown(way);
            }
            next += 2;
        }
    } else {
        return "interpolation in " + shown(space) +
               " is not read (use srgb, srgb-linear, oklab or oklch)";
    }
    for (size_t i = next; i < w.size(); ++i) {
        rest += (rest.empty() ? "" : " ") + w[i];
    }
    return {};
}

const double pi2 = 2.0 * pi;

// The colour a fraction f from one stop to the next.
RgbColor blendStops(const Interpolation &how, const RgbColor &c0, double a0, const RgbColor &c1,
                    double a1, double f) {
    // Mixes in the space asked for, each end weighted by its alpha, and returns the colour
    // sRGB-encoded without its alpha.
    double alpha = a0 + (a1 - a0) * f;
    // Premultiplied: where one end is transparent the other's colour shows.
    double w0 = (1.0 - f) * a0, w1 = f * a1;
    // With no alpha left both weights vanish and mix would divide by zero. The first colour is
    // taken instead, or the second when f has reached 1.
    if (alpha <= 1e-12) {
        w0 = f < 1.0 ? 1.0 : 0.0;
        w1 = 1.0 - w0;
        alpha = 1.0;
    }
    auto mix = [&](double x0, double x1) { return (x0 * w0 + x1 * w1) / (w0 + w1); };
    if (how.space == Space::Srgb) {
        return RgbColor{mix(c0.r, c1.r), mix(c0.g, c1.g), mix(c0.b, c1.b)};
    }
    // The other spaces are defined on linear light, so the stops are decoded first and each result
    // is encoded again.
    RgbColor l0 = decodeSrgb(c0), l1 = decodeSrgb(c1);
    if (how.space == Space::SrgbLinear) {
        return encodeSrgb(RgbColor{mix(l0.r, l1.r), mix(l0.g, l1.g), mix(l0.b, l1.b)});
    }
    Lab o0 = oklabOfLinear(l0), o1 = oklabOfLinear(l1);
    if (how.space == Space::Oklab) {
        return encodeSrgb(linearOfOklab(Lab{mix(o0.L, o1.L), mix(o0.a, o1.a), mix(o0.b, o1.b)}));
    }
    // From here Oklab is used in polar form: chroma is the distance from the grey axis and hue the
    // angle around it.
    double ch0 = std::hypot(o0.a, o0.b), ch1 = std::hypot(o1.a, o1.b);
    double h0 = std::atan2(o0.b, o0.a), h1 = std::atan2(o1.b, o1.a);
    // A grey has no hue: it takes the other end's.
    const double grey = 2e-4;
    // The angle of a near-grey is rounding noise and would send the blend through stray hues. When
    // both ends are grey the two hues come out equal, and d is 0.
    if (ch0 < grey) {
        h0 = h1;
    }
    if (ch1 < grey) {
        h1 = h0;
    }
    double d = h1 - h0;
    switch (how.hue) {
    case HueWay::Shorter:
        // Taking off the nearest whole number of turns leaves at most half a turn either way: from
        // 10 to 350 degrees, d goes from 340 to -20.
        d -= pi2 * std::round(d / pi2);
        break;
    case HueWay::Longer:
        d -= pi2 * std::round(d / pi2);
        // The short way is turned into its complement: -20 degrees becomes 340. Equal hues stay at
        // 0 and do not go round.
        if (d > 0.0) {
            d -= pi2;
        } else if (d < 0.0) {
            d += pi2;
        }
        break;
    case HueWay::Increasing:
        // Leaves d from 0 up to a full turn: -20 degrees becomes 340.
        d -= pi2 * std::floor(d / pi2);
        break;
    case HueWay::Decreasing:
        // Leaves d at 0 or below, less than a full turn: 340 degrees becomes -20.
        d -= pi2 * std::ceil(d / pi2);
        break;
    }
    // Hue follows f alone, without the alpha weights: it is an angle and not an amount, and CSS
    // leaves it out of premultiplying. Chroma and lightness are weighted like the other channels.
    double h = h0 + d * f, ch = mix(ch0, ch1);
    return encodeSrgb(linearOfOklab(Lab{mix(o0.L, o1.L), ch * std::cos(h), ch * std::sin(h)}));
}

// A gradient function found in the text.
struct Found {
    size_t open;      // of its parenthesis
    std::string kind; // linear, radial or conic
    bool prefixed, repeating;
};

// Lists the gradient functions in the order they stand in the text, which must be in lower case.
// oldWebkit reports a prefixed name with no kind, as in -webkit-gradient(, which gets its own
// message in parseCss.
std::vector<Found> gradientsIn(const std::string &text, bool &oldWebkit) {
    std::vector<Found> out;
    oldWebkit = false;
    const std::string marker = "gradient(";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        size_t b = at;
        // The marker is only the end of the name, so the start is found by walking back over
        // letters and hyphens.
        while (b > 0 &&
               (std::isalpha(static_cast<unsigned char>(text[b - 1])) || text[b - 1] == '-')) {
            --b;
        }
        std::string name = text.substr(b, at - b);
        // The marker ends in the parenthesis, so its last character is the position to keep.
        Found f{at + marker.size() - 1, "", false, false};
        for (const char *prefix : {"-webkit-", "-moz-", "-o-", "-ms-"}) {
            size_t n = std::strlen(prefix);
            if (name.compare(0, n, prefix) == 0) {
                f.prefixed = true;
                name = name.substr(n);
            }
        }
        // The vendor prefix is already gone here, so "-webkit-repeating-linear-" is cut down in
        // two steps to "linear-". In the other order the repeating part would go unnoticed.
        if (name.compare(0, 10, "repeating-") == 0) {
            f.repeating = true;
            name = name.substr(10);
        }
        if (name == "linear-" || name == "radial-" || name == "conic-") {
            f.kind = name.substr(0, name.size() - 1);
            out.push_back(f);
        } else if (name.empty() && f.prefixed) {
            oldWebkit = true;
        }
    }
    return out;
}

// One colour at one position; a stop written with two positions becomes two of these. NaN marks
// what was not given, since any number, negative ones included, can be a real position.
struct CssStop {
    RgbColor color;
    double alpha;
    double pos;  // NaN until placed
    double hint; // NaN, or the hint after this stop
};

} // namespace

// Trims and lowers the input itself, so callers may pass raw text. alpha is set to 1 before
// anything can fail; parseCss also uses a failure here as the answer that a word is no colour.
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
    // Any parenthesis means a function, whose name functionColor checks; what remains must be a
    // colour name.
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

// Works in stages that depend on their order: choose one function, find its end, read its
// arguments into stops, place the stops, then turn each gap between stops into segments. out is
// assigned at the very end, so a failure leaves it untouched.
common::Failure parseCss(const std::string &input, Gradient &out) {
    std::string text = lower(input);
    bool oldWebkit = false;
    std::vector<Found> found = gradientsIn(text, oldWebkit);
    // Of the lines a gradient site gives, the last standard one, else the
    // last prefixed one.
    const Found *chosen = nullptr;
    // The first pass looks at unprefixed functions, the second at all. The inner loop has no
    // break, so the last match wins. chosen points into found, which must not change after this.
    for (int pass = 0; pass < 2 && chosen == nullptr; ++pass) {
        for (const Found &f : found) {
            if (!f.repeating && (pass == 1 || !f.prefixed)) {
                chosen = &f;
            }
        }
    }
    if (chosen == nullptr) {
        // Something was found yet nothing chosen, so every function in the text is a repeating
        // one.
        if (!found.empty()) {
            return "repeating gradients are not read; use linear-gradient(...)";
        }
        if (oldWebkit) {
            return "the old -webkit-gradient(...) form is not read; use linear-gradient(...)";
        }
        return "no linear-gradient(...), radial-gradient(...) or conic-gradient(...) in the text";
    }
    const std::string kind = chosen->kind + "-gradient";
    const bool conic = chosen->kind == "conic", radial = chosen->kind == "radial";
    size_t open = chosen->open;
    int depth = 0;
    size_t close = std::string::npos;
    // Counting starts on the opening parenthesis itself, so the depth returns to 0 at its own
    // partner and not at the end of an inner rgb().
    for (size_t i = open; i < text.size(); ++i) {
        depth += text[i] == '(' ? 1 : text[i] == ')' ? -1 : 0;
        if (depth == 0) {
            close = i;
            break;
        }
    }
    if (close == std::string::npos) {
        return kind + "( lacks its closing parenthesis";
    }
    std::vector<std::string> args = topLevel(text.substr(open + 1, close - open - 1), ',');
    Interpolation how;
    std::vector<CssStop> stops;
    bool alphaDropped = false;
    const double unset = std::nan("");
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = trim(args[i]);
        if (i == 0) {
            std::string rest;
            if (common::Failure failure = interpolationOf(arg, how, rest)) {
                return kind + "(): " + *failure;
            }
            RgbColor probe;
            double probeAlpha;
            // The first argument is skipped when it held only the colour space, when it is a
            // linear direction, or when a radial or conic one does not begin with a colour, as in
            // "circle at center" or "from 45deg". Otherwise it is read as a stop below.
            std::vector<std::string> first = topLevel(rest, ' ');
            // A direction, or a radial shape or conic start: no colour.
            if ((rest.empty() && !arg.empty()) || (!radial && !conic && isDirection(rest)) ||
                ((radial || conic) && parseCssColor(first[0], probe, probeAlpha))) {
                continue;
            }
        }
        std::vector<std::string> parts;
        // Splitting at blanks outside parentheses keeps "rgb(1 2 3) 20%" as two parts. Repeated
        // blanks leave empty pieces, which are dropped.
        for (const std::string &p : topLevel(arg, ' ')) {
            if (!p.empty()) {
                parts.push_back(p);
            }
        }
        if (parts.empty()) {
            return "an empty colour stop in " + kind + "()";
        }
        double pos = 0.0;
        // A lone position without a colour is a hint. In "red, 30%, blue" it is stored with red,
        // the stop before it, and bends the blend from red to blue.
        if (parts.size() == 1 && !cssPosition(parts[0], conic, pos) &&
            parts[0].find_first_of("0123456789") == 0) {
            // A colour hint: only between two colour stops, one at a time.
            if (stops.empty() || !std::isnan(stops.back().hint) || i + 1 == args.size()) {
                return "colour hint " + shown(parts[0]) + " is not between two colour stops";
            }
            stops.back().hint = pos;
            continue;
        }
        // One part for the colour and up to two for positions make three at most.
        if (parts.size() > 3) {
            return "colour stop " + shown(arg) + " has more than two positions";
        }
        RgbColor color;
        double alpha = 1.0;
        if (common::Failure failure = parseCssColor(parts[0], color, alpha)) {
            return failure;
        }
        alphaDropped = alphaDropped || alpha < 1.0;
        // An argument adds no more stops than it has parts, so this test, made before they are
        // added, keeps the list within maxColors.
        if (stops.size() + parts.size() > maxColors) {
            return "more than " + std::to_string(maxColors) + " colour stops";
        }
        std::vector<double> positions;
        for (size_t p = 1; p < parts.size(); ++p) {
            if (common::Failure failure = cssPosition(parts[p], conic, pos)) {
                return failure;
            }
            positions.push_back(pos);
        }
        if (positions.empty()) {
            positions.push_back(unset);
        }
        // "red 20% 40%" becomes two red stops, and the blend between them is a flat band.
        for (double p : positions) {
            stops.push_back(CssStop{color, alpha, p, unset});
        }
    }
    if (stops.empty()) {
        return kind + "() has no colour stops";
    }
    // Placing the stops: the ends default to 0 and 1, a stop never lies
    // before one earlier, and runs without positions are spread evenly.
    if (std::isnan(stops.front().pos)) {
        stops.front().pos = 0.0;
    }
    if (std::isnan(stops.back().pos)) {
        // The maximum matters when the first stop lies beyond 1: the last must not come before it.
        stops.back().pos = std::max(1.0, stops.front().pos);
    }
    double highest = stops.front().pos;
    // In "red 40%, blue 20%" blue is moved up to 0.4, which makes a hard edge there. Unplaced
    // stops are passed over, so this has to run before they are spread: the spreading needs
    // ascending ends.
    for (CssStop &s : stops) {
        if (!std::isnan(s.pos)) {
            s.pos = std::max(s.pos, highest);
            highest = s.pos;
        }
    }
    for (size_t i = 1; i < stops.size(); ++i) {
        if (std::isnan(stops[i].pos)) {
            size_t j = i;
            // This ends without a bounds test because the last stop has been given a position
            // above.
            while (std::isnan(stops[j].pos)) {
                ++j;
            }
            double from = stops[i - 1].pos, to = stops[j].pos;
            for (size_t k = i; k < j; ++k) {
                // Two unplaced stops between 0 and 0.9 have i = 1 and j = 3, and get 0.9 * 1/3 =
                // 0.3 and 0.9 * 2/3 = 0.6.
                stops[k].pos = from + (to - from) * double(k - i + 1) / double(j - i + 1);
            }
        }
    }
    Gradient g;
    g.stops = int(stops.size());
    auto flat = [](double l, double r, const RgbColor &c) {
        return Segment{l, (l + r) / 2.0, r, c, c, SEGMENT_LINEAR, SEGMENT_RGB};
    };
    // Where a stop is transparent the colour next to it shows.
    auto visible = [&](size_t i, size_t other) {
        return stops[i].alpha > 0.0 ? stops[i].color : stops[other].color;
    };
    // Blends that are no straight line in sRGB (another space, or alpha
    // premultiplied) are followed by straight pieces, as many as the
    // stops leave room for.
    bool sampled = how.space != Space::Srgb;
    for (const CssStop &s : stops) {
        sampled = sampled || s.alpha < 1.0;
    }
    // Limits the total as well as the detail: 2 stops get 32 pieces for each gap, 1024 stops get
    // 8, so the segments stay near 8192 however long the list is.
    const size_t pieces = std::clamp<size_t>(8192 / stops.size(), 1, 32);
    // Before the first stop its colour holds, so a flat segment reaches back to 0 or beyond. With
    // a single stop, visible is handed that same stop as its neighbour.
    if (stops.front().pos > 0.0) {
        g.segments.push_back(flat(std::min(0.0, stops.front().pos - 1.0), stops.front().pos,
                                  visible(0, std::min<size_t>(1, stops.size() - 1))));
    }
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
        double l = stops[i].pos, r = stops[i + 1].pos;
        // Stops at one position need no segment: the colour changes where one segment ends and the
        // next begins. Skipping them also keeps the division by r - l below valid.
        if (r <= l) {
            continue;
        }
        if (l > 0.0 && l < 1.0) {
            g.stopsAt.push_back(l);
        }
        double hint = stops[i].hint;
        bool hinted = !std::isnan(hint);
        // A hint outside its two stops is drawn back to the nearer one.
        double middle = hinted ? std::clamp(hint, l, r) : (l + r) / 2.0;
        // A plain sRGB blend of opaque colours is what one segment can hold exactly, hint
        // included, so it is not cut up.
        if (!sampled) {
            g.segments.push_back(Segment{l, middle, r, stops[i].color, stops[i + 1].color,
                                         hinted ? SEGMENT_CURVED : SEGMENT_LINEAR, SEGMENT_RGB});
            continue;
        }
        const CssStop &s0 = stops[i], &s1 = stops[i + 1];
        // The hint as a fraction of the gap: between stops at 0.2 and 0.6, a hint at 0.3 gives
        // 0.25.
        double m = (middle - l) / (r - l);
        auto at = [&](double pos) {
            double f = hinted ? segmentFactor(SEGMENT_CURVED, m, pos) : pos;
            return blendStops(how, s0.color, s0.alpha, s1.color, s1.alpha, f);
        };
        RgbColor from = at(0.0);
        for (size_t k = 1; k <= pieces; ++k) {
            double p0 = double(k - 1) / double(pieces), p1 = double(k) / double(pieces);
            // Just short of the end where the next stop is transparent: its
            // own colour is this one's.
            RgbColor to = at(k == pieces && s1.alpha == 0.0 ? 1.0 - 1e-9 : p1);
            // The last piece ends on r itself and not on a computed value, so rounding leaves no
            // gap before the next stop.
            double a = l + (r - l) * p0, b = k == pieces ? r : l + (r - l) * p1;
            // In a very narrow gap two cuts can round to the same position; dropping that piece
            // keeps left < right for every segment.
            if (b > a) {
                g.segments.push_back(
                    Segment{a, (a + b) / 2.0, b, from, to, SEGMENT_LINEAR, SEGMENT_RGB});
            }
            // Each piece starts from the colour the one before ended on, so the run has no jumps
            // and each cut is computed once.
            from = to;
        }
    }
    // After the last stop its colour holds to 1 or beyond: a last stop at 0.7 adds a flat segment
    // from 0.7 to 1.7.
    if (stops.back().pos < 1.0 || g.segments.empty()) {
        size_t last = stops.size() - 1;
        g.segments.push_back(flat(stops.back().pos, std::max(1.0, stops.back().pos + 1.0),
                                  visible(last, last > 0 ? last - 1 : 0)));
    }
    if (stops.back().pos > 0.0 && stops.back().pos < 1.0) {
        g.stopsAt.push_back(stops.back().pos);
    }
    // The positions were added in ascending order, so equal ones are neighbours and unique finds
    // them all.
    g.stopsAt.erase(std::unique(g.stopsAt.begin(), g.stopsAt.end()), g.stopsAt.end());
    // Only a sampled blend has boundaries that are not stops, at the cuts between pieces.
    // Otherwise the list is left empty, which tells the fit to use the boundaries.
    if (!sampled) {
        g.stopsAt.clear();
    }
    if (alphaDropped) {
        g.warnings.push_back("alpha is dropped: the node's colours are opaque");
    }
    if (radial) {
        g.warnings.push_back("radial-gradient is read as its stops from the centre to the edge");
    }
    if (conic) {
        g.warnings.push_back("conic-gradient is read as its stops around, from its start angle");
    }
    out = std::move(g);
    return {};
}

} // namespace gradient
