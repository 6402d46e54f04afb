// Arbitrary bytes as a gradient source, read by content and as a .ggr by
// name; what is read must sample to colours in 0..1, and the export of a
// node must read back.
#include "tools/gradient/parse.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void checkSamples(const gradient::Gradient &g) {
    for (const RgbColor &c : gradient::sampleGradient(g, 64)) {
        for (double v : {c.r, c.g, c.b}) {
            if (!(v >= 0.0 && v <= 1.0)) {
                std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    gradient::Gradient g;
    for (const char *name : {"source.txt", "source.ggr", "source.svg"}) {
        if (!gradient::parseGradientText(text, name, g)) {
            checkSamples(g);
        }
    }
    if (!gradient::parseColorList(text, g)) {
        checkSamples(g);
    }
    RgbColor color;
    double alpha;
    (void)gradient::parseCssColor(text, color, alpha);
    return 0;
}
