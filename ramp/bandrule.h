// The band rule shared by both nodes: three keys split 0..1 into four bands,
// and each band may fade in from the colour before it along a curve.
#ifndef MORVANE_RAMP_BANDRULE_H
#define MORVANE_RAMP_BANDRULE_H

#include <stdint.h>

// Laid out as the host passes colours: red, green, blue.
struct RgbColor {
    double r, g, b;
};

// Transition curve of one band. Other non-zero codes blend like linear.
typedef int32_t BlendCurve;
enum : BlendCurve {
    BLEND_STEP = 0,
    BLEND_LINEAR = 1,
    BLEND_CUBE = 2,
    BLEND_EASE_IN = 3,
    BLEND_EASE_OUT = 4,
};

// Limits v to [0, 1]; NaN gives 0.
inline double clampUnit(double v) {
    double m = v > 0.0 ? v : 0.0;
    return m < 1.0 ? m : 1.0;
}

struct BandPosition {
    int band;        // 0..3
    double distance; // of t above the band's lower edge
    double width;    // of the band
};

// The first band whose upper edge t does not exceed; the keys are not sorted.
// Written without branches: random t would mispredict them.
inline BandPosition selectBand(double t, double k0, double k1, double k2) {
    int above0 = t > k0;
    int above1 = above0 & (t > k1);
    int above2 = above1 & (t > k2);
    int band = above0 + above1 + above2;
    const double lower[4] = {0.0, k0, k1, k2};
    const double upper[4] = {k0, k1, k2, 1.0};
    return BandPosition{band, t - lower[band], upper[band] - lower[band]};
}

// The colour at distance a into a band of width w: prev at the lower edge,
// cur from e * w on, shaped by the curve in between.
inline RgbColor blendTransition(const RgbColor &cur, const RgbColor &prev, double a, double w,
                                double e, BlendCurve curve) {
    if (a <= 0.0 || w <= 0.0) {
        return prev;
    }
    double s = w * e;
    if (a >= s) {
        return cur;
    }
    double x = a / s;
    x = x < 1.0 ? x : 1.0;
    double d;
    switch (curve) {
    case BLEND_CUBE:
        d = (3.0 - 2.0 * x) * x * x;
        break;
    case BLEND_EASE_IN:
        d = x * x;
        break;
    case BLEND_EASE_OUT:
        d = x * (2.0 - x);
        break;
    default:
        d = x;
        break;
    }
    double keep = 1.0 - d;
    return RgbColor{prev.r * keep + cur.r * d, prev.g * keep + cur.g * d,
                    prev.b * keep + cur.b * d};
}

// The whole rule. Source provides the colour fetches
//   RgbColor fetchBandColor(int n)      colour of band n
//   RgbColor fetchPreviousColor(int n)  colour band n blends from
// The band colour is fetched once; the previous colour only when the band
// blends, and after the band colour.
template <typename Source>
RgbColor rampColor(double t, double k0, double k1, double k2, double e0, double e1, double e2,
                   double e3, BlendCurve c0, BlendCurve c1, BlendCurve c2, BlendCurve c3,
                   Source &source) {
    const double ext[4] = {clampUnit(e0), clampUnit(e1), clampUnit(e2), clampUnit(e3)};
    const BlendCurve curve[4] = {c0, c1, c2, c3};
    BandPosition pos = selectBand(clampUnit(t), clampUnit(k0), clampUnit(k1), clampUnit(k2));
    RgbColor color = source.fetchBandColor(pos.band);
    BlendCurve c = curve[pos.band];
    if (c != BLEND_STEP) {
        RgbColor prev = source.fetchPreviousColor(pos.band);
        color = blendTransition(color, prev, pos.distance, pos.width, ext[pos.band], c);
    }
    return RgbColor{clampUnit(color.r), clampUnit(color.g), clampUnit(color.b)};
}

#endif
