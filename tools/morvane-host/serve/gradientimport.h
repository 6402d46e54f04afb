// The workbench's "Import gradient": a pasted CSS gradient or a dropped
// .ggr, colour list or image (with the row to take) parsed and fitted into
// the colour-band node, apart from the session, so that a fit runs on any
// thread and two never share anything; and the node's gradient exported in
// the forms of `morvane-host export`.
#ifndef MORVANE_TOOLS_SERVE_GRADIENTIMPORT_H
#define MORVANE_TOOLS_SERVE_GRADIENTIMPORT_H

#include "tools/gradient/fit.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tool {

// Values of Input compared, as `fit` compares by default.
constexpr int importSamples = 256;
// The deepest a pasted or dropped text's brackets may nest.
constexpr int importDepth = 64;

struct ImportSource {
    std::string name;          // the dropped file's name; empty for pasted text
    std::string bytes;         // the text, or the file's bytes
    std::optional<double> row; // an image's row, 0 (top) to 1 (bottom), as TextureV
};

// The source and fitted strips (PNG data URLs), deltaE {mean, max, p95},
// the settings as [name, value] pairs that `--set` takes, the warnings, and
// for an image its size. A source that is no gradient is a Refusal.
nlohmann::json importGradient(const ImportSource &source, uint64_t maxPixels);

struct ExportedGradient {
    std::string bytes, type, fileName;
};

// The node's gradient as ggr, css, png or csv, as `export` writes it; any
// other form is a Refusal.
ExportedGradient exportGradient(const gradient::NodeSettings &settings, const std::string &form);

} // namespace tool

#endif
