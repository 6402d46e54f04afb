// The band rule and the colour-band node per sample, against a floor that
// only clamps t and writes a colour, and against the bare host calls.
#include "samples.h"

#include "hostsim/host.h"
#include "module/services.h"
#include "ramp/bandrule.h"
#include "ramp/colorband.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

namespace {

struct CurveSet {
    const char *name;
    BlendCurve curves[4];
};

const CurveSet curveSets[] = {
    {"step", {BLEND_STEP, BLEND_STEP, BLEND_STEP, BLEND_STEP}},
    {"linear", {BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR}},
    {"mixed", {BLEND_STEP, BLEND_LINEAR, BLEND_CUBE, BLEND_EASE_OUT}},
};

// Keys that give every band a quarter of the range, and transitions over
// part of each band, so every branch of the rule is taken.
const double benchKeys[3] = {0.25, 0.5, 0.75};
const double benchExt[4] = {0.6, 0.6, 0.6, 0.6};

// Base colour, then bands 0 to 3.
const RgbColor benchColors[5] = {
    {0.0, 0.0, 0.0}, {0.5, 0.25, 0.1}, {0.75, 0.5, 0.2}, {1.0, 0.75, 0.3}, {0.2, 1.0, 0.4},
};

// Colours held in memory, as the colour-band node keeps its settings.
struct StoredColors {
    const RgbColor *colors;
    RgbColor fetchBandColor(int n) const { return colors[n + 1]; }
    RgbColor fetchPreviousColor(int n) const { return colors[n]; }
};

void floorLoop(benchmark::State &state) {
    const std::vector<double> &t = bench::samples();
    for (auto _ : state) {
        for (double v : t) {
            double c = clampUnit(v);
            RgbColor out{c, c, c};
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

void rampColorStored(benchmark::State &state, const CurveSet *set) {
    const std::vector<double> &t = bench::samples();
    StoredColors source{benchColors};
    const double *k = benchKeys;
    const double *e = benchExt;
    const BlendCurve *c = set->curves;
    for (auto _ : state) {
        for (double v : t) {
            RgbColor out = rampColor(v, k[0], k[1], k[2], e[0], e[1], e[2], e[3], c[0], c[1],
                                     c[2], c[3], source);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

// What a sample asks of the node: t through "Input", and which colour inputs
// the rule will query, so the callbacks-only loop can make the same calls.
struct Sample {
    double t;
    int band;
    int blends;
};

struct CountingSource {
    int band = 0;
    int blends = 0;
    RgbColor fetchBandColor(int n) {
        band = n;
        return RgbColor{};
    }
    RgbColor fetchPreviousColor(int) {
        blends = 1;
        return RgbColor{};
    }
};

// One colour-band node on a stand-in host with only "Input" connected,
// recording off. Shared by all threads of a run.
struct BandRig {
    hostsim::Host host;
    hostsim::Node *node = nullptr;
    std::vector<Sample> plan;

    explicit BandRig(const CurveSet &set) {
        hostServices = HostServices{};
        acquireNodeServices(hostServices, host.global());
        host.nodes().setRecording(false);
        node = &host.nodes().createNode(colorBandCreate);
        ColorBandInst *inst = static_cast<ColorBandInst *>(node->instance);
        for (int i = 0; i < 4; ++i) {
            inst->bands.ext[i] = benchExt[i];
            inst->bands.blend[i] = set.curves[i];
        }
        for (int i = 0; i < 3; ++i) {
            inst->bands.keys[i] = benchKeys[i];
        }
        RgbColor *stored[5] = {&inst->colr, &inst->col0, &inst->col1, &inst->col2, &inst->col3};
        for (int i = 0; i < 5; ++i) {
            *stored[i] = benchColors[i];
        }
        host.nodes().connect(*node, "Input",
                             hostsim::InputFunction([](const LWNodalAccess &access) {
                                 return hostsim::Color{access.uv[0], 0.0, 0.0};
                             }));
        for (double t : bench::samples()) {
            CountingSource counts;
            rampColor(t, benchKeys[0], benchKeys[1], benchKeys[2], benchExt[0], benchExt[1],
                      benchExt[2], benchExt[3], set.curves[0], set.curves[1], set.curves[2],
                      set.curves[3], counts);
            plan.push_back(Sample{t, counts.band, counts.blends});
        }
    }
    ~BandRig() {
        colorBandDestroy(node->instance);
        hostServices = HostServices{};
    }
};

std::unique_ptr<BandRig> rig;

// Setup hooks are plain functions: one per curve set.
template <int Set>
void rigUp(const benchmark::State &) {
    rig = std::make_unique<BandRig>(curveSets[Set]);
}
void rigDown(const benchmark::State &) { rig.reset(); }
void (*const rigUps[])(const benchmark::State &) = {rigUp<0>, rigUp<1>, rigUp<2>};
static_assert(sizeof rigUps / sizeof rigUps[0] == sizeof curveSets / sizeof curveSets[0],
              "one setup per curve set");

// The host calls colorBandEvaluate makes for one sample, without the rule:
// the plan in the access says which colour inputs the rule would query.
void callbacksOnlyEvaluate(LWInstance instance, LWNodalAccess *access, NodeOutputID,
                           NodeValue value) {
    const ColorBandInst *inst = static_cast<const ColorBandInst *>(instance);
    const NodeInputFuncs *in = hostServices.nodeInputFuncs;
    RgbColor result{0.0, 0.0, 0.0};
    if (in->check(inst->input)) {
        double t = 0.0;
        in->evaluate(inst->input, access, &t);
        double scratch;
        for (int i = 0; i < 3; ++i) {
            if (in->check(inst->inputs[CB_SLOT_KEY0 + i])) {
                in->evaluate(inst->inputs[CB_SLOT_KEY0 + i], access, &scratch);
            }
        }
        for (int i = 0; i < 4; ++i) {
            if (in->check(inst->inputs[CB_SLOT_EXT0 + i])) {
                in->evaluate(inst->inputs[CB_SLOT_EXT0 + i], access, &scratch);
            }
        }
        in->check(inst->inputs[CB_SLOT_COL0 + access->sx]);
        if (access->sy != 0) {
            in->check(inst->inputs[CB_SLOT_COLR + access->sx]);
        }
        result = RgbColor{t, t, t};
    }
    hostServices.nodeOutputFuncs->setValue(value, &result);
}

using EvaluateFunc = void(LWInstance, LWNodalAccess *, NodeOutputID, NodeValue);

// Each thread walks the whole plan from its own starting point.
void evaluateLoop(benchmark::State &state, EvaluateFunc *evaluate) {
    const std::vector<Sample> &plan = rig->plan;
    hostsim::NodeServices &nodes = rig->host.nodes();
    hostsim::Node &node = *rig->node;
    std::size_t start = plan.size() / std::size_t(state.threads()) * state.thread_index();
    LWNodalAccess access{};
    access.threadNum = state.thread_index();
    for (auto _ : state) {
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const Sample &s = plan[(start + i) & (plan.size() - 1)];
            access.uv[0] = s.t;
            access.sx = s.band;
            access.sy = s.blends;
            hostsim::Color c = nodes.evaluate(node, evaluate, access);
            benchmark::DoNotOptimize(c);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(plan.size()));
}

bool registerColorBandBenchmarks() {
    benchmark::RegisterBenchmark("floor", floorLoop);
    for (const CurveSet &set : curveSets) {
        benchmark::RegisterBenchmark(("rampColor/stored/" + std::string(set.name)).c_str(),
                                     rampColorStored, &set);
    }
    for (std::size_t i = 0; i < sizeof curveSets / sizeof curveSets[0]; ++i) {
        std::string name = curveSets[i].name;
        benchmark::RegisterBenchmark(("evaluate/" + name).c_str(), evaluateLoop,
                                     colorBandEvaluate)
            ->Setup(rigUps[i])
            ->Teardown(rigDown);
        benchmark::RegisterBenchmark(("callbacksOnly/" + name).c_str(), evaluateLoop,
                                     callbacksOnlyEvaluate)
            ->Setup(rigUps[i])
            ->Teardown(rigDown);
    }
    int cores = int(std::thread::hardware_concurrency());
    benchmark::internal::Benchmark *threaded =
        benchmark::RegisterBenchmark("evaluateThreads/mixed", evaluateLoop, colorBandEvaluate)
            ->Setup(rigUps[2])
            ->Teardown(rigDown)
            ->UseRealTime();
    for (int threads : {1, 2, 4, 8}) {
        if (threads < cores) {
            threaded->Threads(threads);
        }
    }
    threaded->Threads(cores > 0 ? cores : 1);
    return true;
}

const bool registered = registerColorBandBenchmarks();

} // namespace
