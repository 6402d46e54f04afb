// The sample stream every benchmark walks: 2^20 values of t drawn uniformly
// from [-0.1, 1.1], about one in a hundred not a number. Random t makes band
// selection unpredictable, as a real render's texture lookups are.
#ifndef MORVANE_BENCH_SAMPLES_H
#define MORVANE_BENCH_SAMPLES_H

#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace bench {

constexpr std::size_t sampleCount = std::size_t(1) << 20;

inline const std::vector<double> &samples() {
    static const std::vector<double> values = [] {
        std::mt19937_64 random(0x6d6f7276);
        std::uniform_real_distribution<double> spread(-0.1, 1.1);
        std::uniform_int_distribution<int> percent(0, 99);
        std::vector<double> t(sampleCount);
        for (double &v : t) {
            v = percent(random) == 0 ? std::numeric_limits<double>::quiet_NaN() : spread(random);
        }
        return t;
    }();
    return values;
}

} // namespace bench

#endif
