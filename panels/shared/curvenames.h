// The names of the transition curves, by curve code, as the panel's choice
// list shows them, ended by a null. Shared: the host tool takes curves by
// these names, as a user picks them in the panel.
#ifndef MORVANE_PANELS_SHARED_CURVENAMES_H
#define MORVANE_PANELS_SHARED_CURVENAMES_H

inline constexpr const char *blendCurveNames[6] = {"step", "linear", "cube", "eIn", "Out", nullptr};

#endif
