#include "tools/gradient/fit.h"

#include "tools/gradient/colour.h"
#include "tools/gradient/neldermead.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace gradient {

namespace {

// Hands the band rule a node's colours.
struct SettingsSource {
    const NodeSettings *s;
    RgbColor fetchBandColor(int n) const { return s->colors[n + 1]; }
    RgbColor fetchPreviousColor(int n) const { return s->colors[n]; }
};

// Hands the band rule unit colours, to read the band and the blend weight
// it gives a sample: red is the band colour's weight, green the previous
// one's.
struct WeightProbe {
    int band = 0;
    RgbColor fetchBandColor(int n) {
        band = n;
        return RgbColor{1.0, 0.0, 0.0};
    }
    RgbColor fetchPreviousColor(int) const { return RgbColor{0.0, 1.0, 0.0}; }
};

template <typename Source>
RgbColor ruleColor(const BandSettings &b, double t, Source &source) {
    return rampColor(t, b.keys[0], b.keys[1], b.keys[2], b.ext[0], b.ext[1], b.ext[2], b.ext[3],
                     b.blend[0], b.blend[1], b.blend[2], b.blend[3], source);
}

double unit(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// The fade curves a band may take; step is a fade of width 0.
const BlendCurve fadeCurves[] = {BLEND_LINEAR, BLEND_CUBE, BLEND_EASE_IN, BLEND_EASE_OUT};

// The search's parameters: three keys (sorted when used) and four widths.
const size_t shapeCount = 7;

BandSettings bandsOf(const double *p, const BlendCurve *curves) {
    double k[3] = {unit(p[0]), unit(p[1]), unit(p[2])};
    std::sort(k, k + 3);
    return BandSettings{{k[0], k[1], k[2], 1.0},
                        {unit(p[3]), unit(p[4]), unit(p[5]), unit(p[6])},
                        {curves[0], curves[1], curves[2], curves[3]}};
}

// Bands from used on are collapsed at key 1, where no Input shows them,
// with the last used colour; a gradient that needs fewer bands gets fewer.
void collapse(BandSettings &b, int used) {
    for (int k = used - 1; k < 3; ++k) {
        b.keys[k] = 1.0;
    }
    for (int n = used; n < 4; ++n) {
        b.ext[n] = 1.0;
        b.blend[n] = BLEND_LINEAR;
    }
}

void collapse(NodeSettings &s, int used) {
    collapse(s.bands, used);
    for (int c = used + 1; c < 5; ++c) {
        s.colors[c] = s.colors[used];
    }
}

// A start of the search: a shape and each band's curve.
struct Start {
    std::vector<double> p;
    BlendCurve curves[4] = {BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR};
};

// The normal equations of the five colours are block tridiagonal, as each
// sample weighs two neighbouring colours: 3 x 3 blocks on the diagonal and
// beside it, symmetric and positive definite.
struct BandSystem {
    double diagonal[5][3][3], beside[4][3][3], side[5][3];
};

// The inverse of a 3 x 3 block by its cofactors.
void invert(const double m[3][3], double out[3][3]) {
    out[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    out[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    out[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    out[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    out[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    out[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    out[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    out[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    out[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    double det = m[0][0] * out[0][0] + m[0][1] * out[1][0] + m[0][2] * out[2][0];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r][c] /= det;
        }
    }
}

// Solves the system by block elimination, which a positive definite system
// needs no pivoting for; side becomes the colours.
void solve(BandSystem &s) {
    double inverse[5][3][3];
    invert(s.diagonal[0], inverse[0]);
    for (int j = 1; j < 5; ++j) {
        // m = besideᵀ D⁻¹ of the block before, then D -= m beside, y -= m y.
        double m[3][3] = {};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                for (int k = 0; k < 3; ++k) {
                    m[r][c] += s.beside[j - 1][k][r] * inverse[j - 1][k][c];
                }
            }
        }
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                for (int k = 0; k < 3; ++k) {
                    s.diagonal[j][r][c] -= m[r][k] * s.beside[j - 1][k][c];
                }
            }
            for (int k = 0; k < 3; ++k) {
                s.side[j][r] -= m[r][k] * s.side[j - 1][k];
            }
        }
        invert(s.diagonal[j], inverse[j]);
    }
    for (int j = 4; j >= 0; --j) {
        double y[3] = {s.side[j][0], s.side[j][1], s.side[j][2]};
        if (j < 4) {
            for (int r = 0; r < 3; ++r) {
                for (int k = 0; k < 3; ++k) {
                    y[r] -= s.beside[j][r][k] * s.side[j + 1][k];
                }
            }
        }
        for (int r = 0; r < 3; ++r) {
            s.side[j][r] =
                inverse[j][r][0] * y[0] + inverse[j][r][1] * y[1] + inverse[j][r][2] * y[2];
        }
    }
}

class Fitter {
public:
    // Per sample: the quadratic form Q that CIEDE2000 squared takes near the
    // source's colour, in the fit-space channels, and Q times that colour.
    struct Metric {
        double q[3][3], qy[3];
    };

    Fitter(const std::vector<RgbColor> &source, bool linear)
        : linear_(linear), n_(source.size()), target_(n_), lab_(n_), t_(n_), band_(n_), wPrev_(n_),
          wCur_(n_), metrics_{std::vector<Metric>(n_), std::vector<Metric>(n_)} {
        for (size_t i = 0; i < n_; ++i) {
            t_[i] = sampleT(int(i), int(n_));
            target_[i] = linear ? decodeSrgb(source[i]) : source[i];
            lab_[i] = labOfSrgb(source[i]);
            metrics_[0][i] = localMetric(i);
            metrics_[1][i] = labMetric(i);
            for (int m = 0; m < 2; ++m) {
                for (int r = 0; r < 3; ++r) {
                    ridges_[m] += 1e-6 * metrics_[m][i].q[r][r] / 3.0;
                }
            }
        }
        useMetric(0);
    }

    // The bands the search may use, from 1 to 4.
    void useBands(int used) { used_ = used; }
    int usedBands() const { return used_; }

    // The search's error: 0 by CIEDE2000's form, 1 by squared Lab.
    void useMetric(int m) {
        metric_ = metrics_[m].data();
        ridge_ = ridges_[m];
    }

    Lab labOf(const RgbColor &c) const { return linear_ ? labOfLinear(c) : labOfSrgb(c); }

    // The fit-space colour of the source at t.
    RgbColor targetAt(double t) const {
        size_t i = size_t(std::lround(unit(t) * double(n_ - 1)));
        return target_[i];
    }

    // Least-squares colours for the shape p, and the squared Lab error they
    // leave, taken to first order about the source's colours: the search
    // then computes no cube roots.
    double shapeError(const double *p, const BlendCurve *curves, NodeSettings &out) {
        out.bands = bandsOf(p, curves);
        collapse(out.bands, used_);
        const PreparedBands prepared = prepareBands(out.bands);
        // The normal equations by band: each sample weighs the band's
        // previous colour and its own, so only the blocks of those two
        // colours (previous-previous, previous-own, own-own) gather it.
        double blocks[4][3][3][3] = {}, sides[4][2][3] = {};
        for (size_t i = 0; i < n_; ++i) {
            WeightProbe probe;
            RgbColor w = rampColor(t_[i], prepared, probe);
            int j = probe.band;
            band_[i] = j;
            wCur_[i] = w.r;
            wPrev_[i] = w.g;
            const Metric &m = metric_[i];
            const double wp = w.g, wc = w.r;
            double(*block)[3][3] = blocks[j];
            if (wp != 0.0) {
                const double pp = wp * wp, pc = wp * wc;
                for (int r = 0; r < 3; ++r) {
                    for (int c = 0; c < 3; ++c) {
                        block[0][r][c] += pp * m.q[r][c];
                        block[1][r][c] += pc * m.q[r][c];
                    }
                    sides[j][0][r] += wp * m.qy[r];
                }
            }
            const double cc = wc * wc;
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    block[2][r][c] += cc * m.q[r][c];
                }
                sides[j][1][r] += wc * m.qy[r];
            }
        }
        BandSystem system = {};
        for (int j = 0; j < 4; ++j) {
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) {
                    system.diagonal[j][r][c] += blocks[j][0][r][c];
                    system.beside[j][r][c] = blocks[j][1][r][c];
                    system.diagonal[j + 1][r][c] += blocks[j][2][r][c];
                }
                system.side[j][r] += sides[j][0][r];
                system.side[j + 1][r] += sides[j][1][r];
            }
        }
        // A light pull towards the source at each colour's key holds the
        // colours that no sample weighs.
        const double prior[5] = {0.0, out.bands.keys[0], out.bands.keys[1], out.bands.keys[2], 1.0};
        for (int c = 0; c < 5; ++c) {
            RgbColor y = targetAt(prior[c]);
            for (int r = 0; r < 3; ++r) {
                system.diagonal[c][r][r] += ridge_;
                system.side[c][r] += ridge_ * (&y.r)[r];
            }
        }
        solve(system);
        for (int c = 0; c < 5; ++c) {
            out.colors[c] =
                RgbColor{unit(system.side[c][0]), unit(system.side[c][1]), unit(system.side[c][2])};
        }
        double error = 0.0;
        for (size_t i = 0; i < n_; ++i) {
            const RgbColor &p0 = out.colors[band_[i]], &p1 = out.colors[band_[i] + 1];
            RgbColor m{wPrev_[i] * p0.r + wCur_[i] * p1.r, wPrev_[i] * p0.g + wCur_[i] * p1.g,
                       wPrev_[i] * p0.b + wCur_[i] * p1.b};
            const double d[3] = {m.r - target_[i].r, m.g - target_[i].g, m.b - target_[i].b};
            const Metric &q = metric_[i];
            for (int r = 0; r < 3; ++r) {
                error += d[r] * (q.q[r][0] * d[0] + q.q[r][1] * d[1] + q.q[r][2] * d[2]);
            }
        }
        return error / double(n_);
    }

    // Where a band holds its colour, its Lab is taken once: the rule's own
    // blend of the weights the probe reads gives the same colour elsewhere.
    double meanDeltaE(const NodeSettings &s) const {
        const PreparedBands prepared = prepareBands(s.bands);
        Lab held[5];
        for (int c = 0; c < 5; ++c) {
            held[c] = labOf(s.colors[c]);
        }
        double sum = 0.0;
        for (size_t i = 0; i < n_; ++i) {
            WeightProbe probe;
            RgbColor w = rampColor(t_[i], prepared, probe);
            if (w.g == 0.0 && w.r == 1.0) {
                sum += deltaE2000(held[probe.band + 1], lab_[i]);
                continue;
            }
            const RgbColor &p = s.colors[probe.band], &c = s.colors[probe.band + 1];
            RgbColor blend{p.r * w.g + c.r * w.r, p.g * w.g + c.g * w.r, p.b * w.g + c.b * w.r};
            sum += deltaE2000(labOf(blend), lab_[i]);
        }
        return sum / double(n_);
    }

    // The ends are what an artist checks first: ΔE at Input 0 and 1 above
    // 0.8 costs far more than the mean gains.
    double endsPenalty(const NodeSettings &s) const {
        double cost = 0.0;
        for (size_t i : {size_t(0), n_ - 1}) {
            RgbColor c = nodeColor(s, t_[i]);
            cost += std::max(0.0, deltaE2000(labOf(c), lab_[i]) - 0.8);
        }
        return 4.0 * cost;
    }

    // Nelder-Mead over the shape with fixed curves, from p; p becomes the
    // best point.
    double searchShape(std::vector<double> &p, const BlendCurve *curves, int evaluations) {
        NodeSettings scratch;
        Minimum m = nelderMead(
            [&](const std::vector<double> &x) { return shapeError(x.data(), curves, scratch); }, p,
            {0.04, 0.04, 0.04, 0.15, 0.15, 0.15, 0.15}, evaluations, 1e-9);
        p = m.x;
        return m.value;
    }

    // The curve of each band that leaves the least error at shape p, the
    // other bands' curves held.
    void chooseCurves(const double *p, BlendCurve *curves) {
        NodeSettings scratch;
        for (int band = 0; band < used_; ++band) {
            BlendCurve best = curves[band];
            double bestError = shapeError(p, curves, scratch);
            for (BlendCurve c : fadeCurves) {
                curves[band] = c;
                double e = shapeError(p, curves, scratch);
                if (e < bestError) {
                    bestError = e;
                    best = c;
                }
            }
            curves[band] = best;
        }
    }

    // Key starts: where the source changes course (hints), a polyline's
    // best corners, the biggest jumps, and even spacing.
    std::vector<Start> starts(const std::vector<double> &hints) {
        std::vector<Start> out = {bandRuns()};
        auto withKeys = [&](std::vector<double> keys, double ext) {
            keys.resize(3, 1.0);
            std::sort(keys.begin(), keys.end());
            out.push_back(Start{{keys[0], keys[1], keys[2], ext, ext, ext, ext}});
        };
        if (!hints.empty() && hints.size() <= 3) {
            withKeys(hints, 1.0);
        }
        // Of a dozen boundaries or fewer, the three that leave the least
        // error as keys.
        if (hints.size() > 3 && hints.size() <= 12) {
            NodeSettings scratch;
            Start chosen;
            double least = HUGE_VAL;
            for (size_t a = 0; a < hints.size(); ++a) {
                for (size_t b = a + 1; b < hints.size(); ++b) {
                    for (size_t c = b + 1; c < hints.size(); ++c) {
                        Start s{{hints[a], hints[b], hints[c], 1.0, 1.0, 1.0, 1.0}};
                        double e = shapeError(s.p.data(), s.curves, scratch);
                        if (e < least) {
                            least = e;
                            chosen = s;
                        }
                    }
                }
            }
            out.push_back(chosen);
        }
        withKeys(polylineCorners(), 1.0);
        std::vector<double> jumps = biggestJumps();
        if (!jumps.empty()) {
            withKeys(jumps, 0.02);
        }
        std::vector<double> holds = holdEnds();
        if (!holds.empty()) {
            std::vector<double> keys = holds;
            for (double k : jumps) {
                keys.push_back(k);
            }
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
            keys.resize(std::min<size_t>(keys.size(), 3));
            withKeys(keys, 0.5);
        }
        withKeys({0.25, 0.5, 0.75}, 1.0);
        // A few seeded random starts.
        uint32_t state = 12345;
        auto next = [&state]() {
            state = state * 1664525u + 1013904223u;
            return double(state >> 8) / 16777216.0;
        };
        for (int i = 0; i < 3; ++i) {
            withKeys({next(), next(), next()}, 0.3 + 0.7 * next());
        }
        return out;
    }

    size_t size() const { return n_; }

    // Q at sample i for squared Lab: JᵀJ of Lab's change with each channel.
    Metric labMetric(size_t i) const {
        double jac[3][3];
        for (int c = 0; c < 3; ++c) {
            RgbColor up = target_[i], down = target_[i];
            double &u = (&up.r)[c], &d = (&down.r)[c];
            u = std::min(1.0, u + 1e-4);
            d = std::max(0.0, d - 1e-4);
            Lab hi = labOf(up), lo = labOf(down);
            jac[0][c] = (hi.L - lo.L) / (u - d);
            jac[1][c] = (hi.a - lo.a) / (u - d);
            jac[2][c] = (hi.b - lo.b) / (u - d);
        }
        Metric m{};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                for (int k = 0; k < 3; ++k) {
                    m.q[r][c] += jac[k][r] * jac[k][c];
                }
            }
        }
        withProduct(m, i);
        return m;
    }

    // Q at sample i from ΔE2000 squared along each channel and each pair's
    // diagonal, a short step into 0..1 (down where a channel is full).
    // ΔE2000 weighs lightness, chroma and hue apart where Lab does not, so
    // the search's error follows the polish's far better than squared Lab.
    Metric localMetric(size_t i) const {
        const double h = 1e-3;
        double sign[3];
        for (int c = 0; c < 3; ++c) {
            sign[c] = (&target_[i].r)[c] + h <= 1.0 ? 1.0 : -1.0;
        }
        auto squared = [&](int c0, int c1) {
            RgbColor to = target_[i];
            for (int c : {c0, c1}) {
                if (c >= 0) {
                    (&to.r)[c] += sign[c] * h;
                }
            }
            double e = deltaE2000(labOf(to), lab_[i]);
            return e * e / (h * h);
        };
        Metric m{};
        for (int c = 0; c < 3; ++c) {
            m.q[c][c] = squared(c, -1);
        }
        for (int a = 0; a < 3; ++a) {
            for (int b = a + 1; b < 3; ++b) {
                m.q[a][b] = m.q[b][a] =
                    sign[a] * sign[b] * (squared(a, b) - m.q[a][a] - m.q[b][b]) / 2.0;
            }
        }
        withProduct(m, i);
        return m;
    }

    // Fills in Q times the source's colour at sample i.
    void withProduct(Metric &m, size_t i) const {
        const double *y = &target_[i].r;
        for (int r = 0; r < 3; ++r) {
            m.qy[r] = 0.0;
            for (int c = 0; c < 3; ++c) {
                m.qy[r] += m.q[r][c] * y[c];
            }
        }
    }

private:
    struct Fade {
        double cost, ext;
        BlendCurve curve;
    };

    // The fade that follows the source best over the band from sample i0
    // to sample i1, fading from the source's colour at i0 to the one at i1:
    // its width and curve, and the squared error over every stride-th
    // sample. Widths are tried on a grid of extSteps, then refined by
    // golden section when refine is set.
    Fade bandFade(size_t i0, size_t i1, size_t stride, int extSteps, bool refine) const {
        const RgbColor &c0 = target_[i0], &c1 = target_[i1];
        double lower = t_[i0], width = t_[i1] - lower;
        auto cost = [&](BlendCurve curve, double ext) {
            const CurveShape &shape = curveShapes[curve];
            double sum = 0.0;
            for (size_t i = i0 + stride; i < i1; i += stride) {
                const RgbColor &y = target_[i];
                double x = std::min(1.0, (t_[i] - lower) / (ext * width));
                double d = curve == BLEND_STEP ? 1.0 : curveWeight(shape, x);
                double dr = c0.r + (c1.r - c0.r) * d - y.r;
                double dg = c0.g + (c1.g - c0.g) * d - y.g;
                double db = c0.b + (c1.b - c0.b) * d - y.b;
                sum += dr * dr + dg * dg + db * db;
            }
            return sum;
        };
        Fade best{cost(BLEND_STEP, 1.0), 1.0, BLEND_STEP};
        if (i1 <= i0 + 1) {
            return best;
        }
        for (BlendCurve curve : fadeCurves) {
            Fade own{HUGE_VAL, 1.0, curve};
            for (int e = 1; e <= extSteps; ++e) {
                double ext = double(e) / double(extSteps), c = cost(curve, ext);
                if (c < own.cost) {
                    own = Fade{c, ext, curve};
                }
            }
            if (refine) {
                const double golden = 0.6180339887498949;
                double step = 1.0 / double(extSteps);
                double lo = std::max(1e-4, own.ext - step), hi = std::min(1.0, own.ext + step);
                double x1 = hi - golden * (hi - lo), x2 = lo + golden * (hi - lo);
                double f1 = cost(curve, x1), f2 = cost(curve, x2);
                for (int k = 0; k < 14; ++k) {
                    if (f1 < f2) {
                        hi = x2, x2 = x1, f2 = f1;
                        x1 = hi - golden * (hi - lo), f1 = cost(curve, x1);
                    } else {
                        lo = x1, x1 = x2, f1 = f2;
                        x2 = lo + golden * (hi - lo), f2 = cost(curve, x2);
                    }
                }
                if (std::min(f1, f2) < own.cost) {
                    own = f1 < f2 ? Fade{f1, x1, curve} : Fade{f2, x2, curve};
                }
            }
            if (own.cost < best.cost) {
                best = own;
            }
        }
        return best;
    }

    // The four bands that follow the source best, each fading from the
    // source's colour at its lower key to the one at its upper key: keys
    // on a grid of 64 positions by dynamic programming, then each key moved
    // sample by sample while that lowers the error.
    Start bandRuns() const {
        const size_t g = std::min<size_t>(64, n_), stride = std::max<size_t>(1, n_ / 64);
        std::vector<size_t> at(g, 0);
        for (size_t j = 0; j < g; ++j) {
            at[j] = size_t(std::lround(double(j) * double(n_ - 1) / double(g - 1)));
        }
        std::vector<double> cost(g * g, 0.0);
        for (size_t a = 0; a < g; ++a) {
            for (size_t b = a + 1; b < g; ++b) {
                cost[a * g + b] = bandFade(at[a], at[b], stride, 8, false).cost;
            }
        }
        // best[k][j]: bands 0..k over 0 to j; from[k][j] band k's lower key.
        // A band may be empty.
        std::vector<std::vector<double>> best(4, std::vector<double>(g, HUGE_VAL));
        std::vector<std::vector<size_t>> from(4, std::vector<size_t>(g, 0));
        best[0].assign(cost.begin(), cost.begin() + std::ptrdiff_t(g));
        for (size_t k = 1; k < 4; ++k) {
            for (size_t j = 0; j < g; ++j) {
                for (size_t i = 0; i <= j; ++i) {
                    double v = best[k - 1][i] + cost[i * g + j];
                    if (v < best[k][j]) {
                        best[k][j] = v;
                        from[k][j] = i;
                    }
                }
            }
        }
        size_t key[5] = {0, 0, 0, 0, n_ - 1};
        for (size_t k = 3, upper = g - 1; k >= 1; --k) {
            upper = from[k][upper];
            key[k] = at[upper];
        }
        Fade fades[4];
        auto fadesAround = [&](size_t k, size_t at) {
            fades[k - 1] = bandFade(key[k - 1], at, 1, 32, true);
            fades[k] = bandFade(at, key[k + 1], 1, 32, true);
            return fades[k - 1].cost + fades[k].cost;
        };
        for (int pass = 0; pass < 4; ++pass) {
            bool moved = false;
            for (size_t k = 1; k <= 3; ++k) {
                size_t lo = std::max(key[k - 1], key[k] > 8 ? key[k] - 8 : 0);
                size_t hi = std::min(key[k + 1], key[k] + 8), chosen = key[k];
                double least = fadesAround(k, key[k]);
                for (size_t j = lo; j <= hi; ++j) {
                    double c = fadesAround(k, j);
                    if (c < least) {
                        least = c;
                        chosen = j;
                    }
                }
                moved = moved || chosen != key[k];
                key[k] = chosen;
            }
            if (!moved) {
                break;
            }
        }
        Start s;
        s.p.assign(shapeCount, 1.0);
        for (size_t k = 0; k < 4; ++k) {
            Fade f = bandFade(key[k], key[k + 1], 1, 32, true);
            if (k > 0) {
                s.p[k - 1] = t_[key[k]];
            }
            s.p[3 + k] = f.ext;
            s.curves[k] = f.curve;
        }
        return s;
    }

    // Three inner corners of the four-piece polyline that follows the
    // source best, on a grid of 64 positions (dynamic programming).
    std::vector<double> polylineCorners() const {
        const int g = int(std::min<size_t>(64, n_));
        std::vector<size_t> at(static_cast<size_t>(g), 0);
        for (int j = 0; j < g; ++j) {
            at[size_t(j)] = size_t(std::lround(double(j) * double(n_ - 1) / double(g - 1)));
        }
        std::vector<double> cost(size_t(g) * size_t(g), 0.0);
        for (int a = 0; a < g; ++a) {
            for (int b = a + 1; b < g; ++b) {
                size_t i0 = at[size_t(a)], i1 = at[size_t(b)];
                const RgbColor &c0 = target_[i0], &c1 = target_[i1];
                double sum = 0.0;
                for (size_t i = i0 + 1; i < i1; ++i) {
                    double f = double(i - i0) / double(i1 - i0);
                    double dr = c0.r + (c1.r - c0.r) * f - target_[i].r;
                    double dg = c0.g + (c1.g - c0.g) * f - target_[i].g;
                    double db = c0.b + (c1.b - c0.b) * f - target_[i].b;
                    sum += dr * dr + dg * dg + db * db;
                }
                cost[size_t(a) * size_t(g) + size_t(b)] = sum;
            }
        }
        // best[k][j]: pieces k + 1 from 0 to j; from[k][j] the corner before.
        std::vector<std::vector<double>> best(4, std::vector<double>(size_t(g), HUGE_VAL));
        std::vector<std::vector<int>> from(4, std::vector<int>(size_t(g), 0));
        for (int j = 1; j < g; ++j) {
            best[0][size_t(j)] = cost[size_t(j)];
        }
        for (size_t k = 1; k < 4; ++k) {
            for (int j = 1; j < g; ++j) {
                for (int i = 1; i < j; ++i) {
                    double v = best[k - 1][size_t(i)] + cost[size_t(i) * size_t(g) + size_t(j)];
                    if (v < best[k][size_t(j)]) {
                        best[k][size_t(j)] = v;
                        from[k][size_t(j)] = i;
                    }
                }
            }
        }
        std::vector<double> keys;
        int j = g - 1;
        for (size_t k = 3; k >= 1; --k) {
            j = from[k][size_t(j)];
            keys.push_back(t_[at[size_t(j)]]);
        }
        return keys;
    }

    // Up to three places where neighbouring samples differ by more than
    // ΔE 5, the biggest first, apart from each other.
    std::vector<double> biggestJumps() const {
        std::vector<std::pair<double, size_t>> steps;
        for (size_t i = 0; i + 1 < n_; ++i) {
            double d = deltaE2000(lab_[i], lab_[i + 1]);
            if (d > 5.0) {
                steps.push_back({d, i});
            }
        }
        std::stable_sort(steps.begin(), steps.end(),
                         [](const auto &a, const auto &b) { return a.first > b.first; });
        std::vector<double> keys;
        std::vector<size_t> taken;
        for (const auto &s : steps) {
            bool near = false;
            for (size_t i : taken) {
                near = near || (s.second > i ? s.second - i : i - s.second) < 3;
            }
            if (!near && keys.size() < 3) {
                taken.push_back(s.second);
                keys.push_back((t_[s.second] + t_[s.second + 1]) / 2.0);
            }
        }
        return keys;
    }

    // Where runs of unchanging colour end and the colour moves on: the
    // keys of bands whose fade ends before the band does.
    std::vector<double> holdEnds() const {
        std::vector<double> ends;
        size_t run = 0;
        for (size_t i = 0; i + 1 < n_; ++i) {
            bool still = deltaE2000(lab_[i], lab_[i + 1]) < 0.02;
            if (!still && run >= 3 && ends.size() < 3) {
                ends.push_back(t_[i]);
            }
            run = still ? run + 1 : 0;
        }
        return ends;
    }

    bool linear_;
    size_t n_;
    std::vector<RgbColor> target_;
    std::vector<Lab> lab_;
    std::vector<double> t_;
    std::vector<int> band_;
    std::vector<double> wPrev_, wCur_;
    std::vector<Metric> metrics_[2];
    double ridges_[2] = {0.0, 0.0};
    const Metric *metric_ = nullptr;
    double ridge_ = 0.0;
    int used_ = 4;
};

// Accumulated hue turn, in degrees, over the samples with some colour.
double hueTravel(const std::vector<RgbColor> &source) {
    const double pi = 3.14159265358979323846;
    double travel = 0.0, last = 0.0;
    bool have = false;
    for (const RgbColor &c : source) {
        Lab lab = labOfSrgb(c);
        if (std::hypot(lab.a, lab.b) < 15.0) {
            have = false;
            continue;
        }
        double h = std::atan2(lab.b, lab.a) * 180.0 / pi;
        if (have) {
            double d = std::fabs(h - last);
            travel += std::min(d, 360.0 - d);
        }
        last = h;
        have = true;
    }
    return travel;
}

// v as a scene's float field keeps it, read back from the float's shortest
// text; a value within a millionth of 0 or 1 is that end, as a person
// would type it.
double asStored(double v) {
    if (std::fabs(v) < 1e-6 || std::fabs(v - 1.0) < 1e-6) {
        return std::round(v);
    }
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, float(v)).ptr;
    double out = v;
    std::from_chars(text, end, out);
    return out;
}

} // namespace

RgbColor nodeColor(const NodeSettings &s, double t) {
    SettingsSource source{&s};
    return ruleColor(s.bands, t, source);
}

std::vector<double> nodeDeltaE(const NodeSettings &s, const std::vector<RgbColor> &source,
                               bool linear) {
    std::vector<double> out(source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        RgbColor c = nodeColor(s, sampleT(int(i), int(source.size())));
        out[i] = deltaE2000(linear ? labOfLinear(c) : labOfSrgb(c), labOfSrgb(source[i]));
    }
    return out;
}

ErrorSummary summarize(const std::vector<double> &deltaE) {
    if (deltaE.empty()) {
        return ErrorSummary{0.0, 0.0, 0.0};
    }
    std::vector<double> sorted = deltaE;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0.0;
    for (double d : sorted) {
        sum += d;
    }
    size_t p95 = size_t(std::ceil(0.95 * double(sorted.size()))) - 1;
    return ErrorSummary{sum / double(sorted.size()), sorted.back(), sorted[p95]};
}

namespace {

// A shape with its curves and least-squares colours.
struct Shaped {
    std::vector<double> shape;
    BlendCurve curves[4];
    NodeSettings settings;
};

// The search under the fitter's current error: from each start, curves
// chosen band by band at the start's shape, a search of the shape, and
// again; then, from the best, each band's other curves.
Shaped searchShapes(Fitter &fitter, const std::vector<Start> &starts, int rounds) {
    Shaped out{{}, {BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR}, {}};
    BlendCurve *curves = out.curves;
    std::vector<double> &shape = out.shape;
    double bestError = HUGE_VAL;
    for (Start start : starts) {
        std::vector<double> &p = start.p;
        BlendCurve *c = start.curves;
        double e = HUGE_VAL;
        for (int round = 0; round < rounds; ++round) {
            fitter.chooseCurves(p.data(), c);
            e = fitter.searchShape(p, c, 250);
        }
        if (e < bestError) {
            bestError = e;
            shape = p;
            std::copy(c, c + 4, curves);
        }
    }
    // Each band's other curves, each tried with a short search of the shape.
    for (int round = 0; round < rounds; ++round) {
        for (int band = 0; band < fitter.usedBands(); ++band) {
            BlendCurve chosen = curves[band];
            std::vector<double> bestShape = shape;
            for (BlendCurve c : fadeCurves) {
                if (c == chosen) {
                    continue;
                }
                curves[band] = c;
                std::vector<double> p = shape;
                double e = fitter.searchShape(p, curves, 100);
                if (e < bestError * (1.0 - 1e-9)) {
                    bestError = e;
                    chosen = c;
                    bestShape = p;
                }
            }
            curves[band] = chosen;
            shape = bestShape;
        }
    }
    fitter.searchShape(shape, curves, 500);
    fitter.shapeError(shape.data(), curves, out.settings);
    return out;
}

NodeSettings settingsOf(const std::vector<double> &v, const BlendCurve *curves, int used) {
    NodeSettings s;
    s.bands = bandsOf(v.data(), curves);
    for (int c = 0; c < 5; ++c) {
        s.colors[c] =
            RgbColor{unit(v[shapeCount + size_t(3 * c)]), unit(v[shapeCount + size_t(3 * c + 1)]),
                     unit(v[shapeCount + size_t(3 * c + 2)])};
    }
    collapse(s, used);
    return s;
}

// The polish, on CIEDE2000 itself: keys, widths and colours together, from
// a shape and its least-squares colours.
Minimum polish(const Fitter &fitter, const Shaped &from, const std::vector<double> &x,
               double stepScale, int evaluations) {
    std::vector<double> step = {0.01, 0.01, 0.01, 0.05, 0.05, 0.05, 0.05};
    step.resize(x.size(), 0.02);
    for (double &s : step) {
        s *= stepScale;
    }
    return nelderMead(
        [&](const std::vector<double> &v) {
            NodeSettings s = settingsOf(v, from.curves, fitter.usedBands());
            return fitter.meanDeltaE(s) + fitter.endsPenalty(s);
        },
        x, step, evaluations, 1e-7);
}

std::vector<double> polishStart(const Shaped &from) {
    std::vector<double> x = from.shape;
    for (const RgbColor &c : from.settings.colors) {
        x.insert(x.end(), {c.r, c.g, c.b});
    }
    return x;
}

} // namespace

namespace {

// A scene keeps single precision: the fit is what it will hold, as the
// shortest text of each float reads back.
FitResult stored(const std::vector<double> &x, const BlendCurve *curves, int used,
                 const std::vector<RgbColor> &source, bool linear) {
    FitResult result;
    result.settings = settingsOf(x, curves, used);
    for (int k = 0; k < 3; ++k) {
        result.settings.bands.keys[k] = asStored(result.settings.bands.keys[k]);
    }
    for (double &e : result.settings.bands.ext) {
        e = asStored(e);
    }
    for (RgbColor &c : result.settings.colors) {
        c = RgbColor{asStored(c.r), asStored(c.g), asStored(c.b)};
    }
    result.deltaE = nodeDeltaE(result.settings, source, linear);
    result.error = summarize(result.deltaE);
    return result;
}

// Fewer bands are as good when no one could tell: the mean ΔE at most 0.05
// above the four bands', the 95th percentile at most 0.1 and each end at
// most 0.1 above (or both within ΔE 0.5 of the source).
bool asGood(const FitResult &fewer, const FitResult &all) {
    const std::vector<double> &f = fewer.deltaE, &a = all.deltaE;
    bool ends = (f.front() <= 0.5 && f.back() <= 0.5) ||
                (f.front() <= a.front() + 0.1 && f.back() <= a.back() + 0.1);
    return ends && fewer.error.mean <= all.error.mean + 0.05 &&
           fewer.error.p95 <= all.error.p95 + 0.1;
}

// Starts for used bands: even keys, the hints when they are few enough, and
// each choice of used - 1 of the four-band fit's keys with their widths.
std::vector<Start> fewerStarts(int used, const std::vector<double> &hints,
                               const NodeSettings &all) {
    std::vector<Start> out;
    auto withKeys = [&](std::vector<double> keys, const double *ext) {
        keys.resize(3, 1.0);
        std::sort(keys.begin(), keys.end());
        out.push_back(Start{{keys[0], keys[1], keys[2], ext[0], ext[1], ext[2], ext[3]}});
    };
    std::vector<double> even;
    for (int k = 1; k < used; ++k) {
        even.push_back(double(k) / double(used));
    }
    const double whole[4] = {1.0, 1.0, 1.0, 1.0}, half[4] = {0.5, 0.5, 0.5, 0.5};
    withKeys(even, whole);
    withKeys(even, half);
    if (!hints.empty() && int(hints.size()) < used) {
        withKeys(hints, whole);
    }
    // Bits of mask choose the keys kept.
    for (int mask = 0; mask < 8; ++mask) {
        std::vector<double> keys;
        double ext[4] = {all.bands.ext[0], 1.0, 1.0, 1.0};
        for (int k = 0; k < 3; ++k) {
            if (mask & (1 << k)) {
                ext[keys.size() + 1] = all.bands.ext[k + 1];
                keys.push_back(all.bands.keys[k]);
            }
        }
        if (int(keys.size()) == used - 1) {
            withKeys(keys, ext);
        }
    }
    return out;
}

} // namespace

FitResult fitSamples(const std::vector<RgbColor> &source, bool linear,
                     const std::vector<double> &keyHints) {
    Fitter fitter(source, linear);
    // Two searches from the same starts: by CIEDE2000's form, and more
    // briefly by squared Lab, whose basin is at times the better one (a
    // saturated hue sweep). Each is polished, and the better polished on.
    const std::vector<Start> starts = fitter.starts(keyHints);
    Shaped byDeltaE = searchShapes(fitter, starts, 2);
    fitter.useMetric(1);
    Shaped byLab = searchShapes(fitter, starts, 1);
    fitter.useMetric(0);
    Minimum first = polish(fitter, byDeltaE, polishStart(byDeltaE), 1.0, 1200);
    Minimum second = polish(fitter, byLab, polishStart(byLab), 1.0, 1200);
    const Shaped &chosen = second.value < first.value ? byLab : byDeltaE;
    std::vector<double> x =
        polish(fitter, chosen, second.value < first.value ? second.x : first.x, 0.3, 1200).x;
    FitResult all = stored(x, chosen.curves, 4, source, linear);
    // The simplest fit that is as good: one band, then two, then three.
    for (int used = 1; used < 4; ++used) {
        fitter.useBands(used);
        Shaped fewer = searchShapes(fitter, fewerStarts(used, keyHints, all.settings), 1);
        // The polish gains tenths: a search this far off is no match.
        if (fitter.meanDeltaE(fewer.settings) > all.error.mean + 1.0) {
            continue;
        }
        Minimum m = polish(fitter, fewer, polishStart(fewer), 1.0, 1200);
        m = polish(fitter, fewer, m.x, 0.3, 600);
        FitResult result = stored(m.x, fewer.curves, used, source, linear);
        if (asGood(result, all)) {
            return result;
        }
    }
    return all;
}

FitResult fitGradient(const Gradient &g, int samples, bool linear) {
    std::vector<RgbColor> source = sampleGradient(g, samples);
    // No colour from outside reaches the fit other than finite and in 0..1.
    for (RgbColor &c : source) {
        c = RgbColor{clampUnitQuiet(c.r), clampUnitQuiet(c.g), clampUnitQuiet(c.b)};
    }
    std::vector<double> hints = g.stopsAt;
    for (size_t i = 1; i < g.segments.size() && g.stopsAt.empty(); ++i) {
        double t = g.segments[i].left;
        if (t > 0.0 && t < 1.0) {
            hints.push_back(t);
        }
    }
    FitResult result = fitSamples(source, linear, hints);
    // ΔE 2.3 is about the least difference the eye notices.
    const double noticeable = 2.3;
    if (result.error.mean > noticeable || result.error.p95 > noticeable) {
        std::vector<std::string> reasons;
        if (g.stops > 5) {
            reasons.push_back("more than 5 colours");
        }
        bool hsv = false;
        for (const Segment &s : g.segments) {
            hsv = hsv || s.color != SEGMENT_RGB;
        }
        if (hsv || hueTravel(source) > 180.0) {
            reasons.push_back("hue sweep: the node blends in RGB");
        }
        int edges = 0;
        for (size_t i = 0; i + 1 < source.size(); ++i) {
            edges += deltaE2000(labOfSrgb(source[i]), labOfSrgb(source[i + 1])) > 10.0;
        }
        if (edges > 3) {
            reasons.push_back("more hard edges than keys");
        }
        if (reasons.empty()) {
            reasons.push_back("the gradient's shape is more than four bands can follow");
        }
        std::string text;
        for (const std::string &r : reasons) {
            text += (text.empty() ? "" : "; ") + r;
        }
        // The stretch of Input where the difference is seen: the run of
        // samples over the threshold with the most error in it.
        size_t bestFrom = 0, bestTo = 0, from = 0;
        double bestSum = -1.0, sum = 0.0;
        for (size_t i = 0; i < result.deltaE.size(); ++i) {
            if (result.deltaE[i] <= noticeable) {
                sum = 0.0;
                from = i + 1;
                continue;
            }
            sum += result.deltaE[i];
            if (sum > bestSum) {
                bestSum = sum;
                bestFrom = from;
                bestTo = i;
            }
        }
        auto fixed = [](double v, int digits) {
            char figure[32];
            auto end =
                std::to_chars(figure, figure + sizeof figure, v, std::chars_format::fixed, digits);
            return std::string(figure, end.ptr);
        };
        result.warnings.push_back("the fit is visibly off (mean ΔE " + fixed(result.error.mean, 2) +
                                  ", 95th percentile " + fixed(result.error.p95, 2) +
                                  ", over the noticeable 2.3), worst from Input " +
                                  fixed(sampleT(int(bestFrom), samples), 2) + " to " +
                                  fixed(sampleT(int(bestTo), samples), 2) + " (max ΔE " +
                                  fixed(result.error.max, 1) + "): " + text);
    }
    return result;
}

} // namespace gradient
