#include "fit.h"

#include "colour.h"
#include "neldermead.h"

#include <algorithm>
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

// Solves the symmetric 5 x 5 system a x = b for three right-hand sides.
void solve5(double a[5][5], double b[5][3]) {
    for (int c = 0; c < 5; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 5; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) {
                pivot = r;
            }
        }
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (int r = c + 1; r < 5; ++r) {
            double f = a[r][c] / a[c][c];
            for (int k = c; k < 5; ++k) {
                a[r][k] -= f * a[c][k];
            }
            for (int k = 0; k < 3; ++k) {
                b[r][k] -= f * b[c][k];
            }
        }
    }
    for (int c = 4; c >= 0; --c) {
        for (int k = 0; k < 3; ++k) {
            double v = b[c][k];
            for (int j = c + 1; j < 5; ++j) {
                v -= a[c][j] * b[j][k];
            }
            b[c][k] = v / a[c][c];
        }
    }
}

class Fitter {
public:
    Fitter(const std::vector<RgbColor> &source, bool linear)
        : linear_(linear), n_(source.size()), target_(n_), lab_(n_), t_(n_), band_(n_), wPrev_(n_),
          wCur_(n_) {
        for (size_t i = 0; i < n_; ++i) {
            t_[i] = sampleT(int(i), int(n_));
            target_[i] = linear ? decodeSrgb(source[i]) : source[i];
            lab_[i] = labOfSrgb(source[i]);
        }
    }

    Lab labOf(const RgbColor &c) const { return linear_ ? labOfLinear(c) : labOfSrgb(c); }

    // The fit-space colour of the source at t.
    RgbColor targetAt(double t) const {
        size_t i = size_t(std::lround(unit(t) * double(n_ - 1)));
        return target_[i];
    }

    // Least-squares colours for the shape p, and the squared Lab error they
    // leave.
    double shapeError(const double *p, const BlendCurve *curves, NodeSettings &out) {
        out.bands = bandsOf(p, curves);
        double a[5][5] = {}, b[5][3] = {};
        for (size_t i = 0; i < n_; ++i) {
            WeightProbe probe;
            RgbColor w = ruleColor(out.bands, t_[i], probe);
            int j = probe.band;
            band_[i] = j;
            wCur_[i] = w.r;
            wPrev_[i] = w.g;
            const double *y = &target_[i].r;
            double wj[2] = {w.g, w.r};
            for (int u = 0; u < 2; ++u) {
                for (int v = 0; v < 2; ++v) {
                    a[j + u][j + v] += wj[u] * wj[v];
                }
                for (int k = 0; k < 3; ++k) {
                    b[j + u][k] += wj[u] * y[k];
                }
            }
        }
        // A light pull towards the source at each colour's key holds the
        // colours that no sample weighs.
        const double prior[5] = {0.0, out.bands.keys[0], out.bands.keys[1], out.bands.keys[2], 1.0};
        const double ridge = 1e-6 * double(n_);
        for (int c = 0; c < 5; ++c) {
            RgbColor y = targetAt(prior[c]);
            a[c][c] += ridge;
            b[c][0] += ridge * y.r;
            b[c][1] += ridge * y.g;
            b[c][2] += ridge * y.b;
        }
        solve5(a, b);
        for (int c = 0; c < 5; ++c) {
            out.colors[c] = RgbColor{unit(b[c][0]), unit(b[c][1]), unit(b[c][2])};
        }
        double error = 0.0;
        for (size_t i = 0; i < n_; ++i) {
            const RgbColor &p0 = out.colors[band_[i]], &p1 = out.colors[band_[i] + 1];
            RgbColor m{wPrev_[i] * p0.r + wCur_[i] * p1.r, wPrev_[i] * p0.g + wCur_[i] * p1.g,
                       wPrev_[i] * p0.b + wCur_[i] * p1.b};
            error += labDistance2(labOf(m), lab_[i]);
        }
        return error / double(n_);
    }

    double meanDeltaE(const NodeSettings &s) const {
        SettingsSource source{&s};
        double sum = 0.0;
        for (size_t i = 0; i < n_; ++i) {
            sum += deltaE2000(labOf(ruleColor(s.bands, t_[i], source)), lab_[i]);
        }
        return sum / double(n_);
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
        for (int band = 0; band < 4; ++band) {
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
    std::vector<std::vector<double>> starts(const std::vector<double> &hints) const {
        std::vector<std::vector<double>> out;
        auto withKeys = [&](std::vector<double> keys, double ext) {
            keys.resize(3, 1.0);
            std::sort(keys.begin(), keys.end());
            out.push_back({keys[0], keys[1], keys[2], ext, ext, ext, ext});
        };
        if (!hints.empty() && hints.size() <= 3) {
            withKeys(hints, 1.0);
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

private:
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

FitResult fitSamples(const std::vector<RgbColor> &source, bool linear,
                     const std::vector<double> &keyHints) {
    Fitter fitter(source, linear);
    // From each start: curves chosen band by band at the start's shape, a
    // search of the shape, and again.
    BlendCurve curves[4] = {BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR};
    std::vector<double> shape;
    double bestError = HUGE_VAL;
    for (std::vector<double> p : fitter.starts(keyHints)) {
        BlendCurve c[4] = {BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR};
        double e = HUGE_VAL;
        for (int round = 0; round < 2; ++round) {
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
    for (int round = 0; round < 2; ++round) {
        for (int band = 0; band < 4; ++band) {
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
    NodeSettings best;
    fitter.shapeError(shape.data(), curves, best);
    // The polish, on CIEDE2000 itself: keys, widths and colours together.
    std::vector<double> x = shape, step = {0.01, 0.01, 0.01, 0.05, 0.05, 0.05, 0.05};
    for (const RgbColor &c : best.colors) {
        x.insert(x.end(), {c.r, c.g, c.b});
        step.insert(step.end(), {0.02, 0.02, 0.02});
    }
    auto settingsOf = [&](const std::vector<double> &v) {
        NodeSettings s;
        s.bands = bandsOf(v.data(), curves);
        for (int c = 0; c < 5; ++c) {
            s.colors[c] = RgbColor{unit(v[shapeCount + size_t(3 * c)]),
                                   unit(v[shapeCount + size_t(3 * c + 1)]),
                                   unit(v[shapeCount + size_t(3 * c + 2)])};
        }
        return s;
    };
    auto polish = [&](const std::vector<double> &v) { return fitter.meanDeltaE(settingsOf(v)); };
    for (int round = 0; round < 2; ++round) {
        Minimum m = nelderMead(polish, x, step, 1200, 1e-7);
        x = m.x;
        for (double &s : step) {
            s *= 0.3;
        }
    }
    FitResult result;
    result.settings = settingsOf(x);
    result.deltaE = nodeDeltaE(result.settings, source, linear);
    result.error = summarize(result.deltaE);
    return result;
}

FitResult fitGradient(const Gradient &g, int samples, bool linear) {
    std::vector<RgbColor> source = sampleGradient(g, samples);
    std::vector<double> hints;
    for (size_t i = 1; i < g.segments.size(); ++i) {
        double t = g.segments[i].left;
        if (t > 0.0 && t < 1.0) {
            hints.push_back(t);
        }
    }
    FitResult result = fitSamples(source, linear, hints);
    if (result.error.max > 10.0) {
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
        char figure[32];
        auto end = std::to_chars(figure, figure + sizeof figure, result.error.max,
                                 std::chars_format::fixed, 1);
        result.warnings.push_back("the fit's max ΔE is " + std::string(figure, end.ptr) +
                                  ", over 10: " + text);
    }
    return result;
}

} // namespace gradient
