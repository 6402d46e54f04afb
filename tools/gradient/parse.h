// Reading gradients from elsewhere: GIMP .ggr files, CSS linear-gradient()
// texts, colour lists (CSV or JSON) and a row of an image. Each returns a
// Failure of one line saying what is wrong and where; none throws, and
// sizes are bounded so that no input exhausts memory.
#ifndef MORVANE_TOOLS_GRADIENT_PARSE_H
#define MORVANE_TOOLS_GRADIENT_PARSE_H

#include "common/failure.h"
#include "tools/gradient/gradient.h"

#include <string>
#include <vector>

namespace gradient {

common::Failure parseGgr(const std::string &text, Gradient &out);
// The last standard linear-, radial- or conic-gradient(...) in text (else the
// last prefixed one), as a browser paints its stops along the line, from the
// centre to the edge or around; the direction and shape are ignored.
common::Failure parseCss(const std::string &text, Gradient &out);
// The stops of the first linearGradient or radialGradient of an SVG.
common::Failure parseSvg(const std::string &text, Gradient &out);
// A JSON array of [r, g, b] or hex texts, or CSV lines of r,g,b (a fourth
// column is alpha), or of hex texts; a header line may name the columns, a
// column t (or pos) giving each colour's position. Channels are 0..1, or
// 0..255 when any is above 1.
common::Failure parseColorList(const std::string &text, Gradient &out);
// One CSS colour: hex, rgb()/rgba(), hsl()/hsla() or a name; alpha too.
common::Failure parseCssColor(const std::string &text, RgbColor &color, double &alpha);

// A file's text by its content (a .ggr name is taken as GIMP's whatever it
// holds): GIMP gradient, SVG, CSS gradient, else colour list; a scene or an
// image is refused with what to do instead.
common::Failure parseGradientText(const std::string &text, const std::string &fileName,
                                  Gradient &out);

// The row of an image at v (0 the top row, 1 the bottom, as the image-ramp
// node's TextureV), from rgb holding width * height * 3 values 0..1, top row
// first; the pixel centres are its colours.
common::Failure gradientOfImageRow(int width, int height, const std::vector<double> &rgb, double v,
                                   Gradient &out);

} // namespace gradient

#endif
