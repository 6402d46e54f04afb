#include "../imageramp/imagechoice.h"
#include "../module/services.h"
#include "bandvalues.h"
#include "panels.h"

namespace {

bool connected(const ImageBandInst *inst, int slot) {
    return hostServices.nodeInputFuncs->check(inst->inputs[slot]) != 0;
}

// Entries typed in the panel stay within the image; NaN gives the low end.
double clampTextureV(double v) {
    double m = v > 0.01 ? v : 0.01;
    return m < 0.99 ? m : 0.99;
}

} // namespace

void *imageBandGet(void *instance, uint32_t vid) {
    ImageBandInst *inst = static_cast<ImageBandInst *>(instance);
    if (vid >= VID_KEY0 && vid <= VID_KEY2) {
        int slot = IB_SLOT_KEY0 + int(vid - VID_KEY0);
        return connected(inst, slot) ? nullptr : &inst->keys[vid - VID_KEY0];
    }
    if (vid >= VID_EXT0 && vid <= VID_EXT3) {
        int slot = IB_SLOT_EXT0 + int(vid - VID_EXT0);
        return connected(inst, slot) ? nullptr : &inst->ext[vid - VID_EXT0];
    }
    if (vid >= VID_FLAG0 && vid <= VID_FLAG3) {
        return &inst->blend[vid - VID_FLAG0];
    }
    if (vid == VID_IMAGE) {
        return &inst->imageIndex;
    }
    if (vid == VID_TEXV) {
        return connected(inst, IB_SLOT_TEXV) ? nullptr : &inst->texV;
    }
    return nullptr;
}

int imageBandSet(void *instance, uint32_t vid, void *value) {
    ImageBandInst *inst = static_cast<ImageBandInst *>(instance);
    if (vid == VID_TEXV) {
        inst->texV = clampTextureV(*static_cast<const double *>(value));
        return 1;
    }
    if (vid == VID_IMAGE) {
        return chooseImage(inst, *static_cast<const int32_t *>(value));
    }
    return setBandValue(inst->keys, inst->ext, inst->blend, vid, value);
}

void imageBandChangeNotify(LWXPanelID panel, uint32_t, uint32_t, int event) {
    if (event != LWXPEVENT_TRACK && event != LWXPEVENT_VALUE && event != LWXPEVENT_FOCUS) {
        return;
    }
    void *inst = hostServices.xpanelFuncs->getData(panel, 0);
    if (inst == nullptr) {
        return;
    }
    if (event == LWXPEVENT_FOCUS) {
        // Images may have been added or removed while the panel was away.
        revalidateImage(static_cast<ImageBandInst *>(inst));
        hostServices.xpanelFuncs->viewRefresh(panel);
    }
    hostServices.instUpdate("NodeHandler", inst);
}
