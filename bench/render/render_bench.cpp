// Samples per second of a render, as the host tool renders: rows spread over
// threads that all evaluate one instance loaded from the module file.
#include "tools/morvane-host/picture.h"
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

// The other part of a render, split by format: the encoding of a
// 2048 x 2048 radial picture, rendered once.
void encodeThroughput(benchmark::State &state, tool::PictureType type) {
    static std::vector<unsigned char> pixels;
    static std::vector<float> floats;
    const int side = 2048;
    if (pixels.empty()) {
        tool::Session session(3000);
        hostsim::Failure failure = session.openModule(MORVANE_MODULE);
        failure = failure ? failure : session.useNode("Morvane");
        failure = failure ? failure : session.set("curve1", "linear");
        if (failure) {
            state.SkipWithError(failure->c_str());
            return;
        }
        tool::RenderJob job{side, side, 0, tool::Pattern::Radial};
        job.threads = int(std::thread::hardware_concurrency());
        pixels = tool::render(session, job);
        floats = tool::renderFloats(session, job);
    }
    int threads = int(state.range(0));
    for (auto _ : state) {
        std::vector<unsigned char> file;
        bool ok = type == tool::PictureType::Hdr
                      ? tool::encodeHdrPicture(side, side, floats, threads, file)
                      : tool::encodePicture(type, side, side, pixels, threads, file);
        if (!ok) {
            state.SkipWithError("not encoded");
            return;
        }
        benchmark::DoNotOptimize(file.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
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

BENCHMARK_CAPTURE(encodeThroughput, png, tool::PictureType::Png)
    ->Arg(1)
    ->Arg(allCores())
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeThroughput, hdr, tool::PictureType::Hdr)
    ->Arg(1)
    ->Arg(allCores())
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encodeThroughput, bmp, tool::PictureType::Bmp)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
