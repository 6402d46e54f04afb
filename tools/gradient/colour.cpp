/*
 * Converts colours between encoded sRGB, linear light, CIELAB, OKLab, HSV and HSL, and measures
 * how far apart two Lab colours look. Linear light is the hub: encoded colours are decoded first,
 * then weighted into tristimulus values and companded into Lab, which the two difference functions
 * take. HSL goes through HSV, and neither touches the sRGB curve. No function keeps state between
 * calls. Range handling differs: the sRGB curves limit their input to 0..1, while the Lab and
 * OKLab conversions take channels as they come.
 */
#include "tools/gradient/colour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace gradient {

namespace {

const double pi = 3.14159265358979323846;

// The comparisons are ordered so that NaN fails the first one and becomes 0.
double unit(double v) {
    return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
}

// The cube root of t > 0 by three Halley steps from a guess that thirds
// the exponent (within 4%), to a few units in the last place: libm's cbrt
// was the fit's costliest call.
double cubeRoot(double t) {
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    // Dividing the bits by 3 also thirds the exponent's bias; the constant puts back roughly the
    // missing two thirds.
    bits = bits / 3 + 0x2A9F789300000000u;
    double y;
    std::memcpy(&y, &bits, sizeof y);
    for (int i = 0; i < 3; ++i) {
        double y3 = y * y * y;
        // The factor is 1 once y cubed equals t, so further steps leave an exact root alone.
        y *= (y3 + 2.0 * t) / (2.0 * y3 + t);
    }
    return y;
}

// CIELAB's companding of a tristimulus ratio.
double labF(double t) {
    const double d = 6.0 / 29.0;
    // The straight branch also takes zero and negative ratios, which cubeRoot cannot. Both
    // branches give 6/29 at the joint, and t = 0 gives 4/29, which makes black's L 116 * 4/29 - 16
    // = 0.
    return t > d * d * d ? cubeRoot(t) : t / (3.0 * d * d) + 4.0 / 29.0;
}

double radians(double degrees) {
    return degrees * (pi / 180.0);
}

// x to the 7th by multiplication: std::pow is the polish's costliest call.
double seventh(double x) {
    double x2 = x * x, x3 = x2 * x;
    return x3 * x3 * x;
}

} // namespace

double decodeSrgb(double v) {
    // Limiting first keeps the base of the power from going negative, which would give NaN. An
    // encoded 0.5 decodes to about 0.214.
    v = unit(v);
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double encodeSrgb(double v) {
    v = unit(v);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

RgbColor decodeSrgb(const RgbColor &c) {
    return RgbColor{decodeSrgb(c.r), decodeSrgb(c.g), decodeSrgb(c.b)};
}

RgbColor encodeSrgb(const RgbColor &c) {
    return RgbColor{encodeSrgb(c.r), encodeSrgb(c.g), encodeSrgb(c.b)};
}

// Channels are not limited here, unlike in labOfSrgb. White (1, 1, 1) makes all three ratios about
// 1, so L is 100 and a and b are near 0.
Lab labOfLinear(const RgbColor &c) {
    // sRGB primaries to XYZ, divided by the D65 white.
    double x = (0.4124564 * c.r + 0.3575761 * c.g + 0.1804375 * c.b) / 0.95047;
    double y = 0.2126729 * c.r + 0.7151522 * c.g + 0.0721750 * c.b;
    double z = (0.0193339 * c.r + 0.1191920 * c.g + 0.9503041 * c.b) / 1.08883;
    double fx = labF(x), fy = labF(y), fz = labF(z);
    return Lab{116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Lab labOfSrgb(const RgbColor &c) {
    return labOfLinear(decodeSrgb(c));
}

double labDistance2(const Lab &x, const Lab &y) {
    double dl = x.L - y.L, da = x.a - y.a, db = x.b - y.b;
    return dl * dl + da * da + db * db;
}

double deltaE2000(const Lab &x, const Lab &y) {
    const double pow25to7 = 6103515625.0; // 25^7
    double c1 = std::sqrt(x.a * x.a + x.b * x.b), c2 = std::sqrt(y.a * y.a + y.b * y.b);
    double cMean = (c1 + c2) / 2.0;
    double cMean7 = seventh(cMean);
    // Stretches a for dull colours: g nears 0.5 at chroma 0, is about 0.146 at a mean chroma of 25
    // and fades to 0 for vivid colours.
    double g = 0.5 * (1.0 - std::sqrt(cMean7 / (cMean7 + pow25to7)));
    double a1 = (1.0 + g) * x.a, a2 = (1.0 + g) * y.a;
    double c1p = std::sqrt(a1 * a1 + x.b * x.b), c2p = std::sqrt(a2 * a2 + y.b * y.b);
    auto hueOf = [](double b, double a) {
        if (a == 0.0 && b == 0.0) {
            return 0.0;
        }
        double h = std::atan2(b, a) * (180.0 / pi);
        return h < 0.0 ? h + 360.0 : h;
    };
    double h1 = hueOf(x.b, a1), h2 = hueOf(y.b, a2);
    double dL = y.L - x.L, dC = c2p - c1p;
    bool achromatic = c1p * c2p == 0.0;
    double dh = 0.0;
    if (!achromatic) {
        dh = h2 - h1;
        // Takes the short way round the hue circle: from 350 to 10 degrees the difference is -340,
        // which becomes 20.
        if (dh > 180.0) {
            dh -= 360.0;
        } else if (dh < -180.0) {
            dh += 360.0;
        }
    }
    double dH = 2.0 * std::sqrt(c1p * c2p) * std::sin(radians(dh / 2.0));
    double lMean = (x.L + y.L) / 2.0, cpMean = (c1p + c2p) / 2.0;
    // If either colour is grey the sum stays unhalved: the grey's hue is 0, so the sum is the
    // other colour's hue.
    double hMean = h1 + h2;
    if (!achromatic) {
        if (std::fabs(h1 - h2) <= 180.0) {
            hMean /= 2.0;
        } else {
            // The hues straddle 0 degrees, so their plain mean would point the opposite way: 350
            // and 20 sum to 370 and give 5, not 185.
            hMean = hMean < 360.0 ? (hMean + 360.0) / 2.0 : (hMean - 360.0) / 2.0;
        }
    }
    // T's four cosines from one cosine and sine of the mean hue, by the
    // multiple-angle formulas.
    double c1h = std::cos(radians(hMean)), s1h = std::sin(radians(hMean));
    double c2h = c1h * c1h - s1h * s1h, s2h = 2.0 * s1h * c1h;
    double c3h = c2h * c1h - s2h * s1h, s3h = s2h * c1h + c2h * s1h;
    double c4h = c2h * c2h - s2h * s2h, s4h = 2.0 * s2h * c2h;
    const double cos30 = 0.86602540378443865, sin30 = 0.5;
    const double cos6 = 0.99452189536827329, sin6 = 0.10452846326765347;
    const double cos63 = 0.45399049973954680, sin63 = 0.89100652418836786;
    // The bracketed sums are cos(h - 30), cos(3h + 6) and cos(4h - 63), expanded so that no
    // further cosine is called.
    double t = 1.0 - 0.17 * (c1h * cos30 + s1h * sin30) + 0.24 * c2h +
               0.32 * (c3h * cos6 - s3h * sin6) - 0.20 * (c4h * cos63 + s4h * sin63);
    double hueOff = (hMean - 275.0) / 25.0;
    // Peaks at 30 degrees for a mean hue of 275 and drops to about 11 at 300, so the chroma-hue
    // cross term matters mainly among blues.
    double dTheta = 30.0 * std::exp(-hueOff * hueOff);
    double cp7 = seventh(cpMean);
    double rc = 2.0 * std::sqrt(cp7 / (cp7 + pow25to7));
    double l50 = (lMean - 50.0) * (lMean - 50.0);
    double sl = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
    double sc = 1.0 + 0.045 * cpMean;
    double sh = 1.0 + 0.015 * cpMean * t;
    double rt = -std::sin(radians(2.0 * dTheta)) * rc;
    double l = dL / sl, c = dC / sc, h = dH / sh;
    // The cross term can be negative, and rounding could then push a sum near 0 below it, making
    // the root NaN.
    return std::sqrt(std::max(0.0, l * l + c * c + h * h + rt * c * h));
}

RgbColor hsvToRgb(double h, double s, double v) {
    h = (h - std::floor(h)) * 6.0;
    // A tiny negative hue can round up to a full turn, giving 6; the limit keeps the table index
    // valid, and f = 1 in the last sector is still red.
    int sector = std::min(int(h), 5);
    double f = h - sector;
    double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
    static const int order[6][3] = {
        {0, 3, 1}, // red to yellow: v, t, p
        {2, 0, 1}, // yellow to green: q, v, p
        {1, 0, 3}, // green to cyan: p, v, t
        {1, 2, 0}, // cyan to blue: p, q, v
        {3, 1, 0}, // blue to magenta: t, p, v
        {0, 1, 2}, // magenta to red: v, p, q
    };
    // The order must match the indices in the table above.
    const double values[4] = {v, p, q, t};
    return RgbColor{values[order[sector][0]], values[order[sector][1]], values[order[sector][2]]};
}

void rgbToHsv(const RgbColor &c, double &h, double &s, double &v) {
    double hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    double range = hi - lo;
    v = hi;
    s = hi > 0.0 ? range / hi : 0.0;
    h = 0.0;
    if (range > 0.0) {
        // Exact comparison works because hi is a copy of one channel; ties go to red, then green.
        if (hi == c.r) {
            h = (c.g - c.b) / range;
        } else if (hi == c.g) {
            h = 2.0 + (c.b - c.r) / range;
        } else {
            h = 4.0 + (c.r - c.g) / range;
        }
        h /= 6.0;
        // Hues between magenta and red come out negative: (1, 0, 1) gives -1/6, which wraps to
        // 5/6.
        if (h < 0.0) {
            h += 1.0;
        }
    }
}

RgbColor hslToRgb(double h, double s, double l) {
    double v = l + s * std::min(l, 1.0 - l);
    // For s = 1 and l = 0.75, v is 1 and the HSV saturation 0.5. Black has v = 0 and would divide
    // by zero without the test.
    return hsvToRgb(h, v > 0.0 ? 2.0 * (1.0 - l / v) : 0.0, v);
}

Lab oklabOfLinear(const RgbColor &c) {
    // std::cbrt accepts zero and negative sums, which cubeRoot does not.
    double l = std::cbrt(0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b);
    double m = std::cbrt(0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b);
    double s = std::cbrt(0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b);
    return Lab{0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
               1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
               0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

RgbColor linearOfOklab(const Lab &o) {
    double l = o.L + 0.3963377774 * o.a + 0.2158037573 * o.b;
    double m = o.L - 0.1055613458 * o.a - 0.0638541728 * o.b;
    double s = o.L - 0.0894841775 * o.a - 1.2914855480 * o.b;
    // Cubing undoes the cube root and keeps the sign, so colours outside the sRGB gamut come back
    // with channels below 0 or above 1.
    l = l * l * l;
    m = m * m * m;
    s = s * s * s;
    return RgbColor{4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
                    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
                    -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

} // namespace gradient
