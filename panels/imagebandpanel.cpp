/*
 * Serves the image band node's panel, with the image choice and TextureV handled here and the
 * remaining ids passed to the shared band functions. Regaining focus also rechecks the chosen
 * image before the host is told of the change.
 */
#include "imageramp/imagechoice.h"
#include "module/services/services.h"
#include "panels/bandvalues.h"
#include "panels/panels.h"

namespace {

// Keys and widths keep their value-id order in the slots; TextureV has its
// own.
constexpr GoverningRun governedValues[] = {
    {VID_KEY0, VID_KEY2, IB_SLOT_KEY0},
    {VID_EXT0, VID_EXT3, IB_SLOT_EXT0},
    {VID_TEXV, VID_TEXV, IB_SLOT_TEXV},
};
static_assert(governingSlot(governedValues, VID_KEY0) == IB_SLOT_KEY0, "Key 0");
static_assert(governingSlot(governedValues, VID_EXT0) == IB_SLOT_EXT0, "Ext 0");
// The widths must end right before TextureV, whose slot is the last. VID_EXT2, for example, maps
// to IB_SLOT_EXT0 + 2.
static_assert(governingSlot(governedValues, VID_EXT3) == IB_SLOT_TEXV - 1, "Ext 3");
static_assert(governingSlot(governedValues, VID_TEXV) == IB_SLOT_COUNT - 1, "TextureV");

} // namespace

void *imageBandGet(void *instance, uint32_t vid) {
    ImageBandInst *inst = static_cast<ImageBandInst *>(instance);
    int slot = governingSlot(governedValues, vid);
    // Image and curve ids have no run in the table, so their slot is -1 and their stored values
    // are returned whatever is connected.
    if (slot >= 0 && inputConnected(inst->inputs[slot])) {
        return nullptr;
    }
    if (vid == VID_IMAGE) {
        return &inst->imageIndex;
    }
    if (vid == VID_TEXV) {
        return &inst->texV;
    }
    return bandValue(inst->bands, vid);
}

int imageBandSet(void *instance, uint32_t vid, void *value) {
    ImageBandInst *inst = static_cast<ImageBandInst *>(instance);
    if (vid == VID_TEXV) {
        // Entries typed in the panel stay within the image.
        inst->texV = limitTextureV(*static_cast<const double *>(value), 0.01, 0.99);
        return 1;
    }
    if (vid == VID_IMAGE) {
        // The result of chooseImage becomes the refresh code the host receives.
        return chooseImage(inst, *static_cast<const int32_t *>(value));
    }
    return setBandValue(inst->bands, inst->published, vid, value);
}

int imageBandChangeNotify(LWXPanelID panel, uint32_t, uint32_t, int event) {
    if (event != LWXPEVENT_TRACK && event != LWXPEVENT_VALUE && event != LWXPEVENT_FOCUS) {
        return LWXPRC_NONE;
    }
    void *inst = hostServices.xpanelFuncs->getData(panel, 0);
    if (inst == nullptr) {
        return LWXPRC_NONE;
    }
    // The image is rechecked before the view refresh, so that values the panel reads again come
    // from the updated instance. Focus then continues to the same instance update as the track and
    // value events.
    if (event == LWXPEVENT_FOCUS) {
        // Images may have been added or removed while the panel was away.
        revalidateImage(static_cast<ImageBandInst *>(inst));
        hostServices.xpanelFuncs->viewRefresh(panel);
    }
    hostServices.instUpdate("NodeHandler", inst);
    return LWXPRC_NONE;
}
