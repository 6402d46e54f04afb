// Samples per second of a render, as the host tool renders: rows spread over
// threads that all evaluate one instance loaded from the module file.
#include "tools/morvane-host/render.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace {

void renderThroughput(benchmark::State &state, const char *node) {
    tool::Session session(3000);
    hostsim::Failure failure = session.openModule(MORVANE_MODULE);
    failure = failure ? failure : session.useNode(node);
    failure = failure ? failure : session.set("curve1", "linear");
    failure = failure ? failure : session.set("curve2", "cube");
    if (failure) {
        state.SkipWithError(failure->c_str());
        return;
    }
    tool::RenderJob job{512, 512, int(state.range(0)), tool::Pattern::Radial};
    for (auto _ : state) {
        std::vector<unsigned char> pixels = tool::render(session, job);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * job.width * job.height);
}

int allCores() {
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

BENCHMARK_CAPTURE(renderThroughput, Morvane, "Morvane")
    ->Arg(1)
    ->Arg(allCores())
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
