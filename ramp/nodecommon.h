// What both nodes do alike with the band settings they hold (four keys, four
// widths, four curves), their inputs and their panel.
#ifndef MORVANE_RAMP_NODECOMMON_H
#define MORVANE_RAMP_NODECOMMON_H

#include "../module/host/lwhost.h"
#include "bandrule.h"

#include <stddef.h>

// A zero-filled record with 16-byte alignment; null, with "alloc Err" in
// err, when there is no memory.
void *allocateNodeRecord(size_t size, LWError *err);

// Keys 0.35, 0.75, 1, 1 and every width 1: the settings of a new node.
void setDefaultBands(double keys[4], double ext[4]);
void copyBands(double toKeys[4], double toExt[4], BlendCurve toBlend[4], const double keys[4],
               const double ext[4], const BlendCurve blend[4]);

// The node's look in the node editor.
void setNodeLook(NodeID node);

// Replaces value by the input's value for this sample when it is connected;
// true when it was.
bool overrideScalar(const NodeInputFuncs *inputFuncs, NodeInputID input, LWNodalAccess *access,
                    double &value);
// The three keys and four widths of one sample: the stored ones, each
// replaced by its connected input.
void sampleBands(const NodeInputFuncs *inputFuncs, LWNodalAccess *access,
                 const NodeInputID keyInputs[3], const NodeInputID extInputs[4],
                 const double storedKeys[4], const double storedExt[4], double keys[3],
                 double ext[4]);

// Input events redraw the panel, if there is one, so it follows connections.
void refreshNodePanel(LWXPanelID panel);
// Destroys the panel, if there is one, then releases the record.
void destroyNodeRecord(void *record, LWXPanelID panel);

#endif
