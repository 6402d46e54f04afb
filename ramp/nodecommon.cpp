#include "nodecommon.h"

#include "../module/host/services.h"
#include "../platform/aligned.h"

void *allocateNodeRecord(size_t size, LWError *err) {
    void *record = alignedAllocZeroed(size, 16);
    if (record == nullptr) {
        *err = "alloc Err";
    }
    return record;
}

void setDefaultBands(BandSettings &bands) {
    bands.keys[0] = 0.35;
    bands.keys[1] = 0.75;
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
T loadRelaxed(const T &from) {
    T value;
    __atomic_load(&from, &value, __ATOMIC_RELAXED);
    return value;
}
template <typename T>
void storeRelaxed(T &to, T value) {
    __atomic_store(&to, &value, __ATOMIC_RELAXED);
}

void storePrepared(PreparedBands &to, const PreparedBands &from) {
    for (int i = 0; i < 4; ++i) {
        storeRelaxed(to.edges[i], from.edges[i]);
        storeRelaxed(to.spans[i], from.spans[i]);
        storeRelaxed(to.ext[i], from.ext[i]);
        storeRelaxed(to.curves[i], from.curves[i]);
    }
}

void loadPrepared(PreparedBands &to, const PreparedBands &from) {
    for (int i = 0; i < 4; ++i) {
        to.edges[i] = loadRelaxed(from.edges[i]);
        to.spans[i] = loadRelaxed(from.spans[i]);
        to.ext[i] = loadRelaxed(from.ext[i]);
        to.curves[i] = loadRelaxed(from.curves[i]);
    }
}

} // namespace

void publishBands(PublishedBands &published, const BandSettings &bands) {
    // Only this thread writes current and the sequence numbers.
    uint32_t next = published.current ^ 1u;
    uint32_t sequence = published.sequence[next];
    storeRelaxed(published.sequence[next], sequence + 1);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    storePrepared(published.copies[next], prepareBands(bands));
    __atomic_store_n(&published.sequence[next], sequence + 2, __ATOMIC_RELEASE);
    __atomic_store_n(&published.current, next, __ATOMIC_RELEASE);
}

PreparedBands readBands(const PublishedBands &published) {
    PreparedBands prepared;
    for (;;) {
        uint32_t copy = __atomic_load_n(&published.current, __ATOMIC_ACQUIRE);
        uint32_t sequence = __atomic_load_n(&published.sequence[copy], __ATOMIC_ACQUIRE);
        loadPrepared(prepared, published.copies[copy]);
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if ((sequence & 1u) == 0 &&
            __atomic_load_n(&published.sequence[copy], __ATOMIC_RELAXED) == sequence) {
            return prepared;
        }
    }
}

PreparedBands sampleBands(const NodeInputFuncs *inputFuncs, LWNodalAccess *access,
                          const NodeInputID keyInputs[3], const NodeInputID extInputs[4],
                          const BandSettings &stored, const PublishedBands &published) {
    // The stored settings are read only when an input is connected: a panel
    // edit may be writing them.
    BandSettings sample;
    bool connected = false;
    const NodeInputID *inputs[2] = {keyInputs, extInputs};
    double *values[2] = {sample.keys, sample.ext};
    for (int kind = 0; kind < 2; ++kind) {
        for (int i = 0; i < 3 + kind; ++i) {
            if (inputFuncs->check(inputs[kind][i])) {
                if (!connected) {
                    sample = stored;
                    connected = true;
                }
                inputFuncs->evaluate(inputs[kind][i], access, &values[kind][i]);
            }
        }
    }
    return connected ? prepareBands(sample) : readBands(published);
}

void refreshNodePanel(LWXPanelID panel) {
    if (panel != nullptr) {
        hostServices.xpanelFuncs->viewRefresh(panel);
    }
}

void destroyNodeRecord(void *record, LWXPanelID panel) {
    if (panel != nullptr) {
        hostServices.xpanelFuncs->destroy(panel);
    }
    alignedRelease(record);
}
