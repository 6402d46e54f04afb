// Writes the example image of the gallery: five vertical stripes, one per
// colour the image-ramp node samples, running from a warm palette at the top
// row to a cool one at the bottom, so TextureV visibly picks a palette.
#include "tools/morvane-host/picture.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: morvane-example-image OUT.png\n");
        return 2;
    }
    const double warm[5][3] = {
        {0.10, 0.02, 0.10}, {0.55, 0.05, 0.20}, {0.95, 0.35, 0.10},
        {1.00, 0.75, 0.20}, {1.00, 0.97, 0.80},
    };
    const double cool[5][3] = {
        {0.00, 0.05, 0.15}, {0.00, 0.25, 0.45}, {0.05, 0.55, 0.60},
        {0.45, 0.85, 0.75}, {0.90, 1.00, 0.95},
    };
    const int width = 200, height = 100;
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        double v = double(y) / (height - 1);
        for (int x = 0; x < width; ++x) {
            int stripe = x * 5 / width;
            for (int i = 0; i < 3; ++i) {
                double c = warm[stripe][i] * (1 - v) + cool[stripe][i] * v;
                rgb[(size_t(y) * width + x) * 3 + i] = static_cast<unsigned char>(c * 255 + 0.5);
            }
        }
    }
    if (common::Failure failure = tool::writePng(argv[1], width, height, rgb)) {
        std::fprintf(stderr, "morvane-example-image: %s\n", failure->c_str());
        return 1;
    }
    return 0;
}
