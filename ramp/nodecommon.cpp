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
        storeRelaxed(to.bounds[i], from.bounds[i]);
        storeRelaxed(to.lowerSpanSteps[i][0], from.lowerSpanSteps[i][0]);
        storeRelaxed(to.lowerSpanSteps[i][1], from.lowerSpanSteps[i][1]);
        BandConstants &band = to.bands[i];
        const BandConstants &source = from.bands[i];
        storeRelaxed(band.lower, source.lower);
        storeRelaxed(band.span, source.span);
        storeRelaxed(band.f0, source.f0);
        storeRelaxed(band.f1, source.f1);
        storeRelaxed(band.floor, source.floor);
        storeRelaxed(band.width, source.width);
        storeRelaxed(band.curve, source.curve);
    }
    storeRelaxed(to.blends, from.blends);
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

SampleBand readSampleBand(double t, const PublishedBands &published) {
    t = clampUnitQuiet(t);
    __m128d tv = _mm_set1_pd(t);
    for (;;) {
        uint32_t copy = __atomic_load_n(&published.current, __ATOMIC_ACQUIRE);
        uint32_t sequence = __atomic_load_n(&published.sequence[copy], __ATOMIC_ACQUIRE);
        const PreparedBands &p = published.copies[copy];
        // Only what this sample's band needs is read. A read that overlaps a
        // change may mix the settings, but still gives a band of 0 to 3, and
        // its values are thrown away below.
        __m128d past01 =
            _mm_cmpgt_pd(tv, _mm_set_pd(loadRelaxed(p.bounds[1]), loadRelaxed(p.bounds[0])));
        __m128d past2 = _mm_cmpgt_pd(tv, _mm_set1_pd(loadRelaxed(p.bounds[2])));
        int n = bandOf(past01, past2);
        const BandConstants &b = p.bands[n];
        SampleBand band{t,
                        n,
                        _mm_set_pd(loadRelaxed(b.span), loadRelaxed(b.lower)),
                        loadRelaxed(b.f0),
                        loadRelaxed(b.f1),
                        loadRelaxed(b.floor),
                        loadRelaxed(b.width),
                        loadRelaxed(b.curve),
                        loadRelaxed(p.blends)};
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if ((sequence & 1u) == 0 &&
            __atomic_load_n(&published.sequence[copy], __ATOMIC_RELAXED) == sequence) {
            return band;
        }
    }
}

SampleBand sampleBands(const NodeInputFuncs *inputFuncs, LWNodalAccess *access,
                       const NodeInputID keyInputs[3], const NodeInputID extInputs[4],
                       const BandSettings &stored, const PublishedBands &published, double t) {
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
    if (connected) {
        return sampleBand(t, sample.keys[0], sample.keys[1], sample.keys[2], sample.ext[0],
                          sample.ext[1], sample.ext[2], sample.ext[3], sample.blend[0],
                          sample.blend[1], sample.blend[2], sample.blend[3]);
    }
    return readSampleBand(t, published);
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
