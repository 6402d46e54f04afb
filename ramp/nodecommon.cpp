/*
 * Allocates and releases node records, creates their connections and publishes their band settings
 * to render threads. Publishing prepares the stored settings into the copy that current does not
 * name, then switches current to it; readSampleBand is the reading half and depends on the order
 * of these stores.
 */
#include "ramp/nodecommon.h"

#include "module/services/services.h"
#include "platform/aligned.h"

void *allocateNodeRecord(size_t size, LWError *err) {
    // PreparedBands inside the record is alignas(16), so the record itself must start on such a
    // boundary.
    void *record = alignedAllocZeroed(size, 16);
    if (record == nullptr) {
        *err = "alloc Err";
    }
    return record;
}

void setDefaultBands(BandSettings &bands) {
    bands.keys[0] = 0.35;
    bands.keys[1] = 0.75;
    // With this key at 1, band 3 is not reached, since a clamped t cannot exceed 1: t = 0.8 passes
    // 0.35 and 0.75 and lands in band 2.
    bands.keys[2] = 1.0;
    bands.keys[3] = 1.0;
    for (int i = 0; i < 4; ++i) {
        bands.ext[i] = 1.0;
        bands.blend[i] = BLEND_STEP;
    }
}

void setNodeLook(NodeID node) {
    int nodeColor[3] = {100, 110, 113};
    hostServices.nodeFuncs->setNodeColor(node, nodeColor);
    hostServices.nodeFuncs->setNodePreviewType(node, NPT_OFF);
}

void createNodeConnections(NodeID node, const OverrideInput *overrides, size_t count,
                           NodeInputEvent *event, NodeInputID &input, NodeInputID *inputs,
                           NodeOutputID &output) {
    const NodeInputFuncs *inputFuncs = hostServices.nodeInputFuncs;
    input = inputFuncs->create(node, NOT_SCALAR, "Input", event);
    for (size_t i = 0; i < count; ++i) {
        // Indexed by slot, not by i, as display order differs from slot order: the colour band's
        // "Col 0" is entry 2 but goes to slot 4.
        inputs[overrides[i].slot] =
            inputFuncs->create(node, overrides[i].type, overrides[i].name, event);
    }
    output = hostServices.nodeOutputFuncs->create(node, NOT_COLOR, "Color");
}

bool overrideScalar(const NodeInputFuncs *inputFuncs, NodeInputID input, LWNodalAccess *access,
                    double &value) {
    if (inputFuncs->check(input)) {
        inputFuncs->evaluate(input, access, &value);
        return true;
    }
    return false;
}

namespace {

template <typename T>
void storeRelease(T &to, T value) {
    // A reader that acquires a value stored here also sees the odd sequence number before it, so
    // its closing check fails and it reads again.
    __atomic_store(&to, &value, __ATOMIC_RELEASE);
}

void storePrepared(PreparedBands &to, const PreparedBands &from) {
    for (int i = 0; i < 4; ++i) {
        storeRelease(to.bounds[i], from.bounds[i]);
        storeRelease(to.lowers[i], from.lowers[i]);
        storeRelease(to.spans[i], from.spans[i]);
        BandConstants &band = to.bands[i];
        const BandConstants &source = from.bands[i];
        storeRelease(band.width, source.width);
        storeRelease(band.curve, source.curve);
    }
    storeRelease(to.blends, from.blends);
}

} // namespace

void publishBands(PublishedBands &published, const BandSettings &bands) {
    // Only this thread writes current and the sequence numbers.
    uint32_t next = published.current ^ 1u;
    // Even between calls. From 4 it goes to 5 while the copy is filled and to 6 after, so a reader
    // that noted 4 sees the change.
    uint32_t sequence = published.sequence[next];
    // Odd before any field is written: each field's release orders it first.
    __atomic_store_n(&published.sequence[next], sequence + 1, __ATOMIC_RELAXED);
    storePrepared(published.copies[next], prepareBands(bands));
    __atomic_store_n(&published.sequence[next], sequence + 2, __ATOMIC_RELEASE);
    // Comes last: switched earlier, readers would be sent to a copy with an odd number and loop
    // until it was finished.
    __atomic_store_n(&published.current, next, __ATOMIC_RELEASE);
}

void refreshNodePanel(LWXPanelID panel) {
    if (panel != nullptr) {
        hostServices.xpanelFuncs->viewRefresh(panel);
    }
}

void destroyNodeRecord(void *record, LWXPanelID panel) {
    // The panel goes first, while the record still exists.
    if (panel != nullptr) {
        hostServices.xpanelFuncs->destroy(panel);
    }
    alignedRelease(record);
}
