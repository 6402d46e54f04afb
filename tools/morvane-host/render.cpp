#include "render.h"

#include <thread>

namespace tool {

namespace {

template <typename Sample>
void store(Sample *to, const std::array<double, 3> &c);

template <>
void store(unsigned char *to, const std::array<double, 3> &c) {
    for (int i = 0; i < 3; ++i) {
        double v = c[i] > 0.0 ? (c[i] < 1.0 ? c[i] : 1.0) : 0.0;
        to[i] = static_cast<unsigned char>(v * 255.0 + 0.5);
    }
}

template <>
void store(float *to, const std::array<double, 3> &c) {
    for (int i = 0; i < 3; ++i) {
        to[i] = static_cast<float>(c[i]);
    }
}

template <typename Sample>
std::vector<Sample> renderRows(Session &session, const RenderJob &job, std::atomic<int> *doneRows) {
    const int width = job.width, height = job.height;
    const Pattern pattern = job.pattern;
    session.connectInput([pattern, width, height](const LWNodalAccess &access) {
        double t = patternValue(pattern, access.sx, access.sy, width, height);
        return hostsim::Color{t, t, t};
    });
    std::vector<Sample> pixels(size_t(width) * height * 3);
    std::atomic<int> nextRow{0};
    auto work = [&]() {
        for (int y = nextRow++; y < height; y = nextRow++) {
            for (int x = 0; x < width; ++x) {
                LWNodalAccess access =
                    hostsim::sampleAt(width > 1 ? double(x) / (width - 1) : 0.0,
                                      height > 1 ? double(y) / (height - 1) : 0.0, 1.0 / width);
                access.sx = x;
                access.sy = y;
                store(&pixels[(size_t(y) * width + x) * 3], session.evaluate(access));
            }
            if (doneRows != nullptr) {
                ++*doneRows;
            }
        }
    };
    int threads = job.threads < 1 ? 1 : (job.threads > height ? height : job.threads);
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) {
        pool.emplace_back(work);
    }
    work();
    for (std::thread &t : pool) {
        t.join();
    }
    return pixels;
}

} // namespace

std::vector<unsigned char> render(Session &session, const RenderJob &job,
                                  std::atomic<int> *doneRows) {
    return renderRows<unsigned char>(session, job, doneRows);
}

std::vector<float> renderFloats(Session &session, const RenderJob &job,
                                std::atomic<int> *doneRows) {
    return renderRows<float>(session, job, doneRows);
}

} // namespace tool
