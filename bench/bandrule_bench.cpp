// The band rule alone, per sample, on stored colours: the plain rule of the
// tests, the node's own path (the published settings read as evaluate reads
// them, then the rule), and the settings that once had
// a cliff (Ext 0; a new node's keys with a blending curve). A calibration
// row gives the length of a cycle, so that every row reads in cycles too.
#include "bench/samples.h"

#include "ramp/bandrule.h"
#include "ramp/nodecommon.h"
#include "tests/support/bandrule_reference.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

struct Settings {
    const char *name;
    BandSettings bands;
};

const BlendCurve S = BLEND_STEP, L = BLEND_LINEAR;
const Settings settings[] = {
    {"step", {{0.25, 0.5, 0.75, 1.0}, {0.6, 0.6, 0.6, 0.6}, {S, S, S, S}}},
    {"linear", {{0.25, 0.5, 0.75, 1.0}, {0.6, 0.6, 0.6, 0.6}, {L, L, L, L}}},
    {"mixed", {{0.25, 0.5, 0.75, 1.0}, {0.6, 0.6, 0.6, 0.6}, {S, L, BLEND_CUBE, BLEND_EASE_OUT}}},
    {"ext0", {{0.25, 0.5, 0.75, 1.0}, {0.0, 0.0, 0.0, 0.0}, {L, L, L, L}}},
    {"defaults", {{0.35, 0.75, 1.0, 1.0}, {1.0, 1.0, 1.0, 1.0}, {L, L, L, L}}},
};

// Base colour, then bands 0 to 3.
const RgbColor colors[5] = {
    {0.0, 0.0, 0.0}, {0.5, 0.25, 0.1}, {0.75, 0.5, 0.2}, {1.0, 0.75, 0.3}, {0.2, 1.0, 0.4},
};

struct StoredColors {
    static const bool plainFetches = true;
    RgbColor fetchBandColor(int n) const { return colors[n + 1]; }
    RgbColor fetchPreviousColor(int n) const { return colors[n]; }
};

// One cycle a step: each add waits for the one before.
void calibration(benchmark::State &state) {
    const int64_t steps = int64_t(1) << 20;
    uint64_t x = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < steps; i += 8) {
            asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                         "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
                         : "+r"(x));
        }
    }
    benchmark::DoNotOptimize(x);
    state.SetItemsProcessed(int64_t(state.iterations()) * steps);
}

void referenceRule(benchmark::State &state, const Settings *set) {
    const std::vector<double> &t = bench::samples();
    StoredColors source;
    const BandSettings &b = set->bands;
    for (auto _ : state) {
        for (double v : t) {
            RgbColor out = reference::rampColor(v, b.keys[0], b.keys[1], b.keys[2], b.ext[0],
                                                b.ext[1], b.ext[2], b.ext[3], b.blend[0],
                                                b.blend[1], b.blend[2], b.blend[3], source);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

// What evaluate runs when no band input is connected.
void nodePath(benchmark::State &state, const Settings *set) {
    const std::vector<double> &t = bench::samples();
    StoredColors source;
    PublishedBands published{};
    publishBands(published, set->bands);
    for (auto _ : state) {
        for (double v : t) {
            RgbColor out = rampColorIn(readSampleBand(v, published), source);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

void prepared(benchmark::State &state, const Settings *set) {
    const std::vector<double> &t = bench::samples();
    StoredColors source;
    const PreparedBands p = prepareBands(set->bands);
    for (auto _ : state) {
        for (double v : t) {
            RgbColor out = rampColor(v, p, source);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

void perSample(benchmark::State &state, const Settings *set) {
    const std::vector<double> &t = bench::samples();
    StoredColors source;
    const BandSettings &b = set->bands;
    for (auto _ : state) {
        for (double v : t) {
            RgbColor out =
                rampColor(v, b.keys[0], b.keys[1], b.keys[2], b.ext[0], b.ext[1], b.ext[2],
                          b.ext[3], b.blend[0], b.blend[1], b.blend[2], b.blend[3], source);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

bool registerBandRuleBenchmarks() {
    benchmark::RegisterBenchmark("calibration", calibration);
    for (const Settings &set : settings) {
        std::string name = set.name;
        benchmark::RegisterBenchmark(("reference/" + name).c_str(), referenceRule, &set);
        benchmark::RegisterBenchmark(("node/" + name).c_str(), nodePath, &set);
        benchmark::RegisterBenchmark(("rule/prepared/" + name).c_str(), prepared, &set);
        benchmark::RegisterBenchmark(("rule/perSample/" + name).c_str(), perSample, &set);
    }
    return true;
}

const bool registered = registerBandRuleBenchmarks();

} // namespace
