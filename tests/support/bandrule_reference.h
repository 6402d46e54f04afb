// The band rule written plainly, one step after another, with branches and
// scalars. The tests hold the branch-free rule in ramp/bandrule.h to it.
#ifndef MORVANE_TESTS_BANDRULE_REFERENCE_H
#define MORVANE_TESTS_BANDRULE_REFERENCE_H

#include "ramp/bandrule.h"

namespace reference {

// The comparison with zero comes first, so a NaN fails it and comes out as 0.
inline double clampUnit(double v) {
    double m = v > 0 ? v : 0;
    return m < 1 ? m : 1;
}

inline RgbColor blendTransition(const RgbColor &cur, const RgbColor &prev, double a, double w,
                                double e, BlendCurve curve) {
    if (a <= 0 || w <= 0) {
        return prev;
    }
    // Multiplying by e shortens the stretch in which the blend happens. With w 0.4, e 0.5 and a
    // 0.1, s is 0.2 and x is 0.5, so d is 0.5 for the cube, 0.25 for ease-in and 0.75 for
    // ease-out. If e is 0, s is 0 and the next test returns cur before the division.
    double s = w * e;
    if (a >= s) {
        return cur;
    }
    double x = a / s;
    x = x < 1 ? x : 1;
    double d = curve == BLEND_CUBE       ? (3 - 2 * x) * (x * x)
               : curve == BLEND_EASE_IN  ? x * x
               : curve == BLEND_EASE_OUT ? x * (2 - x)
                                         : x;
    return RgbColor{prev.r * (1 - d) + cur.r * d, prev.g * (1 - d) + cur.g * d,
                    prev.b * (1 - d) + cur.b * d};
}

template <typename Source>
RgbColor rampColor(double t, double k0, double k1, double k2, double e0, double e1, double e2,
                   double e3, BlendCurve c0, BlendCurve c1, BlendCurve c2, BlendCurve c3,
                   Source &source) {
    t = clampUnit(t), k0 = clampUnit(k0), k1 = clampUnit(k1), k2 = clampUnit(k2);
    e0 = clampUnit(e0), e1 = clampUnit(e1), e2 = clampUnit(e2), e3 = clampUnit(e3);
    int n;
    double lower, upper, e;
    BlendCurve curve;
    // A t equal to a key belongs to the band below it. A key lower than the one before it leaves
    // its band unreachable, so a band picked after the first has a width above zero.
    if (t <= k0) {
        n = 0, lower = 0, upper = k0, e = e0, curve = c0;
    } else if (t <= k1) {
        n = 1, lower = k0, upper = k1, e = e1, curve = c1;
    } else if (t <= k2) {
        n = 2, lower = k1, upper = k2, e = e2, curve = c2;
    } else {
        n = 3, lower = k2, upper = 1, e = e3, curve = c3;
    }
    RgbColor c = source.fetchBandColor(n);
    if (curve != BLEND_STEP) {
        RgbColor prev = source.fetchPreviousColor(n);
        c = reference::blendTransition(c, prev, t - lower, upper - lower, e, curve);
    }
    return RgbColor{clampUnit(c.r), clampUnit(c.g), clampUnit(c.b)};
}

} // namespace reference

#endif
