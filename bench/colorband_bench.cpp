// The band rule and the colour-band node per sample, against a floor that
// only clamps t and writes a colour, and against the bare host calls.
#include "bench/samples.h"

#include "hostsim/services/host.h"
#include "module/services/services.h"
#include "ramp/bandrule.h"
#include "ramp/colorband.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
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
    static const bool plainFetches = true;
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
            RgbColor out = rampColor(v, k[0], k[1], k[2], e[0], e[1], e[2], e[3], c[0], c[1], c[2],
                                     c[3], source);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

// The rule over settings prepared once, as evaluate reads them when no band
// input is connected.
void rampColorPrepared(benchmark::State &state, const CurveSet *set) {
    const std::vector<double> &t = bench::samples();
    StoredColors source{benchColors};
    const double *k = benchKeys;
    const double *e = benchExt;
    const BlendCurve *c = set->curves;
    const PreparedBands prepared =
        prepareBands(k[0], k[1], k[2], e[0], e[1], e[2], e[3], c[0], c[1], c[2], c[3]);
    for (auto _ : state) {
        for (double v : t) {
            RgbColor out = rampColor(v, prepared, source);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

// One host call of an evaluation, as the stand-in host logged it.
struct HostCall {
    enum Kind { CHECK, EVALUATE, SET_VALUE } kind;
    NodeInputID input; // for CHECK and EVALUATE
};
using CallScript = std::vector<HostCall>;

// A sample: t through "Input", and the calls evaluate made for it.
struct Sample {
    double t;
    int script;
};

// The scripts of the rig in use.
const std::vector<CallScript> *replayScripts = nullptr;

// The host calls colorBandEvaluate made for the sample, replayed without
// the node: access->sx names the sample's script.
void callbacksOnlyEvaluate(LWInstance, LWNodalAccess *access, NodeOutputID, NodeValue value) {
    int (*const check)(NodeInputID) = hostServices.nodeInputFuncs->check;
    int (*const evaluate)(NodeInputID, LWNodalAccess *, void *) =
        hostServices.nodeInputFuncs->evaluate;
    double scratch[3] = {0.0, 0.0, 0.0};
    const CallScript &script = (*replayScripts)[std::size_t(access->sx)];
    for (const HostCall *call = script.data(), *end = call + script.size(); call != end; ++call) {
        if (call->kind == HostCall::CHECK) {
            check(call->input);
        } else if (call->kind == HostCall::EVALUATE) {
            evaluate(call->input, access, scratch);
        } else {
            hostServices.nodeOutputFuncs->setValue(value, scratch);
        }
    }
}

// What evaluate did for every sample of one curve set: the samples, and
// each different log of host calls once. Logging a million evaluations
// takes a while, so each curve set's is kept for the rigs after it.
struct RecordedPlan {
    std::vector<Sample> plan;
    std::vector<std::vector<std::string>> logs;
};

// One colour-band node on a stand-in host with only "Input" connected,
// recording off. Shared by all threads of a run.
struct BandRig {
    hostsim::Host host;
    hostsim::Node *node = nullptr;
    const RecordedPlan *recorded = nullptr;
    std::vector<CallScript> scripts; // the logs as calls on this node

    explicit BandRig(std::size_t set) {
        hostServices = HostServices{};
        acquireNodeServices(hostServices, host.global());
        node = &host.nodes().createNode(colorBandCreate);
        ColorBandInst *inst = static_cast<ColorBandInst *>(node->instance);
        for (int i = 0; i < 4; ++i) {
            inst->bands.ext[i] = benchExt[i];
            inst->bands.blend[i] = curveSets[set].curves[i];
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
                                 return hostsim::Color{access.oPos[0], 0.0, 0.0};
                             }));
        static RecordedPlan plans[sizeof curveSets / sizeof curveSets[0]];
        if (plans[set].plan.empty()) {
            plans[set] = record();
        }
        recorded = &plans[set];
        for (const std::vector<std::string> &log : recorded->logs) {
            scripts.push_back(scriptOf(log));
        }
        replayScripts = &scripts;
        checkReplay();
        host.nodes().setRecording(false);
    }
    ~BandRig() {
        replayScripts = nullptr;
        colorBandDestroy(node->instance);
        hostServices = HostServices{};
    }

    // Evaluates every sample once with the stand-in host logging its calls.
    RecordedPlan record() {
        hostsim::NodeServices &nodes = host.nodes();
        RecordedPlan recording;
        std::map<std::vector<std::string>, int> known;
        LWNodalAccess access = hostsim::sampleAt(0.0, 0.0);
        for (double t : bench::samples()) {
            nodes.clearCalls();
            access.oPos[0] = t;
            nodes.evaluate(*node, colorBandEvaluate, access);
            auto entry = known.emplace(nodes.calls(), int(recording.logs.size()));
            if (entry.second) {
                recording.logs.push_back(entry.first->first);
            }
            recording.plan.push_back(Sample{t, entry.first->second});
        }
        nodes.clearCalls();
        return recording;
    }

    // Each script replayed makes the very calls it was recorded from.
    void checkReplay() {
        hostsim::NodeServices &nodes = host.nodes();
        LWNodalAccess access = hostsim::sampleAt(0.0, 0.0);
        for (std::size_t i = 0; i < scripts.size(); ++i) {
            nodes.clearCalls();
            access.sx = int(i);
            nodes.evaluate(*node, callbacksOnlyEvaluate, access);
            if (nodes.calls() != recorded->logs[i]) {
                std::fprintf(stderr, "the replay of script %zu makes other host calls\n", i);
                std::abort();
            }
        }
        nodes.clearCalls();
    }

    CallScript scriptOf(const std::vector<std::string> &log) const {
        CallScript script;
        for (const std::string &line : log) {
            if (line == "setValue") {
                script.push_back(HostCall{HostCall::SET_VALUE, nullptr});
                continue;
            }
            std::string::size_type space = line.find(' ');
            std::string call = line.substr(0, space);
            hostsim::Input *input =
                space == std::string::npos ? nullptr : node->input(line.substr(space + 1));
            if (input == nullptr || (call != "check" && call != "evaluate")) {
                std::fprintf(stderr, "cannot replay the host call \"%s\"\n", line.c_str());
                std::abort();
            }
            script.push_back(HostCall{call == "check" ? HostCall::CHECK : HostCall::EVALUATE,
                                      reinterpret_cast<NodeInputID>(input)});
        }
        return script;
    }
};

std::unique_ptr<BandRig> rig;

// Setup hooks are plain functions: one per curve set.
template <int Set>
void rigUp(const benchmark::State &) {
    rig = std::make_unique<BandRig>(Set);
}
void rigDown(const benchmark::State &) {
    rig.reset();
}
void (*const rigUps[])(const benchmark::State &) = {rigUp<0>, rigUp<1>, rigUp<2>};
static_assert(sizeof rigUps / sizeof rigUps[0] == sizeof curveSets / sizeof curveSets[0],
              "one setup per curve set");

using EvaluateFunc = void(LWInstance, LWNodalAccess *, NodeOutputID, NodeValue);

// Each thread walks the whole plan from its own starting point, on one
// record of its own, as a renderer keeps one per thread.
void evaluateLoop(benchmark::State &state, EvaluateFunc *evaluate) {
    const std::vector<Sample> &plan = rig->recorded->plan;
    hostsim::NodeServices &nodes = rig->host.nodes();
    hostsim::Node &node = *rig->node;
    std::size_t start = plan.size() / std::size_t(state.threads()) * state.thread_index();
    LWNodalAccess access = hostsim::sampleAt(0.0, 0.0);
    access.ResourceContextIndex = state.thread_index();
    for (auto _ : state) {
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const Sample &s = plan[(start + i) & (plan.size() - 1)];
            access.oPos[0] = s.t;
            access.sx = s.script;
            hostsim::Color c = nodes.evaluateIn(node, evaluate, access);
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
        benchmark::RegisterBenchmark(("rampColor/prepared/" + std::string(set.name)).c_str(),
                                     rampColorPrepared, &set);
    }
    for (std::size_t i = 0; i < sizeof curveSets / sizeof curveSets[0]; ++i) {
        std::string name = curveSets[i].name;
        benchmark::RegisterBenchmark(("evaluate/" + name).c_str(), evaluateLoop, colorBandEvaluate)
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
