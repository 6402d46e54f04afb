// A colour as the host passes colours to and from node inputs and outputs.
// Kept apart from the band rule so that code that only handles colours does
// not take in the rule's SSE2 code.
#ifndef MORVANE_RAMP_RGBCOLOR_H
#define MORVANE_RAMP_RGBCOLOR_H

// Laid out as the host passes colours: red, green, blue.
struct RgbColor {
    double r, g, b;
};

#endif
