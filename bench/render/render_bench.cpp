// Samples per second of a render, as the host tool renders: rows spread over
// threads that all evaluate one instance loaded from the module file; then
// the split of the rest, the picture's assembly and its encoding per format.
#include "tools/morvane-host/picture.h"
#include "tools/morvane-host/render.h"

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

namespace {

void renderThroughput(benchmark::State &state, const char *node) {
    tool::Session session(3000);
    common::Failure failure = session.openModule(MORVANE_MODULE);
    failure = failure ? failure : session.useNode(node);
    failure = failure ? failure : session.set("curve1", "linear");
    failure = failure ? failure : session.set("curve2", "cube");
    if (failure) {
        state.SkipWithError(failure->c_str());
        return;
    }
    tool::RenderJob job{512, 512, int(state.range(0)), tool::Pattern::Radial};
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> pixels = tool::render(session, job, tool::Samples::Rgb8);
        benchmark::DoNotOptimize(pixels.get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * job.width * job.height);
}

// Assembling the picture without the node: the rows, threads, first touch
// of the uncleared buffer and the stores (8-bit, or RGBE for .hdr), at
// 2048 x 2048 with one colour.
void assembleThroughput(benchmark::State &state, tool::Samples samples) {
    const int side = 2048;
    tool::RenderJob job{side, side, int(state.range(0)), tool::Pattern::Radial};
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> pixels =
            tool::fillPicture(job, samples, {0.25, 0.5, 0.75});
        benchmark::DoNotOptimize(pixels.get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}

// The other part of a render, split by format: the encoding of a
// 2048 x 2048 radial picture, rendered once.
void encodeThroughput(benchmark::State &state, tool::PictureType type) {
    static std::unique_ptr<unsigned char[]> rgb, rgbe;
    const int side = 2048;
    if (rgb == nullptr) {
        tool::Session session(3000);
        common::Failure failure = session.openModule(MORVANE_MODULE);
        failure = failure ? failure : session.useNode("Morvane");
        failure = failure ? failure : session.set("curve1", "linear");
        if (failure) {
            state.SkipWithError(failure->c_str());
            return;
        }
        tool::RenderJob job{side, side, 0, tool::Pattern::Radial};
        job.threads = int(std::thread::hardware_concurrency());
        rgb = tool::render(session, job, tool::Samples::Rgb8);
        rgbe = tool::render(session, job, tool::Samples::Rgbe);
    }
    const unsigned char *pixels = type == tool::PictureType::Hdr ? rgbe.get() : rgb.get();
    int threads = int(state.range(0));
    for (auto _ : state) {
        std::vector<unsigned char> file;
        if (!tool::encodePicture(type, side, side, pixels, threads, file)) {
            state.SkipWithError("not encoded");
            return;
        }
        benchmark::DoNotOptimize(file.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}

// What the machine itself gives many threads: the same floating-point work
// on every thread (eight independent multiply-add chains, no memory). Its
// rate on all cores over its rate on one is the most a render of the node,
// which is mostly such arithmetic, can scale here: cores of a virtual
// machine may share their arithmetic units with other cores.
void machineScaling(benchmark::State &state) {
    const int threads = int(state.range(0));
    const long steps = 20'000'000;
    auto chains = [steps]() {
        double v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        for (long i = 0; i < steps; ++i) {
            for (double &x : v) {
                x = x * 1.0000001 + 1e-9;
            }
        }
        double sum = 0;
        for (double x : v) {
            sum += x;
        }
        benchmark::DoNotOptimize(sum);
    };
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (int i = 1; i < threads; ++i) {
            pool.emplace_back(chains);
        }
        chains();
        for (std::thread &t : pool) {
            t.join();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * threads * steps * 8);
}

int allCores() {
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

// One thread and every core, timed by the clock on the wall.
void oneAndAllCores(benchmark::internal::Benchmark *bench) {
    bench->Arg(1)
        ->Arg(allCores())
        ->ArgName("threads")
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

BENCHMARK(machineScaling)->Apply(oneAndAllCores);
BENCHMARK_CAPTURE(renderThroughput, Morvane, "Morvane")->Apply(oneAndAllCores);
BENCHMARK_CAPTURE(assembleThroughput, rgb8, tool::Samples::Rgb8)->Apply(oneAndAllCores);
BENCHMARK_CAPTURE(assembleThroughput, rgbe, tool::Samples::Rgbe)->Apply(oneAndAllCores);
BENCHMARK_CAPTURE(encodeThroughput, png, tool::PictureType::Png)->Apply(oneAndAllCores);
BENCHMARK_CAPTURE(encodeThroughput, hdr, tool::PictureType::Hdr)->Apply(oneAndAllCores);
BENCHMARK_CAPTURE(encodeThroughput, bmp, tool::PictureType::Bmp)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
