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
// The stored band settings prepared for evaluate, published so that a
// render thread reads either the constants before a change or those after
// it, whole: the host may call set, load or copy on its main thread while
// render threads evaluate, and a mix of two settings' keys and widths would
// be a colour of neither. The writer fills the copy that readers are not
// sent to, then sends them there (release, read with acquire). Each copy
// also carries a sequence number, odd while it is written, which a reader
// checks after its reads: two changes within one read reuse the copy being
// read, and the reader then reads again. A reader reads only the constants
// of its sample's band, not the whole copy. Every field is read and written
// as a relaxed atomic, so no access races; a reader takes no lock, writes
// nothing and waits for no writer.
struct PublishedBands {
    PreparedBands copies[2];
    uint32_t sequence[2];
    uint32_t current; // the copy to read
};

// On the main thread, after every change of the stored settings.
void publishBands(PublishedBands &published, const BandSettings &bands);
// On any thread: the band of t under the published settings, reading only
// that band's constants.
SampleBand readSampleBand(double t, const PublishedBands &published);

// The band of t under the settings of one sample: the published ones when no
// key or width input is connected, else the stored ones with each of the
// three keys and four widths replaced by its connected input, prepared for
// this sample.
SampleBand sampleBands(const NodeInputFuncs *inputFuncs, LWNodalAccess *access,
                       const NodeInputID keyInputs[3], const NodeInputID extInputs[4],
                       const BandSettings &stored, const PublishedBands &published, double t);

// Input events redraw the panel, if there is one, so it follows connections.
void refreshNodePanel(LWXPanelID panel);
// Destroys the panel, if there is one, then releases the record.
void destroyNodeRecord(void *record, LWXPanelID panel);

#endif
