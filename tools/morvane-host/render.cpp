#include "tools/morvane-host/render.h"

#include <cstdint>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tool {

namespace {

// Large pages for a large picture, where the system gives them on request:
// with 4 KiB pages a 4096 x 4096 render takes some 16,000 page faults, and
// faults taken on many threads at once wait on each other.
void askForLargePages(unsigned char *bytes, size_t size) {
#if defined(__linux__)
    const uintptr_t large = uintptr_t(1) << 21;
    uintptr_t begin = (uintptr_t(bytes) + large - 1) & ~(large - 1);
    uintptr_t end = (uintptr_t(bytes) + size) & ~(large - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)bytes;
    (void)size;
#endif
}

void storeRgb8(unsigned char *to, const std::array<double, 3> &c) {
    for (int i = 0; i < 3; ++i) {
        double v = c[i] > 0.0 ? (c[i] < 1.0 ? c[i] : 1.0) : 0.0;
        to[i] = static_cast<unsigned char>(v * 255.0 + 0.5);
    }
}

void storeRgbe(unsigned char *to, const std::array<double, 3> &c) {
    const float rgb[3] = {static_cast<float>(c[0]), static_cast<float>(c[1]),
                          static_cast<float>(c[2])};
    rgbeOf(rgb, to);
}

template <typename Colour>
std::unique_ptr<unsigned char[]> renderRows(const RenderJob &job, Samples samples,
                                            const Colour &colour, std::atomic<int> *doneRows,
                                            StripEncoder *encoder) {
    const int width = job.width, height = job.height;
    const size_t bytes = samples == Samples::Rgbe ? 4 : 3;
    void (*const store)(unsigned char *, const std::array<double, 3> &) =
        samples == Samples::Rgbe ? storeRgbe : storeRgb8;
    std::unique_ptr<unsigned char[]> pixels(new unsigned char[size_t(width) * height * bytes]);
    askForLargePages(pixels.get(), size_t(width) * height * bytes);
    std::atomic<int> nextRow{0};
    // Strips are encoded as their rows come in, in order, each by a thread
    // that finds all its rows done after finishing one of them. Rows are
    // handed out in order, so strips are ready in about that order; the few
    // still waiting at the end are the encoder's to finish. The flags are
    // sequentially consistent: of two threads finishing a strip's last two
    // rows at once, at least one then sees both done.
    const int strips = encoder != nullptr ? encoder->strips() : 0;
    std::unique_ptr<std::atomic<bool>[]> rowDone(
        strips > 0 ? new std::atomic<bool>[size_t(height)]() : nullptr);
    std::atomic<int> nextStrip{0};
    auto encodeReady = [&](int worker) {
        for (int s = nextStrip; s < strips; s = nextStrip) {
            int first = 0, end = 0;
            encoder->rowsOf(s, first, end);
            for (int y = first; y < end; ++y) {
                if (!rowDone[y]) {
                    return;
                }
            }
            if (nextStrip.compare_exchange_strong(s, s + 1)) {
                encoder->encodeStrip(s, worker, pixels.get());
            }
        }
    };
    auto work = [&](int worker) {
        // One record per row, as a renderer keeps one per thread: each
        // sample moves it to its spot and evaluate arms its traps again.
        // Filling or copying all of it for every sample cost more than the
        // node itself and scaled badly over threads.
        const LWNodalAccess blank = hostsim::sampleAt(0.0, 0.0, 1.0 / width);
        for (int y = nextRow++; y < height; y = nextRow++) {
            unsigned char *row = pixels.get() + size_t(y) * width * bytes;
            const double v = height > 1 ? double(y) / (height - 1) : 0.0;
            LWNodalAccess access = blank;
            for (int x = 0; x < width; ++x) {
                hostsim::placeSample(access, width > 1 ? double(x) / (width - 1) : 0.0, v);
                access.sx = x;
                access.sy = y;
                store(row + size_t(x) * bytes, colour(access));
            }
            if (doneRows != nullptr) {
                ++*doneRows;
            }
            if (strips > 0) {
                rowDone[y] = true;
                encodeReady(worker);
            }
        }
    };
    int threads = job.threads < 1 ? 1 : (job.threads > height ? height : job.threads);
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) {
        pool.emplace_back(work, i);
    }
    work(0);
    for (std::thread &t : pool) {
        t.join();
    }
    return pixels;
}

} // namespace

std::unique_ptr<unsigned char[]> render(Session &session, const RenderJob &job, Samples samples,
                                        std::atomic<int> *doneRows, StripEncoder *encoder) {
    const int width = job.width, height = job.height;
    const Pattern pattern = job.pattern;
    session.connectInput([pattern, width, height](const LWNodalAccess &access) {
        double t = patternValue(pattern, access.sx, access.sy, width, height);
        return hostsim::Color{t, t, t};
    });
    return renderRows(
        job, samples, [&session](LWNodalAccess &access) { return session.evaluateIn(access); },
        doneRows, encoder);
}

std::unique_ptr<unsigned char[]> fillPicture(const RenderJob &job, Samples samples,
                                             const std::array<double, 3> &colour) {
    return renderRows(
        job, samples, [&colour](LWNodalAccess &) { return colour; }, nullptr, nullptr);
}

} // namespace tool
