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

BandSettings sampleBands(const NodeInputFuncs *inputFuncs, LWNodalAccess *access,
                         const NodeInputID keyInputs[3], const NodeInputID extInputs[4],
                         const BandSettings &stored) {
    BandSettings sample = stored;
    for (int i = 0; i < 3; ++i) {
        overrideScalar(inputFuncs, keyInputs[i], access, sample.keys[i]);
    }
    for (int i = 0; i < 4; ++i) {
        overrideScalar(inputFuncs, extInputs[i], access, sample.ext[i]);
    }
    return sample;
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
