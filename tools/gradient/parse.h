// Reading gradients from elsewhere: GIMP .ggr files, CSS linear-gradient()
// texts, colour lists (CSV or JSON) and a row of an image. Each returns
// false with one line saying what is wrong and where; none throws, and
// sizes are bounded so that no input exhausts memory.
#ifndef MORVANE_TOOLS_GRADIENT_PARSE_H
#define MORVANE_TOOLS_GRADIENT_PARSE_H

#include "tools/gradient/gradient.h"

#include <optional>
#include <string>
#include <vector>

namespace gradient {

bool parseGgr(const std::string &text, Gradient &out, std::string &error);
// The first linear-gradient(...) in text; its direction is ignored.
bool parseCss(const std::string &text, Gradient &out, std::string &error);
// A JSON array of [r, g, b] or hex texts, or CSV lines of r,g,b (a fourth
// column is alpha), or of hex texts; a header line may name the columns, a
// column t (or pos) giving each colour's position. Channels are 0..1, or
// 0..255 when any is above 1.
bool parseColorList(const std::string &text, Gradient &out, std::string &error);
// One CSS colour: hex, rgb()/rgba(), hsl()/hsla() or a name; alpha too.
bool parseCssColor(const std::string &text, RgbColor &color, double &alpha, std::string &error);

// A file's text by its content (a .ggr name is taken as GIMP's whatever it
// holds): GIMP gradient, CSS gradient, else colour list.
bool parseGradientText(const std::string &text, const std::string &fileName, Gradient &out,
                       std::string &error);

// The row of an image at v (0 the top row, 1 the bottom, as the image-ramp
// node's TextureV), from rgb holding width * height * 3 values 0..1, top row
// first; the pixel centres are its colours.
bool gradientOfImageRow(int width, int height, const std::vector<double> &rgb, double v,
                        Gradient &out, std::string &error);

} // namespace gradient

#endif
