// What both nodes do alike with the band settings they hold, their inputs
// and their panel.
#ifndef MORVANE_RAMP_NODECOMMON_H
#define MORVANE_RAMP_NODECOMMON_H

#include "module/host/lwhost.h"
#include "ramp/bandrule.h"

#include <stddef.h>

// A zero-filled record with 16-byte alignment; null, with "alloc Err" in
// err, when there is no memory.
void *allocateNodeRecord(size_t size, LWError *err);

// Keys 0.35, 0.75, 1, 1, every width 1 and every curve step: the settings
// of a new node.
void setDefaultBands(BandSettings &bands);

// The node's look in the node editor.
void setNodeLook(NodeID node);

// An input that overrides a stored setting, in the node's table of them.
struct OverrideInput {
    const char *name;
    int type;
    int slot;
};

// The node's connections in the order it shows them: "Input", then the
// count override inputs into their slots of inputs, then the "Color" output.
void createNodeConnections(NodeID node, const OverrideInput *overrides, size_t count,
                           NodeInputEvent *event, NodeInputID &input, NodeInputID *inputs,
                           NodeOutputID &output);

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
// of its sample's band, not the whole copy. Every field is written with
// release and read with acquire, so no access races and no read of a field
// moves past the reader's check; on x86 both are plain moves. A reader takes
// no lock, writes nothing and waits for no writer.
struct PublishedBands {
    PreparedBands copies[2];
    uint32_t sequence[2];
    uint32_t current; // the copy to read
};

// On the main thread, after every change of the stored settings.
void publishBands(PublishedBands &published, const BandSettings &bands);

namespace nodecommon_detail {
// Reads a field of published settings; on x86 a plain move.
struct AcquireRead {
    template <typename T>
    T operator()(const T &field) const {
        T value;
        __atomic_load(&field, &value, __ATOMIC_ACQUIRE);
        return value;
    }
};
} // namespace nodecommon_detail

// On any thread: the band of t under the published settings, reading only
// that band's constants. Inline, as it runs once per sample.
MORVANE_HOT_INLINE SampleBand readSampleBand(double t, const PublishedBands &published) {
    t = clampUnitQuiet(t);
    for (;;) {
        uint32_t copy = __atomic_load_n(&published.current, __ATOMIC_ACQUIRE);
        uint32_t sequence = __atomic_load_n(&published.sequence[copy], __ATOMIC_ACQUIRE);
        // A read that overlaps a change may mix the settings, but still gives
        // a band of 0 to 3, and is thrown away below. The band is weighed
        // only once its reading stands.
        bandrule_detail::BandReading band =
            bandrule_detail::readBand(t, published.copies[copy], nodecommon_detail::AcquireRead());
        if ((sequence & 1u) == 0 &&
            __atomic_load_n(&published.sequence[copy], __ATOMIC_RELAXED) == sequence) {
            return bandrule_detail::weighBand(t, band);
        }
    }
}

// The band of t under the settings of one sample: the published ones when no
// key or width input is connected, else the stored ones with each of the
// three keys and four widths replaced by its connected input, prepared for
// this sample.
MORVANE_HOT_INLINE SampleBand sampleBands(const NodeInputFuncs *inputFuncs, LWNodalAccess *access,
                                          const NodeInputID keyInputs[3],
                                          const NodeInputID extInputs[4],
                                          const BandSettings &stored,
                                          const PublishedBands &published, double t) {
    // The stored settings are read only when an input is connected: a panel
    // edit may be writing them.
    // The seven checks are written out: with a loop, its counting and the
    // choice of array cost a good part of what the rule itself does.
    BandSettings sample;
    bool connected = false;
    auto override = [&](NodeInputID input, double &value) MORVANE_HOT_LAMBDA {
        if (MORVANE_RARELY(inputFuncs->check(input) != 0)) {
            if (!connected) {
                sample = stored;
                connected = true;
            }
            inputFuncs->evaluate(input, access, &value);
        }
    };
    override(keyInputs[0], sample.keys[0]);
    override(keyInputs[1], sample.keys[1]);
    override(keyInputs[2], sample.keys[2]);
    override(extInputs[0], sample.ext[0]);
    override(extInputs[1], sample.ext[1]);
    override(extInputs[2], sample.ext[2]);
    override(extInputs[3], sample.ext[3]);
    if (MORVANE_RARELY(connected)) {
        return sampleBand(t, prepareBands(sample));
    }
    return readSampleBand(t, published);
}

// Input events redraw the panel, if there is one, so it follows connections.
void refreshNodePanel(LWXPanelID panel);
// Destroys the panel, if there is one, then releases the record.
void destroyNodeRecord(void *record, LWXPanelID panel);

#endif
