// The SSE2 pieces the band rule is built from. x86-64, the only target,
// always has SSE2.
#ifndef MORVANE_RAMP_SSE2LANES_H
#define MORVANE_RAMP_SSE2LANES_H

#include "ramp/rgbcolor.h"

#if !defined(__SSE2__)
#error "the band rule needs SSE2"
#endif
#include <emmintrin.h>

#if defined(__GNUC__)
#define MORVANE_HOT_INLINE inline __attribute__((always_inline))
#define MORVANE_HOT_LAMBDA __attribute__((always_inline))
#define MORVANE_RARELY(condition) __builtin_expect(!!(condition), 0)
#else
#define MORVANE_HOT_INLINE inline
#define MORVANE_HOT_LAMBDA
#define MORVANE_RARELY(condition) (condition)
#endif

namespace sse2 {

// maxsd and minsd return their second operand unless the first compares
// greater (less): a NaN first operand gives the second.
MORVANE_HOT_INLINE __m128d above(__m128d a, __m128d b) {
    return _mm_max_sd(a, b);
}
MORVANE_HOT_INLINE __m128d below(__m128d a, __m128d b) {
    return _mm_min_sd(a, b);
}

MORVANE_HOT_INLINE __m128d broadcastLow(__m128d v) {
    return _mm_unpacklo_pd(v, v);
}
MORVANE_HOT_INLINE __m128d broadcastHigh(__m128d v) {
    return _mm_unpackhi_pd(v, v);
}

// Each lane limited to [0, 1]; NaN gives 0.
MORVANE_HOT_INLINE __m128d clampLanes(__m128d v) {
    return _mm_min_pd(_mm_max_pd(v, _mm_setzero_pd()), _mm_set1_pd(1.0));
}

// a under the set bits of mask, b under the clear ones.
MORVANE_HOT_INLINE __m128d pick(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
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
MORVANE_HOT_INLINE Lanes pick(__m128d mask, Lanes a, Lanes b) {
    return Lanes{pick(mask, a.rg, b.rg), pick(mask, a.b, b.b)};
}
MORVANE_HOT_INLINE Lanes clampLanes(Lanes l) {
    return Lanes{clampLanes(l.rg), clampLanes(l.b)};
}
// Red against blue, green against the empty high half of blue.
MORVANE_HOT_INLINE bool anyNan(Lanes l) {
    return _mm_movemask_pd(_mm_cmpunord_pd(l.rg, l.b)) != 0;
}

} // namespace sse2

#endif
