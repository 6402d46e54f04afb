// Rendering a node into a picture, rows spread over threads that all
// evaluate the one instance, as a renderer does.
#ifndef MORVANE_TOOLS_RENDER_H
#define MORVANE_TOOLS_RENDER_H

#include "patterns.h"
#include "session.h"

#include <atomic>
#include <vector>

namespace tool {

struct RenderJob {
    int width, height, threads;
    Pattern pattern;
};

// Drives "Input" by the pattern and returns RGB rows, top row first: 8-bit,
// clamped to 0..1, or the colours as they are in floats. doneRows, when
// given, counts finished rows as they finish.
std::vector<unsigned char> render(Session &session, const RenderJob &job,
                                  std::atomic<int> *doneRows = nullptr);
std::vector<float> renderFloats(Session &session, const RenderJob &job,
                                std::atomic<int> *doneRows = nullptr);

} // namespace tool

#endif
