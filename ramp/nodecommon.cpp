#include "nodecommon.h"

#include "../module/services.h"
#include "../platform/aligned.h"

void *allocateNodeRecord(size_t size, LWError *err) {
    void *record = alignedAllocZeroed(size, 16);
    if (record == nullptr) {
        *err = "alloc Err";
    }
    return record;
}

void setDefaultBands(double keys[4], double ext[4]) {
    keys[0] = 0.35;
    keys[1] = 0.75;
    keys[2] = 1.0;
    keys[3] = 1.0;
    for (int i = 0; i < 4; ++i) {
        ext[i] = 1.0;
    }
}

void copyBands(double toKeys[4], double toExt[4], BlendCurve toBlend[4], const double keys[4],
               const double ext[4], const BlendCurve blend[4]) {
    for (int i = 0; i < 4; ++i) {
        toKeys[i] = keys[i];
        toExt[i] = ext[i];
        toBlend[i] = blend[i];
    }
}

void setNodeLook(NodeID node) {
    int nodeColor[3] = {100, 110, 113};
    hostServices.nodeFuncs->setNodeColor(node, nodeColor);
    hostServices.nodeFuncs->setNodePreviewType(node, NPT_RGB);
}

bool overrideScalar(const NodeInputFuncs *inputFuncs, NodeInputID input, LWNodalAccess *access,
                    double &value) {
    if (inputFuncs->check(input)) {
        inputFuncs->evaluate(input, access, &value);
        return true;
    }
    return false;
}

void sampleBands(const NodeInputFuncs *inputFuncs, LWNodalAccess *access,
                 const NodeInputID keyInputs[3], const NodeInputID extInputs[4],
                 const double storedKeys[4], const double storedExt[4], double keys[3],
                 double ext[4]) {
    for (int i = 0; i < 3; ++i) {
        keys[i] = storedKeys[i];
        overrideScalar(inputFuncs, keyInputs[i], access, keys[i]);
    }
    for (int i = 0; i < 4; ++i) {
        ext[i] = storedExt[i];
        overrideScalar(inputFuncs, extInputs[i], access, ext[i]);
    }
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
