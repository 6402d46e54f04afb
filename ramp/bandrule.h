// The band rule shared by both nodes: three keys split 0..1 into four bands.
// Band n shows its own colour and fades in from the colour before it (band
// n - 1's, the base colour for band 0) over the share of the band its Ext
// value gives, along its curve.
//
// The rule is three steps, and every form of it below takes the three:
// prepareBands turns the settings into what does not depend on t, once per
// change of them; sampleBand chooses the band of one t among them and its
// weights there; rampColorIn fetches the band's colours and blends them. It
// runs once per shading sample on t that jumps from band to band, so the
// band is picked by its number and by masks, not by branches that would be
// mispredicted.
#ifndef MORVANE_RAMP_BANDRULE_H
#define MORVANE_RAMP_BANDRULE_H

#include "ramp/rgbcolor.h"
#include "ramp/sse2lanes.h"

#include <stdint.h>

// Transition curve of one band. Other non-zero codes blend like linear.
typedef int32_t BlendCurve;
enum : BlendCurve {
    BLEND_STEP = 0,
    BLEND_LINEAR = 1,
    BLEND_CUBE = 2,
    BLEND_EASE_IN = 3,
    BLEND_EASE_OUT = 4,
};

// The band settings both nodes hold: three keys (the fourth is only
// carried), each band's transition width as a fraction of the band, and each
// band's curve.
struct BandSettings {
    double keys[4];
    double ext[4];
    BlendCurve blend[4];
};

// The weight d(x) of the band colour as (f0 * x + f1) * (x * max(x, floor)).
// With x in [0, 1], max(x, 1) is 1 and max(x, 0) is x, so each row reduces,
// operation for operation, to the curve's own formula: x, (3 - 2x) * x²,
// x², x * (2 - x). One table and no branch serve every curve.
struct CurveShape {
    double f0, f1, floor;
};
static const CurveShape curveShapes[5] = {
    {0.0, 1.0, 1.0},  // step: blended only at x = 1, like linear
    {0.0, 1.0, 1.0},  // linear
    {-2.0, 3.0, 0.0}, // cube
    {0.0, 1.0, 0.0},  // ease in
    {-1.0, 2.0, 1.0}, // ease out
};

// The curve code as a row of curveShapes: other non-zero codes blend like
// linear.
MORVANE_HOT_INLINE uint8_t curveRow(BlendCurve curve) {
    return uint8_t(uint32_t(curve) < 5u ? curve : BLEND_LINEAR);
}

// d(x) of a row for a scalar x in [0, 1]; the rule works it out in a lane
// (bandrule_detail::transitionFrom).
MORVANE_HOT_INLINE double curveWeight(const CurveShape &shape, double x) {
    return (shape.f0 * x + shape.f1) * (x * (x > shape.floor ? x : shape.floor));
}

// Limits v to [0, 1]; NaN gives 0.
MORVANE_HOT_INLINE double clampUnit(double v) {
    using namespace sse2;
    return _mm_cvtsd_f64(below(above(_mm_set_sd(v), _mm_setzero_pd()), _mm_set_sd(1.0)));
}

// Limits v to [0, 1] as clampUnit does, without the invalid flag that
// maxsd raises for a NaN: the unordered compare is quiet, and a NaN is
// zeroed before the limits.
MORVANE_HOT_INLINE double clampUnitQuiet(double v) {
    using namespace sse2;
    __m128d x = _mm_set_sd(v);
    x = _mm_andnot_pd(_mm_cmpunord_sd(x, x), x);
    return _mm_cvtsd_f64(below(above(x, _mm_setzero_pd()), _mm_set_sd(1.0)));
}

namespace bandrule_detail {

// The smallest positive double: a transition width raised to it changes no
// other width, and a / max(s, a) then never divides by zero.
const double leastSpan = 4.9406564584124654e-324;

// A sample divides lengths along its band scaled by 2^1000: the quotient of
// two lengths is the same, as scaling by a power of two is exact for every
// length of [0, 1], but a zero-width transition raised to leastSpan is then
// 2^-74 and no operand is subnormal, which would cost the division (and the
// lanes of bands not chosen) many times its usual time.
const double lengthScale = 0x1p1000;
const double scaledLeastSpan = 0x1p-74;

// The transition's width raised to leastSpan.
MORVANE_HOT_INLINE __m128d divisible(__m128d s) {
    return _mm_max_pd(s, _mm_set1_pd(leastSpan));
}

// x = a / s limited to [0, 1], for s from divisible: 0 for a <= 0, exactly
// 1 from a = s on (s = 0 included), the quotient between. The divisor is
// never 0 and the quotient never above 1, so no division-by-zero, invalid or
// overflow flag is raised.
MORVANE_HOT_INLINE __m128d transitionPosition(__m128d a, __m128d s) {
    return _mm_div_pd(_mm_max_pd(a, _mm_setzero_pd()), _mm_max_pd(s, a));
}

} // namespace bandrule_detail

// What a sample needs of one band.
struct BandConstants {
    double width;  // upper - lower, for the rare blend of a non-finite colour
    int32_t curve; // 0 for step, else the row of curveShapes
};

// The band settings in the form a sample uses, prepared once per change of
// them. The band is chosen by comparing t with bounds, the keys each raised
// to the ones before: t is above bounds[i] exactly when it is above keys 0
// to i, so the comparisons nest and the band is their count.
struct alignas(16) PreparedBands {
    double bounds[4]; // k0, max(k0, k1), max(k0, k1, k2) twice
    // Each band's lower edge, for a = t - lower, and its transition's width,
    // divisible(band width * clamped Ext), both scaled by lengthScale. A step
    // band blends only where its source fetches freely (see rampColorIn); its
    // lower edge of -1 and least span make x exactly 1 there, so the blend
    // gives the band colour.
    double lowers[4], spans[4];
    BandConstants bands[4];
    int32_t blends; // 1 when any band blends
};

MORVANE_HOT_INLINE PreparedBands prepareBands(double k0, double k1, double k2, double e0, double e1,
                                              double e2, double e3, BlendCurve c0, BlendCurve c1,
                                              BlendCurve c2, BlendCurve c3) {
    using namespace sse2;
    using namespace bandrule_detail;
    PreparedBands p;
    k0 = clampUnit(k0);
    k1 = clampUnit(k1);
    k2 = clampUnit(k2);
    __m128d b01 = _mm_set_pd(_mm_cvtsd_f64(above(_mm_set_sd(k1), _mm_set_sd(k0))), k0);
    __m128d b2 = above(_mm_set_sd(k2), broadcastHigh(b01));
    _mm_store_pd(p.bounds, b01);
    _mm_store_pd(p.bounds + 2, broadcastLow(b2));
    // Bands 0 and 1 in one pair of lanes, bands 2 and 3 in the other.
    const __m128d lower01 = _mm_set_pd(k0, 0.0), lower23 = _mm_set_pd(k2, k1);
    const __m128d w01 = _mm_sub_pd(_mm_set_pd(k1, k0), lower01);
    const __m128d w23 = _mm_sub_pd(_mm_set_pd(1.0, k2), lower23);
    // The width is scaled after the product, which is rounded as the plain
    // rule rounds it, and raised after scaling, so that no subnormal is
    // multiplied here either.
    const __m128d scale = _mm_set1_pd(lengthScale), least = _mm_set1_pd(scaledLeastSpan);
    const __m128d s01 =
        _mm_max_pd(_mm_mul_pd(_mm_mul_pd(w01, clampLanes(_mm_set_pd(e1, e0))), scale), least);
    const __m128d s23 =
        _mm_max_pd(_mm_mul_pd(_mm_mul_pd(w23, clampLanes(_mm_set_pd(e3, e2))), scale), least);
    // Code 0 is the one code whose row is step's.
    const __m128i step = _mm_cmpeq_epi32(_mm_set_epi32(c3, c2, c1, c0), _mm_setzero_si128());
    const __m128d step01 = _mm_castsi128_pd(_mm_unpacklo_epi32(step, step));
    const __m128d step23 = _mm_castsi128_pd(_mm_unpackhi_epi32(step, step));
    const __m128d stepLower = _mm_set1_pd(-lengthScale), stepSpan = least;
    _mm_store_pd(p.lowers, pick(step01, stepLower, _mm_mul_pd(lower01, scale)));
    _mm_store_pd(p.lowers + 2, pick(step23, stepLower, _mm_mul_pd(lower23, scale)));
    _mm_store_pd(p.spans, pick(step01, stepSpan, s01));
    _mm_store_pd(p.spans + 2, pick(step23, stepSpan, s23));
    _mm_store_sd(&p.bands[0].width, w01);
    _mm_storeh_pd(&p.bands[1].width, w01);
    _mm_store_sd(&p.bands[2].width, w23);
    _mm_storeh_pd(&p.bands[3].width, w23);
    p.bands[0].curve = curveRow(c0);
    p.bands[1].curve = curveRow(c1);
    p.bands[2].curve = curveRow(c2);
    p.bands[3].curve = curveRow(c3);
    p.blends = int32_t(_mm_movemask_ps(_mm_castsi128_ps(step)) != 15);
    return p;
}

MORVANE_HOT_INLINE PreparedBands prepareBands(const BandSettings &b) {
    return prepareBands(b.keys[0], b.keys[1], b.keys[2], b.ext[0], b.ext[1], b.ext[2], b.ext[3],
                        b.blend[0], b.blend[1], b.blend[2], b.blend[3]);
}

namespace bandrule_detail {

// Where t lies in a band's transition, and the band colour's weight there.
struct Transition {
    // t - lower in the low lane; the span in both lanes; both scaled by
    // lengthScale.
    __m128d a, span;
    __m128d keep;   // 1 - d in both lanes
    __m128d weight; // d in both lanes
};

// The weights at x along the span, for the curve's shape.
MORVANE_HOT_INLINE Transition transitionFrom(__m128d a, __m128d span, __m128d x,
                                             const CurveShape &shape) {
    using namespace sse2;
    __m128d d = _mm_mul_sd(_mm_add_sd(_mm_mul_sd(x, _mm_set_sd(shape.f0)), _mm_set_sd(shape.f1)),
                           _mm_mul_sd(x, _mm_max_sd(x, _mm_set_sd(shape.floor))));
    return Transition{a, span, broadcastLow(_mm_sub_sd(_mm_set_sd(1.0), d)), broadcastLow(d)};
}

// Reads a field of prepared settings as it is.
struct PlainRead {
    template <typename T>
    T operator()(const T &field) const {
        return field;
    }
};

} // namespace bandrule_detail

// One sample's band: the band, where t lies in its transition and the
// weights there, and what the rare blend of a non-finite colour needs. The
// weights are worked out before the colours are fetched, so that the
// division runs while the fetches call the host.
struct SampleBand {
    int band;
    bandrule_detail::Transition at;
    double width;
    int32_t curve;
    int32_t blends; // of the settings, not just this band

    // t above the band's lower edge, as the plain rule has it.
    double distance() const { return _mm_cvtsd_f64(at.a) * (1.0 / bandrule_detail::lengthScale); }
};

namespace bandrule_detail {

// What a sample reads of prepared settings: its band and that band's
// constants.
struct BandReading {
    int band;
    int32_t curve;
    int32_t blends;
    double lower, span, width;
};

// The band of t, clamped, reading only the bounds and that band's constants,
// each through read.
template <typename Read>
MORVANE_HOT_INLINE BandReading readBand(double t, const PreparedBands &p, Read read) {
    __m128d tv = _mm_set1_pd(t);
    __m128d past01 = _mm_cmpgt_pd(tv, _mm_set_pd(read(p.bounds[1]), read(p.bounds[0])));
    __m128d past2 = _mm_cmpgt_pd(tv, _mm_set_pd(read(p.bounds[3]), read(p.bounds[2])));
    // The masks give 0, 1 or 3 for the first two bounds, 0 or 3 for the third.
    int n = (_mm_movemask_pd(past01) + _mm_movemask_pd(past2) + 1) >> 1;
    const BandConstants &b = p.bands[n];
    // Any row read, even one of settings read amid a change, is a row.
    return BandReading{
        n, read(b.curve), read(p.blends), read(p.lowers[n]), read(p.spans[n]), read(b.width)};
}

// The band read for t, clamped, with where t lies in its transition and the
// weights there.
MORVANE_HOT_INLINE SampleBand weighBand(double t, const BandReading &r) {
    __m128d span = _mm_set1_pd(r.span);
    __m128d a = _mm_sub_sd(_mm_set_sd(t * lengthScale), _mm_set_sd(r.lower));
    // One division, of the low lane only: an empty high lane would divide 0
    // by 0.
    __m128d x = _mm_div_sd(_mm_max_sd(a, _mm_setzero_pd()), _mm_max_sd(span, a));
    return SampleBand{r.band, transitionFrom(a, span, x, curveShapes[r.curve]), r.width, r.curve,
                      r.blends};
}

} // namespace bandrule_detail

// The band of t (clamped) among prepared settings, reading only the bounds
// and that band's constants, each through read: the nodes read settings
// that another thread publishes with atomic loads.
template <typename Read = bandrule_detail::PlainRead>
MORVANE_HOT_INLINE SampleBand sampleBand(double t, const PreparedBands &p, Read read = Read()) {
    using namespace bandrule_detail;
    t = clampUnitQuiet(t);
    return weighBand(t, readBand(t, p, read));
}

namespace bandrule_detail {

// The transition of one band: prev at the lower edge, color from the span
// on, shaped by the curve in between.
MORVANE_HOT_INLINE sse2::Lanes blendAt(const Transition &at, sse2::Lanes color, sse2::Lanes prev,
                                       double width, int32_t curve) {
    using namespace sse2;
    // With x = 0 at a = 0 and exactly 1 from a = s on, the blend gives the
    // colour that would be picked, up to the sign of a zero, which the final
    // clamp removes. Where the colour weighted 0 is not finite the blend has
    // a NaN instead, and that rare case takes the picks.
    Lanes blended{_mm_add_pd(_mm_mul_pd(prev.rg, at.keep), _mm_mul_pd(color.rg, at.weight)),
                  _mm_add_sd(_mm_mul_sd(prev.b, at.keep), _mm_mul_sd(color.b, at.weight))};
    if (MORVANE_RARELY(anyNan(blended))) {
        if (curve == BLEND_STEP) {
            return color;
        }
        // a <= 0 or w <= 0 in both halves; then a >= s.
        const __m128d zero = _mm_setzero_pd();
        __m128d edge = _mm_cmple_pd(_mm_unpacklo_pd(at.a, _mm_set_sd(width)), zero);
        edge = _mm_or_pd(edge, _mm_shuffle_pd(edge, edge, 1));
        __m128d past = _mm_cmpge_pd(broadcastLow(at.a), at.span);
        return pick(edge, prev, pick(past, color, blended));
    }
    return blended;
}

} // namespace bandrule_detail

// A Source may declare
//   static const bool plainFetches = true;
// when a fetch is a load with no effect. The rule then fetches the previous
// colour for every band and blends step bands too (to their own colour), so
// that no branch depends on the band: with bands of both kinds such a branch
// would be mispredicted on a good share of samples.
template <typename Source, typename = void>
struct PlainFetches {
    static const bool value = false;
};
template <typename Source>
struct PlainFetches<Source, decltype(void(Source::plainFetches))> {
    static const bool value = Source::plainFetches;
};

// The rule for one sample's band. Source provides the colour fetches
//   RgbColor fetchBandColor(int n)      colour of band n
//   RgbColor fetchPreviousColor(int n)  colour band n blends from
// The band colour is fetched once; the previous colour only when the band
// blends, and after the band colour (for plain sources, always). On finite
// inputs no division by zero, invalid operation or overflow is flagged,
// unless the blend of two huge colours overflows, as it does when written
// plainly; a NaN t flags none either.
template <typename Source>
MORVANE_HOT_INLINE RgbColor rampColorIn(const SampleBand &s, Source &source) {
    using namespace sse2;
    using namespace bandrule_detail;
    // Without plain fetches, the one branch left: fetching the previous
    // colour may evaluate a whole upstream network, so it is fetched only for
    // a band that blends.
    if (PlainFetches<Source>::value ? s.blends != 0 : s.curve != BLEND_STEP) {
        Lanes color = lanesOf(source.fetchBandColor(s.band));
        Lanes prev = lanesOf(source.fetchPreviousColor(s.band));
        return colorOf(clampLanes(blendAt(s.at, color, prev, s.width, s.curve)));
    }
    return colorOf(clampLanes(lanesOf(source.fetchBandColor(s.band))));
}

// The rule over prepared settings.
template <typename Source>
MORVANE_HOT_INLINE RgbColor rampColor(double t, const PreparedBands &p, Source &source) {
    return rampColorIn(sampleBand(t, p), source);
}

// The rule over settings as they are, prepared for this one sample.
template <typename Source>
MORVANE_HOT_INLINE RgbColor rampColor(double t, double k0, double k1, double k2, double e0,
                                      double e1, double e2, double e3, BlendCurve c0, BlendCurve c1,
                                      BlendCurve c2, BlendCurve c3, Source &source) {
    return rampColor(t, prepareBands(k0, k1, k2, e0, e1, e2, e3, c0, c1, c2, c3), source);
}

struct BandPosition {
    int band;        // 0..3
    double distance; // of t above the band's lower edge
    double width;    // of the band
};

// The first band whose upper edge t does not exceed; the keys are not
// sorted. t and the keys are clamped as the rule clamps them.
MORVANE_HOT_INLINE BandPosition selectBand(double t, double k0, double k1, double k2) {
    SampleBand s = sampleBand(t, prepareBands(k0, k1, k2, 1.0, 1.0, 1.0, 1.0, BLEND_LINEAR,
                                              BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR));
    return BandPosition{s.band, s.distance(), s.width};
}

// The colour at distance a into a band of width w: prev at the lower edge,
// cur from s = e * w on, shaped by the curve in between (step like linear).
MORVANE_HOT_INLINE RgbColor blendTransition(const RgbColor &cur, const RgbColor &prev, double a,
                                            double w, double e, BlendCurve curve) {
    using namespace sse2;
    using namespace bandrule_detail;
    double s = w * e;
    __m128d av = _mm_set_sd(a), span = _mm_set1_pd(s);
    __m128d x = below(transitionPosition(av, divisible(span)), _mm_set_sd(1.0));
    Transition at = transitionFrom(av, span, x, curveShapes[curveRow(curve)]);
    // A chosen band has a <= w, and the rule clamps its result; here a, w and
    // e are any, and prev or cur come out as they are only from the blend's
    // picks, which a weight that is not a number sends it to.
    if (a <= 0 || w <= 0 || a >= s) {
        at.keep = _mm_castsi128_pd(_mm_set1_epi64x(0x7ff8000000000000));
    }
    return colorOf(blendAt(at, lanesOf(cur), lanesOf(prev), w, BLEND_LINEAR));
}

#endif
