// The band rule shared by both nodes: three keys split 0..1 into four bands,
// and each band may fade in from the colour before it along a curve.
//
// It runs once per shading sample on inputs that jump from band to band, so
// it picks the band's values by mask or by the band's number rather than
// branching: the branches would be mispredicted on every other sample. What
// does not depend on t (the bounds the band is chosen by, each band's edge,
// transition span and curve shape) is prepared once per change of the
// settings (PreparedBands), so a sample costs two comparisons, a division
// (every band's at once, where the settings are prepared) and one blend.
// The picks stay in registers or come from memory written before the sample
// or, within it, by stores as wide as the loads: a wider load would wait on
// stores that the processor cannot forward. Colours are worked on as two
// SSE2 lanes (red and green, then blue), which x86-64, the only target,
// always has.
#ifndef MORVANE_RAMP_BANDRULE_H
#define MORVANE_RAMP_BANDRULE_H

#include "ramp/rgbcolor.h"

#include <stdint.h>

#if !defined(__SSE2__)
#error "the band rule needs SSE2"
#endif
#include <emmintrin.h>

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

#if defined(__GNUC__)
#define MORVANE_HOT_INLINE inline __attribute__((always_inline))
#define MORVANE_HOT_LAMBDA __attribute__((always_inline))
#define MORVANE_RARELY(condition) __builtin_expect(!!(condition), 0)
#else
#define MORVANE_HOT_INLINE inline
#define MORVANE_HOT_LAMBDA
#define MORVANE_RARELY(condition) (condition)
#endif

// The weight d(x) of the band colour as (f0 * x + f1) * (x * max(x, floor)).
// With x in [0, 1], max(x, 1) is 1 and max(x, 0) is x, so each row reduces,
// operation for operation, to the curve's own formula: x, (3 - 2x) * x²,
// x², x * (2 - x). A max takes one cycle where a third factor would take
// two dependent operations.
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

// d(x) of a row for a scalar x in [0, 1]; the rule itself works it out in a
// lane (transitionFrom).
MORVANE_HOT_INLINE double curveWeight(const CurveShape &shape, double x) {
    return (shape.f0 * x + shape.f1) * (x * (x > shape.floor ? x : shape.floor));
}

namespace bandrule_detail {

// maxsd and minsd return their second operand unless the first compares
// greater (less): a NaN first operand gives the second.
MORVANE_HOT_INLINE __m128d above(__m128d a, __m128d b) {
    return _mm_max_sd(a, b);
}
MORVANE_HOT_INLINE __m128d below(__m128d a, __m128d b) {
    return _mm_min_sd(a, b);
}

// A colour as two lanes: red and green, and blue in the low half.
struct Lanes {
    __m128d rg, b;
};
// Built from the three values, so that the compiler keeps a colour in
// registers and never reads a colour it has just stored with one wider load,
// which would wait for the stores to retire.
MORVANE_HOT_INLINE Lanes lanesOf(RgbColor c) {
    return Lanes{_mm_set_pd(c.g, c.r), _mm_set_sd(c.b)};
}
// Stored as the lanes are: a reader of one value loads within one store,
// which the processor forwards, and no shuffle puts the lanes back in order.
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
MORVANE_HOT_INLINE __m128d broadcastLow(__m128d v) {
    return _mm_unpacklo_pd(v, v);
}
MORVANE_HOT_INLINE __m128d broadcastHigh(__m128d v) {
    return _mm_unpackhi_pd(v, v);
}

// Where t lies among the keys, as masks and as flags: past0 when t is above
// k0, past1 when also above k1, past2 when also above k2. Each implies the
// one before, so the band is their sum.
struct BandChoice {
    __m128d past0, past1, past2; // all ones or all zeros in both lanes
    int above0, above1, above2;  // 0 or 1
};

MORVANE_HOT_INLINE BandChoice chooseBand(double t, double k0, double k1, double k2) {
    __m128d tv = _mm_set1_pd(t);
    __m128d over01 = _mm_cmpgt_pd(tv, _mm_set_pd(k1, k0));
    __m128d over2 = _mm_cmpgt_pd(tv, _mm_set1_pd(k2));
    __m128d past0 = broadcastLow(over01);
    __m128d past1 = _mm_and_pd(past0, broadcastHigh(over01));
    int bits = _mm_movemask_pd(over01) | _mm_movemask_pd(over2) << 2;
    int above0 = bits & 1;
    int above1 = above0 & bits >> 1;
    return BandChoice{past0, past1, _mm_and_pd(past1, over2), above0, above1, above1 & bits >> 2};
}

// The value of the chosen band out of one per band. Since the masks nest,
// every difference the choice passes over cancels out; bits pass unchanged.
// Band 2 (past0, past1): v0 ^ (v0 ^ v1) ^ (v1 ^ v2) ^ 0 = v2.
MORVANE_HOT_INLINE __m128d ofBand(const BandChoice &c, __m128d v0, __m128d v1, __m128d v2,
                                  __m128d v3) {
    __m128d up0 = _mm_and_pd(c.past0, _mm_xor_pd(v0, v1));
    __m128d up1 = _mm_and_pd(c.past1, _mm_xor_pd(v1, v2));
    __m128d up2 = _mm_and_pd(c.past2, _mm_xor_pd(v2, v3));
    return _mm_xor_pd(_mm_xor_pd(v0, up0), _mm_xor_pd(up1, up2));
}
MORVANE_HOT_INLINE BlendCurve ofBand(const BandChoice &c, BlendCurve v0, BlendCurve v1,
                                     BlendCurve v2, BlendCurve v3) {
    return v0 ^ ((v0 ^ v1) & -c.above0) ^ ((v1 ^ v2) & -c.above1) ^ ((v2 ^ v3) & -c.above2);
}

// Distance of t into the chosen band in the low lane, the band's width in
// the high lane, both from the band's edges as t - lower and upper - lower.
MORVANE_HOT_INLINE __m128d positionIn(const BandChoice &c, double t, double k0, double k1,
                                      double k2) {
    __m128d edges =
        ofBand(c, _mm_set_pd(k0, 0.0), _mm_set_pd(k1, k0), _mm_set_pd(k2, k1), _mm_set_pd(1.0, k2));
    return _mm_sub_pd(_mm_move_sd(edges, _mm_set_sd(t)), broadcastLow(edges));
}

// prev and cur weighted by the curve at x: prev * (1 - d) + cur * d.
MORVANE_HOT_INLINE Lanes mix(Lanes cur, Lanes prev, double x, BlendCurve curve) {
    double d = curveWeight(curveShapes[curveRow(curve)], x);
    __m128d keep = _mm_set1_pd(1.0 - d), weight = _mm_set1_pd(d);
    return Lanes{_mm_add_pd(_mm_mul_pd(prev.rg, keep), _mm_mul_pd(cur.rg, weight)),
                 _mm_add_sd(_mm_mul_sd(prev.b, keep), _mm_mul_sd(cur.b, weight))};
}

// A transition width raised to the smallest positive double, which changes
// no other width: a / max(s, a) then never divides by zero.
MORVANE_HOT_INLINE __m128d divisible(__m128d s) {
    return _mm_max_pd(s, _mm_set1_pd(4.9406564584124654e-324));
}

// x = a / s limited to [0, 1], for a that is a number and s from
// divisible: 0 for a <= 0, exactly 1 from a = s on (s = 0 included), the
// quotient between. The divisor is never 0 and the quotient never above 1,
// so no lane raises a division-by-zero, invalid or overflow flag, also none
// that the band choice then drops.
MORVANE_HOT_INLINE __m128d transitionPosition(__m128d a, __m128d s) {
    return _mm_div_pd(_mm_max_pd(a, _mm_setzero_pd()), _mm_max_pd(s, a));
}

// Red against blue, green against the empty high half of blue.
MORVANE_HOT_INLINE bool anyNan(Lanes l) {
    return _mm_movemask_pd(_mm_cmpunord_pd(l.rg, l.b)) != 0;
}

// The transition at position (a, w) for the Ext value e in the low lane.
// prev and cur are picked as they are, not blended with weight 0 or 1,
// which would spoil them when the other colour is not finite.
MORVANE_HOT_INLINE Lanes blendLanes(Lanes cur, Lanes prev, __m128d aw, __m128d e,
                                    BlendCurve curve) {
    const __m128d zero = _mm_setzero_pd();
    __m128d s = _mm_mul_sd(broadcastHigh(aw), e);
    // A position that is not a number stays one until the limit to 1 makes
    // it 1.
    __m128d x = below(transitionPosition(aw, divisible(s)), _mm_set_sd(1.0));
    Lanes blended = mix(cur, prev, _mm_cvtsd_f64(x), curve);
    // a <= 0 or w <= 0 in both halves; then a >= s.
    __m128d edge = _mm_cmple_pd(aw, zero);
    edge = _mm_or_pd(edge, _mm_shuffle_pd(edge, edge, 1));
    __m128d past = _mm_cmpge_pd(broadcastLow(aw), broadcastLow(s));
    return pick(edge, prev, pick(past, cur, blended));
}

MORVANE_HOT_INLINE __m128d clampLanes(__m128d v) {
    return _mm_min_pd(_mm_max_pd(v, _mm_setzero_pd()), _mm_set1_pd(1.0));
}

} // namespace bandrule_detail

// Limits v to [0, 1]; NaN gives 0.
MORVANE_HOT_INLINE double clampUnit(double v) {
    using namespace bandrule_detail;
    return _mm_cvtsd_f64(below(above(_mm_set_sd(v), _mm_setzero_pd()), _mm_set_sd(1.0)));
}

struct BandPosition {
    int band;        // 0..3
    double distance; // of t above the band's lower edge
    double width;    // of the band
};

// The first band whose upper edge t does not exceed; the keys are not sorted.
MORVANE_HOT_INLINE BandPosition selectBand(double t, double k0, double k1, double k2) {
    using namespace bandrule_detail;
    BandChoice c = chooseBand(t, k0, k1, k2);
    __m128d aw = positionIn(c, t, k0, k1, k2);
    return BandPosition{c.above0 + c.above1 + c.above2, _mm_cvtsd_f64(aw),
                        _mm_cvtsd_f64(broadcastHigh(aw))};
}

// The colour at distance a into a band of width w: prev at the lower edge,
// cur from e * w on, shaped by the curve in between.
MORVANE_HOT_INLINE RgbColor blendTransition(const RgbColor &cur, const RgbColor &prev, double a,
                                            double w, double e, BlendCurve curve) {
    using namespace bandrule_detail;
    return colorOf(blendLanes(lanesOf(cur), lanesOf(prev), _mm_set_pd(w, a), _mm_set_sd(e), curve));
}

// Limits v to [0, 1] as clampUnit does, without the invalid flag that
// maxsd raises for a NaN: the unordered compare is quiet, and a NaN is
// zeroed before the limits.
MORVANE_HOT_INLINE double clampUnitQuiet(double v) {
    using namespace bandrule_detail;
    __m128d x = _mm_set_sd(v);
    x = _mm_andnot_pd(_mm_cmpunord_sd(x, x), x);
    return _mm_cvtsd_f64(below(above(x, _mm_setzero_pd()), _mm_set_sd(1.0)));
}

// What a sample needs of one band, prepared once per change of the settings.
struct BandConstants {
    double width;  // upper - lower, for the rare blend of a non-finite colour
    int32_t curve; // 0 for step, else the row of curveShapes
};

// The band settings in the form one sample uses. The band is chosen by
// comparing t with bounds, the keys each raised to the ones before: t is
// above bounds[i] exactly when it is above keys 0 to i, so the comparisons
// nest and the band is their count.
struct alignas(16) PreparedBands {
    double bounds[4]; // k0, max(k0, k1), max(k0, k1, k2) twice
    // Each band's lower edge, for t - lower, and its transition's width,
    // divisible(band width * clamped Ext). A step band blends only where its
    // source fetches freely (see rampColorIn); its lower edge of -1 and
    // smallest span make x exactly 1 there, so the blend gives the band
    // colour.
    double lowers[4], spans[4];
    BandConstants bands[4];
    int32_t blends; // 1 when any band blends
};

namespace bandrule_detail {

// Where a clamped t lies in a band's transition, and the band colour's
// weight there.
struct Transition {
    __m128d a, span; // t - lower in the low lane; the span in both lanes
    __m128d keep;    // 1 - d in both lanes
    __m128d weight;  // d in both lanes
};

// The weights at x along the span, for the curve's shape.
MORVANE_HOT_INLINE Transition transitionFrom(__m128d a, __m128d span, __m128d x,
                                             const CurveShape &shape) {
    __m128d d = _mm_mul_sd(_mm_add_sd(_mm_mul_sd(x, _mm_set_sd(shape.f0)), _mm_set_sd(shape.f1)),
                           _mm_mul_sd(x, _mm_max_sd(x, _mm_set_sd(shape.floor))));
    return Transition{a, span, broadcastLow(_mm_sub_sd(_mm_set_sd(1.0), d)), broadcastLow(d)};
}

// The transition of the band whose lower edge and span lowerSpan holds.
MORVANE_HOT_INLINE Transition transitionAt(double t, __m128d lowerSpan, const CurveShape &shape) {
    const __m128d zero = _mm_setzero_pd();
    // x = a / s limited to [0, 1] with one division, of the low lane only
    // (an empty high lane would divide 0 by 0): 0 for a <= 0, exactly 1 from
    // a = s on. The divisor is never 0 and the quotient never above 1, so no
    // flag is raised.
    __m128d a = _mm_sub_sd(_mm_set_sd(t), lowerSpan);
    __m128d span = broadcastHigh(lowerSpan);
    __m128d x = _mm_div_sd(_mm_max_sd(a, zero), _mm_max_sd(span, a));
    return transitionFrom(a, span, x, shape);
}

// The same for band n of four, from t in both lanes: every band's position
// at once, from edges and spans that do not depend on t, so that the
// division need not wait for the band; then band n's, stored and loaded
// back whole, which the processor forwards.
MORVANE_HOT_INLINE Transition transitionAmong(__m128d tv, const double lowers[4],
                                              const double spans[4], int n,
                                              const CurveShape &shape) {
    alignas(16) double a[4], x[4];
    __m128d a01 = _mm_sub_pd(tv, _mm_load_pd(lowers)),
            a23 = _mm_sub_pd(tv, _mm_load_pd(lowers + 2));
    _mm_store_pd(a, a01);
    _mm_store_pd(a + 2, a23);
    _mm_store_pd(x, transitionPosition(a01, _mm_load_pd(spans)));
    _mm_store_pd(x + 2, transitionPosition(a23, _mm_load_pd(spans + 2)));
    return transitionFrom(_mm_set_sd(a[n]), _mm_set1_pd(spans[n]), _mm_set_sd(x[n]), shape);
}

} // namespace bandrule_detail

// One sample's band: the band, where t lies in its transition and the
// weights there, and what the rare blend of a non-finite colour needs. The
// weights are worked out when it is made, before the colours are fetched:
// the division and curve then run while the fetches call the host, rather
// than after them.
struct SampleBand {
    int band;
    bandrule_detail::Transition at;
    double width;
    int32_t curve;
    int32_t blends; // of the settings, not just this band
};

MORVANE_HOT_INLINE PreparedBands prepareBands(double k0, double k1, double k2, double e0, double e1,
                                              double e2, double e3, BlendCurve c0, BlendCurve c1,
                                              BlendCurve c2, BlendCurve c3) {
    using namespace bandrule_detail;
    PreparedBands p;
    k0 = clampUnit(k0);
    k1 = clampUnit(k1);
    k2 = clampUnit(k2);
    __m128d b01 = _mm_set_pd(_mm_cvtsd_f64(above(_mm_set_sd(k1), _mm_set_sd(k0))), k0);
    __m128d b2 = above(_mm_set_sd(k2), broadcastHigh(b01));
    _mm_store_pd(p.bounds, b01);
    _mm_store_pd(p.bounds + 2, broadcastLow(b2));
    const double lower[4] = {0.0, k0, k1, k2}, upper[4] = {k0, k1, k2, 1.0};
    const double ext[4] = {e0, e1, e2, e3};
    const BlendCurve curves[4] = {c0, c1, c2, c3};
    p.blends = 0;
    for (int i = 0; i < 4; ++i) {
        BandConstants &b = p.bands[i];
        b.width = upper[i] - lower[i];
        b.curve = curveRow(curves[i]);
        double span = _mm_cvtsd_f64(
            divisible(_mm_set_sd(b.width * _mm_cvtsd_f64(clampLanes(_mm_set_sd(ext[i]))))));
        bool step = b.curve == BLEND_STEP;
        p.lowers[i] = step ? -1.0 : lower[i];
        p.spans[i] = step ? 4.9406564584124654e-324 : span;
        p.blends |= int32_t(!step);
    }
    return p;
}

MORVANE_HOT_INLINE PreparedBands prepareBands(const BandSettings &b) {
    return prepareBands(b.keys[0], b.keys[1], b.keys[2], b.ext[0], b.ext[1], b.ext[2], b.ext[3],
                        b.blend[0], b.blend[1], b.blend[2], b.blend[3]);
}

// The band of a clamped t among the bounds, from the two comparisons'
// masks: 0, 1 or 3 for the first two, 0 or 3 for the third.
MORVANE_HOT_INLINE int bandOf(__m128d past01, __m128d past2) {
    return (_mm_movemask_pd(past01) + _mm_movemask_pd(past2) + 1) >> 1;
}

namespace bandrule_detail {

// The transition of one band: prev at the lower edge, color from the span
// on, shaped by the curve in between.
MORVANE_HOT_INLINE Lanes blendAt(const Transition &at, Lanes color, Lanes prev, double width,
                                 int32_t curve) {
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
    using namespace bandrule_detail;
    // Without plain fetches, the one branch left: fetching the previous
    // colour may evaluate a whole upstream network, so it is fetched only for
    // a band that blends.
    if (PlainFetches<Source>::value ? s.blends != 0 : s.curve != BLEND_STEP) {
        Lanes color = lanesOf(source.fetchBandColor(s.band));
        Lanes prev = lanesOf(source.fetchPreviousColor(s.band));
        color = blendAt(s.at, color, prev, s.width, s.curve);
        return colorOf(Lanes{clampLanes(color.rg), clampLanes(color.b)});
    }
    Lanes color = lanesOf(source.fetchBandColor(s.band));
    return colorOf(Lanes{clampLanes(color.rg), clampLanes(color.b)});
}

// The whole rule over prepared settings, as rampColorIn. What only a blend
// needs is picked within the branch, so bands that do not blend skip it.
template <typename Source>
MORVANE_HOT_INLINE RgbColor rampColor(double t, const PreparedBands &p, Source &source) {
    using namespace bandrule_detail;
    t = clampUnitQuiet(t);
    __m128d tv = _mm_set1_pd(t);
    __m128d past01 = _mm_cmpgt_pd(tv, _mm_load_pd(p.bounds));
    __m128d past2 = _mm_cmpgt_pd(tv, _mm_load_pd(p.bounds + 2));
    int n = bandOf(past01, past2);
    const BandConstants &b = p.bands[n];
    Lanes color = lanesOf(source.fetchBandColor(n));
    if (PlainFetches<Source>::value ? p.blends != 0 : b.curve != BLEND_STEP) {
        Lanes prev = lanesOf(source.fetchPreviousColor(n));
        Transition at = transitionAmong(tv, p.lowers, p.spans, n, curveShapes[b.curve]);
        color = blendAt(at, color, prev, b.width, b.curve);
    }
    return colorOf(Lanes{clampLanes(color.rg), clampLanes(color.b)});
}

namespace bandrule_detail {

// The band of a clamped t among keys as they are, and the keys clamped.
struct KeyChoice {
    BandChoice c;
    int band;
    double k0, k1, k2;
};

MORVANE_HOT_INLINE KeyChoice chooseAmongKeys(double t, double k0, double k1, double k2) {
    k0 = clampUnit(k0);
    k1 = clampUnit(k1);
    k2 = clampUnit(k2);
    __m128d bound1 = above(_mm_set_sd(k1), _mm_set_sd(k0));
    __m128d bound2 = above(_mm_set_sd(k2), bound1);
    __m128d tv = _mm_set1_pd(t);
    __m128d past01 = _mm_cmpgt_pd(tv, _mm_unpacklo_pd(_mm_set_sd(k0), bound1));
    __m128d past2 = _mm_cmpgt_pd(tv, broadcastLow(bound2));
    int n = bandOf(past01, past2);
    return KeyChoice{{broadcastLow(past01), broadcastHigh(past01), past2, n >= 1, n >= 2, n >= 3},
                     n,
                     k0,
                     k1,
                     k2};
}

// The transition of band k.band, prepared as prepareBands does, and its
// width. Every band's position is worked out at once, from the keys and Ext
// values, which do not depend on t, so that the division need not wait for
// the band choice; then band k.band's is loaded back whole, which the
// processor forwards. A step band, blended only under plain fetches, takes
// x = 1 (its own colour), as its prepared edge and span give.
MORVANE_HOT_INLINE Transition transitionAmongKeys(double t, const KeyChoice &k, double e0,
                                                  double e1, double e2, double e3, int32_t curve,
                                                  double &width) {
    const __m128d lower01 = _mm_set_pd(k.k0, 0.0), lower23 = _mm_set_pd(k.k2, k.k1);
    const __m128d w01 = _mm_sub_pd(_mm_set_pd(k.k1, k.k0), lower01);
    const __m128d w23 = _mm_sub_pd(_mm_set_pd(1.0, k.k2), lower23);
    const __m128d s01 = divisible(_mm_mul_pd(w01, clampLanes(_mm_set_pd(e1, e0))));
    const __m128d s23 = divisible(_mm_mul_pd(w23, clampLanes(_mm_set_pd(e3, e2))));
    const __m128d tv = _mm_set1_pd(t);
    const __m128d a01 = _mm_sub_pd(tv, lower01), a23 = _mm_sub_pd(tv, lower23);
    alignas(16) double a[4], spans[4], widths[4], x[4];
    _mm_store_pd(a, a01);
    _mm_store_pd(a + 2, a23);
    _mm_store_pd(spans, s01);
    _mm_store_pd(spans + 2, s23);
    _mm_store_pd(widths, w01);
    _mm_store_pd(widths + 2, w23);
    _mm_store_pd(x, transitionPosition(a01, s01));
    _mm_store_pd(x + 2, transitionPosition(a23, s23));
    width = widths[k.band];
    const __m128d step = _mm_castsi128_pd(_mm_set1_epi64x(-int64_t(curve == BLEND_STEP)));
    return transitionFrom(_mm_set_sd(a[k.band]), _mm_set1_pd(spans[k.band]),
                          pick(step, _mm_set_sd(1.0), _mm_set_sd(x[k.band])), curveShapes[curve]);
}

} // namespace bandrule_detail

// The band of t over settings as they are, preparing only that band.
MORVANE_HOT_INLINE SampleBand sampleBand(double t, double k0, double k1, double k2, double e0,
                                         double e1, double e2, double e3, BlendCurve c0,
                                         BlendCurve c1, BlendCurve c2, BlendCurve c3) {
    using namespace bandrule_detail;
    t = clampUnitQuiet(t);
    KeyChoice k = chooseAmongKeys(t, k0, k1, k2);
    int32_t curve = curveRow(ofBand(k.c, c0, c1, c2, c3));
    int32_t blends = (curveRow(c0) | curveRow(c1) | curveRow(c2) | curveRow(c3)) != 0;
    // Settings where no band blends need no transition: rampColorIn then
    // blends nothing, whatever its source.
    SampleBand s{k.band, {}, 0.0, curve, blends};
    if (blends != 0) {
        s.at = transitionAmongKeys(t, k, e0, e1, e2, e3, curve, s.width);
    }
    return s;
}

// The rule over settings as they are, prepared for this one sample.
template <typename Source>
MORVANE_HOT_INLINE RgbColor rampColor(double t, double k0, double k1, double k2, double e0,
                                      double e1, double e2, double e3, BlendCurve c0, BlendCurve c1,
                                      BlendCurve c2, BlendCurve c3, Source &source) {
    return rampColorIn(sampleBand(t, k0, k1, k2, e0, e1, e2, e3, c0, c1, c2, c3), source);
}

#endif
