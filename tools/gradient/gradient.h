// A gradient from elsewhere, held as GIMP holds one: segments over 0..1,
// each blending from its left colour to its right colour by a factor that
// a blend function makes of the position, in RGB or around the HSV hue.
// Every source becomes this: a CSS colour hint is GIMP's curved blend, and a
// colour list or an image row is a run of linear segments. Colours are
// sRGB-encoded, 0..1; alpha is dropped by the parsers.
#ifndef MORVANE_TOOLS_GRADIENT_GRADIENT_H
#define MORVANE_TOOLS_GRADIENT_GRADIENT_H

#include "ramp/rgbcolor.h"

#include <string>
#include <vector>

namespace gradient {

// The codes GIMP writes.
enum SegmentBlend {
    SEGMENT_LINEAR = 0,
    SEGMENT_CURVED = 1,
    SEGMENT_SINE = 2,
    SEGMENT_SPHERE_INCREASING = 3,
    SEGMENT_SPHERE_DECREASING = 4,
    SEGMENT_STEP = 5,
};
enum SegmentColor {
    SEGMENT_RGB = 0,
    SEGMENT_HSV_CCW = 1,
    SEGMENT_HSV_CW = 2,
};

struct Segment {
    double left, middle, right; // left < right; middle between them
    RgbColor from, to;
    int blend; // SegmentBlend
    int color; // SegmentColor
};

struct Gradient {
    std::vector<Segment> segments; // in order, covering 0..1
    int stops = 0;                 // colours the source names
    // Where the source's own stops lie, inside 0..1, for the fit to try as
    // keys; empty when the segments' boundaries are its stops.
    std::vector<double> stopsAt;
    std::vector<std::string> warnings;
};

// The blend factor at pos, 0..1 in a segment whose middle is at middle.
double segmentFactor(int blend, double middle, double pos);
// The colour at t (limited to 0..1). At a segment boundary the segment that
// starts there gives it, as the later of two CSS stops does.
RgbColor gradientColor(const Gradient &g, double t);
// Where the n samples of a fit lie: t = i / (n - 1).
double sampleT(int i, int n);
std::vector<RgbColor> sampleGradient(const Gradient &g, int n);

// Linear segments through colours spaced evenly from 0 to 1, or at the given
// positions (ascending, one per colour).
Gradient gradientOfColors(const std::vector<RgbColor> &colors,
                          const std::vector<double> &positions = {});

} // namespace gradient

#endif
