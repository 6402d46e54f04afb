// The colour-band node's gradient for other tools: a GIMP .ggr, a CSS
// linear-gradient(), a lookup table. Each curve of the node is followed by
// straight pieces until the largest error along each is below a ΔE bound;
// a hard edge stays a hard edge.
#ifndef MORVANE_TOOLS_GRADIENT_EXPORT_H
#define MORVANE_TOOLS_GRADIENT_EXPORT_H

#include "tools/gradient/fit.h"

#include <string>
#include <vector>

namespace gradient {

// The node's output as straight pieces: at each knot the colour arriving
// (left) and the colour leaving (right), which differ at a hard edge.
// Colours are sRGB-encoded; with linear the node's output is encoded.
struct Knot {
    double t;
    RgbColor left, right;
};
std::vector<Knot> nodeKnots(const NodeSettings &s, bool linear, double maxDeltaE = 0.2);

std::string ggrText(const std::vector<Knot> &knots, const std::string &name);
std::string cssText(const std::vector<Knot> &knots);
// Lines "t,r,g,b" (after a header line) for n values of t from 0 to 1.
std::string csvTable(const NodeSettings &s, bool linear, int n = 256);
// The node's output, sRGB-encoded, at n values of t from 0 to 1.
std::vector<RgbColor> nodeSamples(const NodeSettings &s, bool linear, int n);

// Shortest text that reads back to the same double.
std::string numberText(double v);

} // namespace gradient

#endif
