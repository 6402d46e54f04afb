/*
 * Computes the input value of one pixel from its position and the picture's size alone.
 * parsePattern turns a word into a Pattern and patternValue evaluates it; noise goes on through
 * valueNoise to latticeValue, which hashes the lattice coordinates. No state is kept, so pixels
 * can be computed in any order.
 */
#include "tools/morvane-host/patterns.h"

#include <cmath>
#include <cstdint>

namespace tool {

namespace {

// A repeatable pseudo-random value in 0..1 for each lattice point.
double latticeValue(int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return (h & 0xFFFFFF) / double(0xFFFFFF);
}

// The slope is 0 at f = 0 and f = 1, so neighbouring cells meet without a crease; 0.25 gives
// 0.15625.
double smooth(double f) {
    return f * f * (3.0 - 2.0 * f);
}

double valueNoise(double x, double y) {
    double fx = std::floor(x), fy = std::floor(y);
    int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    double sx = smooth(x - fx), sy = smooth(y - fy);
    double top = latticeValue(ix, iy) * (1 - sx) + latticeValue(ix + 1, iy) * sx;
    double bottom = latticeValue(ix, iy + 1) * (1 - sx) + latticeValue(ix + 1, iy + 1) * sx;
    return top * (1 - sy) + bottom * sy;
}

} // namespace

// Matching is exact and case-sensitive; on false, pattern keeps its value.
bool parsePattern(const std::string &text, Pattern &pattern) {
    if (text == "ramp") {
        pattern = Pattern::Ramp;
    } else if (text == "radial") {
        pattern = Pattern::Radial;
    } else if (text == "noise") {
        pattern = Pattern::Noise;
    } else {
        return false;
    }
    return true;
}

double patternValue(Pattern pattern, int x, int y, int width, int height) {
    switch (pattern) {
    case Pattern::Ramp:
        return width > 1 ? double(x) / (width - 1) : 0.0;
    case Pattern::Radial: {
        // Dividing both axes by half the shorter side keeps circles round, so values pass 1 along
        // the longer axis: at 200 x 100, x = 199 gives dx = 1.99.
        double half = 0.5 * (width < height ? width : height);
        double dx = (x + 0.5 - 0.5 * width) / half;
        double dy = (y + 0.5 - 0.5 * height) / half;
        return std::sqrt(dx * dx + dy * dy);
    }
    case Pattern::Noise: {
        // Three octaves over a lattice of about eight cells across.
        double scale = 8.0 / (width > height ? width : height);
        double sum = 0.0, weight = 0.0, amplitude = 1.0, frequency = 1.0;
        for (int octave = 0; octave < 3; ++octave) {
            sum += amplitude * valueNoise(x * scale * frequency, y * scale * frequency);
            weight += amplitude;
            amplitude *= 0.5;
            frequency *= 2.0;
        }
        // The weights add up to 1 + 0.5 + 0.25 = 1.75; dividing by them brings the sum back to
        // 0..1.
        return sum / weight;
    }
    }
    return 0.0;
}

} // namespace tool
