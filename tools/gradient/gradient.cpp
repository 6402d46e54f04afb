/*
 * Turns a list of segments into colours, at one position or at n evenly spaced ones, and builds
 * such a list from plain colours. The lookup finds a segment by its left edge, rescales the
 * position to 0..1 inside it, lets segmentFactor bend that into a blend factor and mixes the two
 * end colours in RGB or HSV. It is a binary search, so the segments must be sorted by left. No
 * state is kept between calls.
 */
#include "tools/gradient/gradient.h"

#include "tools/gradient/colour.h"

#include <algorithm>
#include <cmath>

namespace gradient {

namespace {

const double pi = 3.14159265358979323846;
const double tiny = 1e-10;

double linearFactor(double middle, double pos) {
    if (pos <= middle) {
        return middle < tiny ? 0.0 : 0.5 * pos / middle;
    }
    double rest = 1.0 - middle;
    return rest < tiny ? 1.0 : 0.5 + 0.5 * (pos - middle) / rest;
}

RgbColor lerp(const RgbColor &a, const RgbColor &b, double f) {
    return RgbColor{a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

// The hue from h0 towards h1, the long way round when the short way runs
// against the direction.
double hueBetween(double h0, double h1, double f, bool counterClockwise) {
    double h;
    if (counterClockwise) {
        // From 0.9 to 0.1 the hue rises through 1: at f 0.5 it is 0.9 + 0.2 * 0.5 = 1.0, which the
        // wrap below turns into 0.
        h = h0 < h1 ? h0 + (h1 - h0) * f : h0 + (1.0 - (h0 - h1)) * f;
    } else {
        h = h1 < h0 ? h0 - (h0 - h1) * f : h0 - (1.0 - (h1 - h0)) * f;
    }
    return h - std::floor(h);
}

} // namespace

double segmentFactor(int blend, double middle, double pos) {
    switch (blend) {
    case SEGMENT_CURVED: {
        // The exponent is chosen so that pos = m gives 0.5; a middle of 0.25 makes it 0.5, a
        // square root. The clamp keeps log(m) finite and away from zero.
        double m = std::clamp(middle, tiny, 1.0 - tiny);
        return std::pow(pos, std::log(0.5) / std::log(m));
    }
    case SEGMENT_SINE:
        return (std::sin(-pi / 2.0 + pi * linearFactor(middle, pos)) + 1.0) / 2.0;
    case SEGMENT_SPHERE_INCREASING: {
        double f = linearFactor(middle, pos) - 1.0;
        return std::sqrt(std::max(0.0, 1.0 - f * f));
    }
    case SEGMENT_SPHERE_DECREASING: {
        double f = linearFactor(middle, pos);
        return 1.0 - std::sqrt(std::max(0.0, 1.0 - f * f));
    }
    case SEGMENT_STEP:
        return pos >= middle ? 1.0 : 0.0;
    default:
        return linearFactor(middle, pos);
    }
}

RgbColor gradientColor(const Gradient &g, double t) {
    if (g.segments.empty()) {
        return RgbColor{0.0, 0.0, 0.0};
    }
    t = std::clamp(t, 0.0, 1.0);
    // The last segment starting at or before t.
    auto after = std::upper_bound(g.segments.begin(), g.segments.end(), t,
                                  [](double v, const Segment &s) { return v < s.left; });
    // A t before every left edge falls back to the first segment.
    const Segment &s = after == g.segments.begin() ? g.segments.front() : *(after - 1);
    double width = s.right - s.left;
    double pos = width > 0.0 ? std::clamp((t - s.left) / width, 0.0, 1.0) : 1.0;
    double middle = width > 0.0 ? (s.middle - s.left) / width : 0.5;
    double f = segmentFactor(s.blend, middle, pos);
    if (s.color == SEGMENT_RGB) {
        return lerp(s.from, s.to, f);
    }
    double h0, s0, v0, h1, s1, v1;
    rgbToHsv(s.from, h0, s0, v0);
    rgbToHsv(s.to, h1, s1, v1);
    return hsvToRgb(hueBetween(h0, h1, f, s.color == SEGMENT_HSV_CCW), s0 + (s1 - s0) * f,
                    v0 + (v1 - v0) * f);
}

double sampleT(int i, int n) {
    return n > 1 ? double(i) / double(n - 1) : 0.0;
}

std::vector<RgbColor> sampleGradient(const Gradient &g, int n) {
    std::vector<RgbColor> out(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        out[size_t(i)] = gradientColor(g, sampleT(i, n));
    }
    return out;
}

Gradient gradientOfColors(const std::vector<RgbColor> &colors,
                          const std::vector<double> &positions) {
    Gradient g;
    g.stops = int(colors.size());
    size_t n = colors.size();
    if (n == 0) {
        return g;
    }
    auto at = [&](size_t i) {
        // Positions count only when there is one per colour; otherwise the colours are spread
        // evenly.
        return positions.size() == n ? positions[i] : n > 1 ? double(i) / double(n - 1) : 0.0;
    };
    auto flat = [](double l, double r, const RgbColor &c) {
        return Segment{l, (l + r) / 2.0, r, c, c, SEGMENT_LINEAR, SEGMENT_RGB};
    };
    // As CSS holds its end colours: the first before the first position,
    // the last after the last; colours at one position meet at a hard edge.
    if (n == 1) {
        g.segments.push_back(flat(0.0, 1.0, colors[0]));
        return g;
    }
    if (at(0) > 0.0) {
        // A first position of 0.3 gives a flat segment from -0.7 to 0.3, so the lookup finds a
        // colour from 0 on.
        g.segments.push_back(flat(std::min(0.0, at(0) - 1.0), at(0), colors[0]));
    }
    bool blended = false;
    for (size_t i = 0; i + 1 < n; ++i) {
        double l = at(i), r = at(i + 1);
        if (r > l) {
            g.segments.push_back(
                {l, (l + r) / 2.0, r, colors[i], colors[i + 1], SEGMENT_LINEAR, SEGMENT_RGB});
            blended = true;
        }
    }
    // Without a blended segment all positions coincide, and the last colour still needs a segment
    // starting there, even at or beyond 1.
    if (at(n - 1) < 1.0 || !blended) {
        g.segments.push_back(flat(at(n - 1), std::max(1.0, at(n - 1) + 1.0), colors[n - 1]));
    }
    return g;
}

} // namespace gradient
