// The panel value ids, for the module's own code: they live in the header
// that the tools share (shared/valueids.h).
#ifndef MORVANE_PANELS_VALUEIDS_H
#define MORVANE_PANELS_VALUEIDS_H

#include "panels/shared/valueids.h"

#endif
