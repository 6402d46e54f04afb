// What both nodes do alike with the band settings they hold, their inputs
// and their panel.
#ifndef MORVANE_RAMP_NODECOMMON_H
#define MORVANE_RAMP_NODECOMMON_H

#include "../module/host/lwhost.h"
#include "bandrule.h"

#include <stddef.h>

// A zero-filled record with 16-byte alignment; null, with "alloc Err" in
// err, when there is no memory.
void *allocateNodeRecord(size_t size, LWError *err);

// Keys 0.35, 0.75, 1, 1, every width 1 and every curve step: the settings
// of a new node.
void setDefaultBands(BandSettings &bands);

// The node's look in the node editor.
void setNodeLook(NodeID node);

// Replaces value by the input's value for this sample when it is connected;
// true when it was.
bool overrideScalar(const NodeInputFuncs *inputFuncs, NodeInputID input, LWNodalAccess *access,
                    double &value);
// The settings of one sample: the stored ones, with each of the three keys
// and four widths replaced by its connected input.
BandSettings sampleBands(const NodeInputFuncs *inputFuncs, LWNodalAccess *access,
                         const NodeInputID keyInputs[3], const NodeInputID extInputs[4],
                         const BandSettings &stored);

// The band rule over one sample's settings.
template <typename Source>
MORVANE_HOT_INLINE RgbColor bandColor(double t, const BandSettings &bands, Source &source) {
    return rampColor(t, bands.keys[0], bands.keys[1], bands.keys[2], bands.ext[0], bands.ext[1],
                     bands.ext[2], bands.ext[3], bands.blend[0], bands.blend[1], bands.blend[2],
                     bands.blend[3], source);
}

// Input events redraw the panel, if there is one, so it follows connections.
void refreshNodePanel(LWXPanelID panel);
// Destroys the panel, if there is one, then releases the record.
void destroyNodeRecord(void *record, LWXPanelID panel);

#endif
