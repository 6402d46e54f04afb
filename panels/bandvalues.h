// Panel values both nodes hold alike: three keys, four widths, four curves.
#ifndef MORVANE_PANELS_BANDVALUES_H
#define MORVANE_PANELS_BANDVALUES_H

#include "../ramp/bandrule.h"
#include "valueids.h"

// Stores a key, width or curve value unchecked and returns 1; 0 for any other
// id, with nothing stored.
int setBandValue(double keys[4], double ext[4], BlendCurve blend[4], uint32_t vid,
                 const void *value);

#endif
