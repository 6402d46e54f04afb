// Rendering a node into a picture, rows spread over threads that all
// evaluate the one instance, as a renderer does.
#ifndef MORVANE_TOOLS_RENDER_H
#define MORVANE_TOOLS_RENDER_H

#include "tools/morvane-host/patterns.h"
#include "tools/morvane-host/picture.h"
#include "tools/morvane-host/session.h"

#include <array>
#include <atomic>
#include <memory>

namespace tool {

struct RenderJob {
    int width, height, threads;
    Pattern pattern;
};

// What a render stores per pixel: 8-bit RGB clamped to 0..1 (3 bytes), or
// the colour as it is in Radiance RGBE (4 bytes), which .hdr files hold.
enum class Samples { Rgb8, Rgbe };

// Drives "Input" by the pattern and returns the pixels, top row first.
// doneRows, when given, counts finished rows as they finish. The buffer is
// not cleared first: the render threads write every byte, so its pages are
// faulted in on all of them rather than zeroed on one. encoder, when given
// (made for the same size and threads), has the picture's strips encoded
// by the render threads as their rows come in.
std::unique_ptr<unsigned char[]> render(Session &session, const RenderJob &job, Samples samples,
                                        std::atomic<int> *doneRows = nullptr,
                                        StripEncoder *encoder = nullptr);

// The same rows, threads and stores with one colour in place of the node:
// what assembling the picture costs without evaluating (for the bench).
std::unique_ptr<unsigned char[]> fillPicture(const RenderJob &job, Samples samples,
                                             const std::array<double, 3> &colour);

} // namespace tool

#endif
