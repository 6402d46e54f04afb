#include "tools/gradient/export.h"

#include "tools/gradient/colour.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace gradient {

namespace {

RgbColor lerp(const RgbColor &a, const RgbColor &b, double f) {
    return RgbColor{a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

struct Output {
    const NodeSettings &s;
    bool linear;
    RgbColor at(double t) const {
        RgbColor c = nodeColor(s, t);
        return linear ? encodeSrgb(c) : c;
    }
};

// Where the node's output may bend or jump: the ends, the keys as the rule
// limits them, and the end of each band's fade.
std::vector<double> breaks(const NodeSettings &s) {
    const BandSettings &b = s.bands;
    double k[3] = {clampUnit(b.keys[0]), clampUnit(b.keys[1]), clampUnit(b.keys[2])};
    double lower[4] = {0.0, k[0], k[1], k[2]}, upper[4] = {k[0], k[1], k[2], 1.0};
    std::vector<double> out = {0.0, 1.0, k[0], k[1], k[2]};
    for (int n = 0; n < 4; ++n) {
        if (upper[n] > lower[n]) {
            // With keys 0.2 and 0.6 and a width of 0.5, the second band's fade ends at 0.2 + 0.5 *
            // 0.4 = 0.4. Empty bands add nothing.
            out.push_back(lower[n] + clampUnit(b.ext[n]) * (upper[n] - lower[n]));
        }
    }
    std::sort(out.begin(), out.end());
    // Only exact duplicates go, which needs the sorted order; a repeated point would make a span
    // of zero length.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Straight pieces over (a, b), where the output is smooth, until each
// follows it within maxDeltaE; appends the knots after a.
void follow(const Output &out, double a, double b, const RgbColor &ca, const RgbColor &cb,
            double maxDeltaE, int depth, std::vector<Knot> &knots) {
    double worst = 0.0;
    for (int i = 1; i < 8; ++i) {
        double f = double(i) / 8.0;
        RgbColor c = out.at(a + (b - a) * f);
        worst = std::max(worst, deltaE2000(labOfSrgb(c), labOfSrgb(lerp(ca, cb, f))));
    }
    // The depth limit ends the halving even when the bound can't be met, at no more than 65536
    // pieces for a span.
    if (worst > maxDeltaE && depth < 16) {
        double m = (a + b) / 2.0;
        RgbColor cm = out.at(m);
        follow(out, a, m, ca, cm, maxDeltaE, depth + 1, knots);
        // Pushed between the two halves so that the knots stay in ascending t.
        knots.push_back(Knot{m, cm, cm});
        follow(out, m, b, cm, cb, maxDeltaE, depth + 1, knots);
    }
}

std::string channel255(double v) {
    return numberText(std::round(v * 255.0 * 1000.0) / 1000.0);
}

// #rrggbb where each channel, to the thousandth rgb() gives, is a whole
// 255th, as CSS writes most colours; rgb() with the fraction where not.
std::string cssColor(const RgbColor &c) {
    const double channels[3] = {c.r, c.g, c.b};
    std::string hex = "#";
    for (double v : channels) {
        double level = std::round(v * 255.0 * 1000.0) / 1000.0;
        if (level != std::round(level) || !(level >= 0.0 && level <= 255.0)) {
            return "rgb(" + channel255(c.r) + " " + channel255(c.g) + " " + channel255(c.b) + ")";
        }
        const char *const digits = "0123456789abcdef";
        int byte = int(std::lround(level));
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

bool same(const RgbColor &a, const RgbColor &b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

} // namespace

std::string numberText(double v) {
    // to_chars writes no terminating zero, so the string is built from the end pointer.
    char text[32];
    auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

std::vector<Knot> nodeKnots(const NodeSettings &s, bool linear, double maxDeltaE) {
    Output out{s, linear};
    std::vector<double> at = breaks(s);
    // A piece narrower than CSS keeps a position (1e-8) is no piece; what
    // the node shows only at Input 0 (a first band of width 0 or nearly)
    // becomes a flat piece this wide, which every sample after 0 passes.
    const double narrowest = 1e-6;
    at.erase(
        std::remove_if(at.begin(), at.end(), [&](double t) { return t > 0.0 && t < narrowest; }),
        at.end());
    std::vector<Knot> knots;
    RgbColor start = out.at(0.0);
    knots.push_back(Knot{0.0, start, start});
    for (size_t i = 0; i + 1 < at.size(); ++i) {
        double a = at[i], b = at[i + 1];
        // The limits inside the piece, past any jump at its ends.
        double inset = (b - a) * 1e-9;
        RgbColor ca = out.at(a + inset), cb = out.at(b - inset);
        if (i == 0 && deltaE2000(labOfSrgb(start), labOfSrgb(ca)) > maxDeltaE) {
            a = narrowest;
            ca = out.at(a);
            knots.push_back(Knot{a, start, ca});
        }
        knots.back().right = ca;
        follow(out, a, b, ca, cb, maxDeltaE, 0, knots);
        knots.push_back(Knot{b, cb, cb});
    }
    return knots;
}

std::string ggrText(const std::vector<Knot> &knots, const std::string &name) {
    // The count is of segments, one fewer than the knots; the test keeps an empty list from
    // wrapping round.
    std::string text = "GIMP Gradient\nName: " + name + "\n" +
                       std::to_string(knots.size() > 1 ? knots.size() - 1 : 0) + "\n";
    for (size_t i = 0; i + 1 < knots.size(); ++i) {
        const Knot &l = knots[i], &r = knots[i + 1];
        const RgbColor &a = l.right, &b = r.left;
        text += numberText(l.t) + " " + numberText((l.t + r.t) / 2.0) + " " + numberText(r.t) +
                " " + numberText(a.r) + " " + numberText(a.g) + " " + numberText(a.b) + " 1 " +
                numberText(b.r) + " " + numberText(b.g) + " " + numberText(b.b) + " 1 0 0\n";
    }
    return text;
}

std::string cssText(const std::vector<Knot> &knots) {
    // The stops as written; one the same as the stop before, or in the
    // middle of three of one colour, changes nothing a browser paints.
    std::vector<std::pair<std::string, std::string>> stops;
    auto add = [&](const RgbColor &c, const std::string &at) {
        std::string color = cssColor(c);
        size_t n = stops.size();
        if (n > 0 && stops[n - 1] == std::make_pair(color, at)) {
            return;
        }
        if (n > 1 && stops[n - 1].first == color && stops[n - 2].first == color) {
            stops.pop_back();
        }
        stops.emplace_back(color, at);
    };
    for (size_t i = 0; i < knots.size(); ++i) {
        const Knot &k = knots[i];
        std::string at = numberText(std::round(k.t * 100.0 * 1e6) / 1e6) + "%";
        if (i > 0) {
            add(k.left, at);
        }
        if (i == 0 || (i + 1 < knots.size() && !same(k.left, k.right))) {
            add(k.right, at);
        }
    }
    std::string text = "linear-gradient(90deg";
    for (const auto &[color, at] : stops) {
        text += ", " + color + " " + at;
    }
    return text + ")\n";
}

std::vector<RgbColor> nodeSamples(const NodeSettings &s, bool linear, int n) {
    Output out{s, linear};
    std::vector<RgbColor> colors;
    for (int i = 0; i < n; ++i) {
        colors.push_back(out.at(sampleT(i, n)));
    }
    return colors;
}

std::string csvTable(const NodeSettings &s, bool linear, int n) {
    std::vector<RgbColor> colors = nodeSamples(s, linear, n);
    std::string text = "t,r,g,b\n";
    for (int i = 0; i < n; ++i) {
        const RgbColor &c = colors[size_t(i)];
        text += numberText(sampleT(i, n)) + "," + numberText(c.r) + "," + numberText(c.g) + "," +
                numberText(c.b) + "\n";
    }
    return text;
}

} // namespace gradient
