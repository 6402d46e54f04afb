// Fitting the colour-band node to a gradient: the node's keys, fade widths,
// curves and five colours chosen so that its output along Input comes as
// close as it can, by CIEDE2000, to the gradient's colours.
//
// The node is evaluated through the band rule itself (ramp/bandrule.h). For
// given keys, widths and curves the rule's output is linear in the colours,
// so they are solved by least squares, under the quadratic form CIEDE2000
// takes near each source colour; a Nelder-Mead search moves the keys and
// widths from several starts, a choice is made of the curve per band, and
// the search is run again more briefly under squared Lab. A polish of each
// on CIEDE2000 itself picks one, and polishes it further. Every step is
// deterministic.
#ifndef MORVANE_TOOLS_GRADIENT_FIT_H
#define MORVANE_TOOLS_GRADIENT_FIT_H

#include "ramp/bandrule.h"
#include "tools/gradient/gradient.h"

#include <string>
#include <vector>

namespace gradient {

// What the colour-band node holds: its band settings and its five colours,
// the base colour first, then bands 0 to 3.
struct NodeSettings {
    BandSettings bands;
    RgbColor colors[5];
};

// The node's output at t, through the band rule.
RgbColor nodeColor(const NodeSettings &s, double t);

struct ErrorSummary {
    double mean, max, p95;
};

struct FitResult {
    NodeSettings settings;
    std::vector<double> deltaE; // per sample
    ErrorSummary error;
    std::vector<std::string> warnings;
};

// CIEDE2000 between source (sRGB-encoded, at sampleT(i, n)) and the node's
// output; with linear the node's colours are linear light, encoded first.
std::vector<double> nodeDeltaE(const NodeSettings &s, const std::vector<RgbColor> &source,
                               bool linear);
ErrorSummary summarize(const std::vector<double> &deltaE);

// Fits the node to n samples of source (n from 2); keyHints are positions
// where the source changes its course (segment boundaries), tried as keys.
// The settings come in single precision, as a scene keeps them, and the
// error is that of those.
FitResult fitSamples(const std::vector<RgbColor> &source, bool linear,
                     const std::vector<double> &keyHints);
// Samples the gradient, fits, and explains a max ΔE above 10 in warnings.
FitResult fitGradient(const Gradient &g, int samples, bool linear);

} // namespace gradient

#endif
