#include "render.h"

#include <thread>

namespace tool {

std::vector<unsigned char> render(Session &session, const RenderJob &job,
                                  std::atomic<int> *doneRows) {
    const int width = job.width, height = job.height;
    const Pattern pattern = job.pattern;
    session.connectInput([pattern, width, height](const LWNodalAccess &access) {
        double t = patternValue(pattern, access.sx, access.sy, width, height);
        return hostsim::Color{t, t, t};
    });
    std::vector<unsigned char> pixels(size_t(width) * height * 3);
    std::atomic<int> nextRow{0};
    auto work = [&]() {
        for (int y = nextRow++; y < height; y = nextRow++) {
            for (int x = 0; x < width; ++x) {
                LWNodalAccess access{};
                access.sx = x;
                access.sy = y;
                access.uv[0] = width > 1 ? double(x) / (width - 1) : 0.0;
                access.uv[1] = height > 1 ? double(y) / (height - 1) : 0.0;
                access.spotSize = 1.0 / width;
                std::array<double, 3> c = session.evaluate(access);
                for (int i = 0; i < 3; ++i) {
                    double v = c[i] > 0.0 ? (c[i] < 1.0 ? c[i] : 1.0) : 0.0;
                    pixels[(size_t(y) * width + x) * 3 + i] =
                        static_cast<unsigned char>(v * 255.0 + 0.5);
                }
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

} // namespace tool
