// A row of an image as a gradient.
#include "tools/gradient/parse.h"

#include <algorithm>
#include <charconv>

namespace gradient {

// Turns the pixel row at height v into a gradient, one colour per pixel; out is untouched when a
// check fails.
common::Failure gradientOfImageRow(int width, int height, const std::vector<double> &rgb, double v,
                                   Gradient &out) {
    if (!(v >= 0.0 && v <= 1.0)) {
        char text[32];
        auto r = std::to_chars(text, text + sizeof text, v);
        return "row " + std::string(text, r.ptr) +
               " is outside 0..1 (0 is the top row, 1 the bottom)";
    }
    if (width < 1 || height < 1 || rgb.size() < size_t(width) * size_t(height) * 3) {
        return "the image has no pixels";
    }
    // v = 1 would give height, one past the last row: with 4 rows, 0.5 gives row 2 and 1 gives 4,
    // cut to 3.
    int row = std::min(int(v * height), height - 1);
    std::vector<RgbColor> colors;
    std::vector<double> positions;
    for (int x = 0; x < width; ++x) {
        const double *p = &rgb[(size_t(row) * size_t(width) + size_t(x)) * 3];
        colors.push_back(RgbColor{p[0], p[1], p[2]});
        // Pixel centres: a width of 4 gives 0.125, 0.375, 0.625 and 0.875.
        positions.push_back((x + 0.5) / width);
    }
    out = gradientOfColors(colors, positions);
    if (width == 1) {
        out = gradientOfColors(colors);
    }
    return {};
}

} // namespace gradient
