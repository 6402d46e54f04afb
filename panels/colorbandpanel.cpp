#include "../module/services.h"
#include "../ramp/colorband.h"
#include "bandvalues.h"
#include "panels.h"

namespace {

// The five colours in value-id order, VID_COLR first.
RgbColor ColorBandInst::*const colorByVid[5] = {
    &ColorBandInst::colr, &ColorBandInst::col0, &ColorBandInst::col1,
    &ColorBandInst::col2, &ColorBandInst::col3,
};

// Ids VID_KEY0 .. VID_EXT3 are governed by the input in slot id - VID_KEY0.
bool governingInputConnected(const ColorBandInst *inst, uint32_t vid) {
    return hostServices.nodeInputFuncs->check(inst->inputs[vid - VID_KEY0]) != 0;
}

} // namespace

void *colorBandGet(void *instance, uint32_t vid) {
    ColorBandInst *inst = static_cast<ColorBandInst *>(instance);
    if (vid >= VID_KEY0 && vid <= VID_EXT3 && governingInputConnected(inst, vid)) {
        return nullptr;
    }
    if (vid >= VID_KEY0 && vid <= VID_KEY2) {
        return &inst->keys[vid - VID_KEY0];
    }
    if (vid >= VID_COLR && vid <= VID_COL3) {
        return &(inst->*colorByVid[vid - VID_COLR]);
    }
    if (vid >= VID_EXT0 && vid <= VID_EXT3) {
        return &inst->ext[vid - VID_EXT0];
    }
    if (vid >= VID_FLAG0 && vid <= VID_FLAG3) {
        return &inst->blend[vid - VID_FLAG0];
    }
    return nullptr;
}

int colorBandSet(void *instance, uint32_t vid, void *value) {
    ColorBandInst *inst = static_cast<ColorBandInst *>(instance);
    if (vid >= VID_COLR && vid <= VID_COL3) {
        const double *rgb = static_cast<const double *>(value);
        inst->*colorByVid[vid - VID_COLR] = RgbColor{rgb[0], rgb[1], rgb[2]};
        return 1;
    }
    return setBandValue(inst->keys, inst->ext, inst->blend, vid, value);
}

void colorBandChangeNotify(LWXPanelID panel, uint32_t, uint32_t, int event) {
    if (event != LWXPEVENT_TRACK && event != LWXPEVENT_VALUE) {
        return;
    }
    void *inst = hostServices.xpanelFuncs->getData(panel, 0);
    if (inst != nullptr) {
        hostServices.instUpdate("NodeHandler", inst);
    }
}
