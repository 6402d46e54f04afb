// Colour spaces for comparing gradients: sRGB encoding, CIELAB (D65) and
// the CIEDE2000 colour difference.
#ifndef MORVANE_TOOLS_GRADIENT_COLOUR_H
#define MORVANE_TOOLS_GRADIENT_COLOUR_H

#include "ramp/rgbcolor.h"

namespace gradient {

struct Lab {
    double L, a, b;
};

// One channel, sRGB-encoded to linear light and back; values outside 0..1
// count as 0 or 1.
double decodeSrgb(double v);
double encodeSrgb(double v);
RgbColor decodeSrgb(const RgbColor &c);
RgbColor encodeSrgb(const RgbColor &c);

Lab labOfLinear(const RgbColor &linear);
Lab labOfSrgb(const RgbColor &encoded);

// CIEDE2000 with kL = kC = kH = 1.
double deltaE2000(const Lab &x, const Lab &y);
// Squared Euclidean distance in Lab, the cheaper error of the search.
double labDistance2(const Lab &x, const Lab &y);

// Hue, saturation, value, each 0..1, as GIMP and CSS define them.
RgbColor hsvToRgb(double h, double s, double v);
void rgbToHsv(const RgbColor &c, double &h, double &s, double &v);
RgbColor hslToRgb(double h, double s, double l);

// OKLab (L, a, b as Lab holds them, L 0..1) from linear-light sRGB and back;
// the way back is not limited to 0..1.
Lab oklabOfLinear(const RgbColor &linear);
RgbColor linearOfOklab(const Lab &oklab);

} // namespace gradient

#endif
