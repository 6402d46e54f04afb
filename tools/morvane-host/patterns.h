// What drives "Input" across a rendered picture.
#ifndef MORVANE_TOOLS_PATTERNS_H
#define MORVANE_TOOLS_PATTERNS_H

#include <string>

namespace tool {

enum class Pattern { Ramp, Radial, Noise };

bool parsePattern(const std::string &text, Pattern &pattern);

// The input value for pixel (x, y) of a width x height picture:
// ramp runs 0 to 1 across the width, radial is the distance from the centre
// (1 at the middle of an edge), noise is a smooth value noise in 0..1.
double patternValue(Pattern pattern, int x, int y, int width, int height);

} // namespace tool

#endif
