// The band rule shared by both nodes: three keys split 0..1 into four bands,
// and each band may fade in from the colour before it along a curve.
//
// It runs once per shading sample on inputs that jump from band to band, so
// it computes every candidate and picks one by mask rather than branching:
// the branches would be mispredicted on every other sample. Colours are
// worked on as two SSE2 lanes (red and green, then blue), which x86-64, the
// only target, always has.
#ifndef MORVANE_RAMP_BANDRULE_H
#define MORVANE_RAMP_BANDRULE_H

#include <stdint.h>

#if !defined(__SSE2__)
#error "the band rule needs SSE2"
#endif
#include <emmintrin.h>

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

#if defined(__GNUC__)
#define MORVANE_HOT_INLINE inline __attribute__((always_inline))
#else
#define MORVANE_HOT_INLINE inline
#endif

namespace bandrule_detail {

// maxsd and minsd return their second operand unless the first compares
// greater (less): a NaN first operand gives the second.
MORVANE_HOT_INLINE double above(double a, double b) {
    return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(a), _mm_set_sd(b)));
}
MORVANE_HOT_INLINE double below(double a, double b) {
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(a), _mm_set_sd(b)));
}

// A colour as two lanes: red and green, and blue in the low half.
struct Lanes {
    __m128d rg, b;
};
MORVANE_HOT_INLINE Lanes lanesOf(const RgbColor &c) {
    return Lanes{_mm_loadu_pd(&c.r), _mm_load_sd(&c.b)};
}
MORVANE_HOT_INLINE RgbColor colorOf(Lanes l) {
    RgbColor c;
    _mm_storeu_pd(&c.r, l.rg);
    _mm_store_sd(&c.b, l.b);
    return c;
}
// a under the set bits of mask, b under the clear ones.
MORVANE_HOT_INLINE __m128d pick(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
MORVANE_HOT_INLINE Lanes pick(__m128d mask, Lanes a, Lanes b) {
    return Lanes{pick(mask, a.rg, b.rg), pick(mask, a.b, b.b)};
}

} // namespace bandrule_detail

// Limits v to [0, 1]; NaN gives 0.
MORVANE_HOT_INLINE double clampUnit(double v) {
    return bandrule_detail::below(bandrule_detail::above(v, 0.0), 1.0);
}

struct BandPosition {
    int band;        // 0..3
    double distance; // of t above the band's lower edge
    double width;    // of the band
};

// The first band whose upper edge t does not exceed; the keys are not sorted.
MORVANE_HOT_INLINE BandPosition selectBand(double t, double k0, double k1, double k2) {
    int above0 = t > k0;
    int above1 = above0 & (t > k1);
    int above2 = above1 & (t > k2);
    int band = above0 + above1 + above2;
    const double lower[4] = {0.0, k0, k1, k2};
    const double upper[4] = {k0, k1, k2, 1.0};
    return BandPosition{band, t - lower[band], upper[band] - lower[band]};
}

// Weight of the band colour, d(x), for curve codes 0 to 4 as the factors
// of ((f0 * x + f1) * x + f2) * x. Each reduces, operation for operation, to
// the curve's own formula: x, (3 - 2x) * x * x, x * x and x * (2 - x).
static const double curveFactors[5][3] = {
    {0.0, 0.0, 1.0},  // step: never blended
    {0.0, 0.0, 1.0},  // linear
    {-2.0, 3.0, 0.0}, // cube
    {0.0, 1.0, 0.0},  // ease in
    {0.0, -1.0, 2.0}, // ease out
};

// The colour at distance a into a band of width w: prev at the lower edge,
// cur from e * w on, shaped by the curve in between. prev and cur are picked
// as they are, not blended with weight 0 or 1, which would spoil them when
// the other colour is not finite.
MORVANE_HOT_INLINE RgbColor blendTransition(const RgbColor &cur, const RgbColor &prev, double a,
                                            double w, double e, BlendCurve curve) {
    using namespace bandrule_detail;
    double s = w * e;
    double x = below(a / s, 1.0); // not a number or infinite only where it is not used
    const double *f = curveFactors[uint32_t(curve) < 5u ? curve : BLEND_LINEAR];
    double d = ((f[0] * x + f[1]) * x + f[2]) * x;

    __m128d keep = _mm_set1_pd(1.0 - d), weight = _mm_set1_pd(d);
    Lanes p = lanesOf(prev), c = lanesOf(cur);
    Lanes blended{_mm_add_pd(_mm_mul_pd(p.rg, keep), _mm_mul_pd(c.rg, weight)),
                  _mm_add_sd(_mm_mul_sd(p.b, keep), _mm_mul_sd(c.b, weight))};
    // a <= 0 or w <= 0 in both halves; then a >= s.
    __m128d edge = _mm_cmple_pd(_mm_set_pd(w, a), _mm_setzero_pd());
    edge = _mm_or_pd(edge, _mm_shuffle_pd(edge, edge, 1));
    __m128d past = _mm_cmpge_pd(_mm_set1_pd(a), _mm_set1_pd(s));
    return colorOf(pick(edge, p, pick(past, c, blended)));
}

// The whole rule. Source provides the colour fetches
//   RgbColor fetchBandColor(int n)      colour of band n
//   RgbColor fetchPreviousColor(int n)  colour band n blends from
// The band colour is fetched once; the previous colour only when the band
// blends, and after the band colour.
template <typename Source>
MORVANE_HOT_INLINE RgbColor rampColor(double t, double k0, double k1, double k2, double e0,
                                      double e1, double e2, double e3, BlendCurve c0, BlendCurve c1,
                                      BlendCurve c2, BlendCurve c3, Source &source) {
    using namespace bandrule_detail;
    const double ext[4] = {clampUnit(e0), clampUnit(e1), clampUnit(e2), clampUnit(e3)};
    const BlendCurve curve[4] = {c0, c1, c2, c3};
    BandPosition pos = selectBand(clampUnit(t), clampUnit(k0), clampUnit(k1), clampUnit(k2));
    int n = pos.band;
    RgbColor color = source.fetchBandColor(n);
    // The one branch left: fetching the previous colour may evaluate a whole
    // upstream network, so it is fetched only for a band that blends.
    if (curve[n] != BLEND_STEP) {
        RgbColor prev = source.fetchPreviousColor(n);
        color = blendTransition(color, prev, pos.distance, pos.width, ext[n], curve[n]);
    }
    Lanes l = lanesOf(color);
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    return colorOf(
        Lanes{_mm_min_pd(_mm_max_pd(l.rg, zero), one), _mm_min_sd(_mm_max_sd(l.b, zero), one)});
}

#endif
