// Panel values both nodes hold alike: three keys, four widths, four curves,
// and the link from a value id to the input that overrides it.
#ifndef MORVANE_PANELS_BANDVALUES_H
#define MORVANE_PANELS_BANDVALUES_H

#include "module/host/lwhost.h"
#include "panels/shared/valueids.h"
#include "ramp/bandrule.h"
#include "ramp/nodecommon.h"

#include <stddef.h>

// A run of value ids whose override inputs sit in consecutive slots: id
// firstVid + i is governed by the input in slot firstSlot + i.
struct GoverningRun {
    uint32_t firstVid, lastVid;
    int firstSlot;
};

// The slot of the input that governs vid, or -1 when none does.
template <size_t N>
constexpr int governingSlot(const GoverningRun (&runs)[N], uint32_t vid) {
    for (const GoverningRun &run : runs) {
        if (vid >= run.firstVid && vid <= run.lastVid) {
            return run.firstSlot + int(vid - run.firstVid);
        }
    }
    return -1;
}

// True while something is connected to the input.
bool inputConnected(NodeInputID input);

// The stored key, width or curve of vid; null for any other id.
void *bandValue(BandSettings &bands, uint32_t vid);
// Stores a key, width or curve value unchecked, publishes the bands anew and
// returns 1; 0 for any other id, with nothing stored.
int setBandValue(BandSettings &bands, PublishedBands &published, uint32_t vid, const void *value);

#endif
