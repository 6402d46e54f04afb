/*
 * Serves the colour band node's panel: the host reads and writes settings by value id, and change
 * events are passed on to the host as instance updates. Colours are handled here, while other ids
 * go to the shared band functions.
 */
#include "module/services/services.h"
#include "panels/bandvalues.h"
#include "panels/panels.h"
#include "ramp/colorband.h"

namespace {

// Keys, colours and widths: every id from VID_KEY0 to VID_EXT3 is governed
// by the input in slot id - VID_KEY0.
constexpr GoverningRun governedValues[] = {{VID_KEY0, VID_EXT3, CB_SLOT_KEY0}};
static_assert(governingSlot(governedValues, VID_KEY0) == CB_SLOT_KEY0, "Key 0");
static_assert(governingSlot(governedValues, VID_COLR) == CB_SLOT_COLR, "Color");
static_assert(governingSlot(governedValues, VID_COL0) == CB_SLOT_COL0, "Col 0");
static_assert(governingSlot(governedValues, VID_EXT0) == CB_SLOT_EXT0, "Ext 0");
// Together with the Key 0 check, this makes the id range exactly as long as the slot range, so a
// governed id cannot yield a slot beyond the last.
static_assert(governingSlot(governedValues, VID_EXT3) == CB_SLOT_COUNT - 1, "Ext 3");
static_assert(VID_COL3 - VID_COLR + 1 == CB_COLOR_COUNT, "colours in value-id order");

} // namespace

void *colorBandGet(void *instance, uint32_t vid) {
    ColorBandInst *inst = static_cast<ColorBandInst *>(instance);
    int slot = governingSlot(governedValues, vid);
    // The slot test must come first, since ids without a governing input give -1. A connected
    // input yields null in place of the stored value.
    if (slot >= 0 && inputConnected(inst->inputs[slot])) {
        return nullptr;
    }
    if (vid >= VID_COLR && vid <= VID_COL3) {
        // The table holds member pointers in value-id order, so the id's offset from VID_COLR
        // picks the colour.
        return &(inst->*colorBandColors[vid - VID_COLR]);
    }
    return bandValue(inst->bands, vid);
}

int colorBandSet(void *instance, uint32_t vid, void *value) {
    ColorBandInst *inst = static_cast<ColorBandInst *>(instance);
    if (vid >= VID_COLR && vid <= VID_COL3) {
        const double *rgb = static_cast<const double *>(value);
        inst->*colorBandColors[vid - VID_COLR] = RgbColor{rgb[0], rgb[1], rgb[2]};
        return 1;
    }
    return setBandValue(inst->bands, inst->published, vid, value);
}

int colorBandChangeNotify(LWXPanelID panel, uint32_t, uint32_t, int event) {
    if (event != LWXPEVENT_TRACK && event != LWXPEVENT_VALUE) {
        return LWXPRC_NONE;
    }
    // Data id 0 holds the node instance; when it is null there is nothing to update.
    void *inst = hostServices.xpanelFuncs->getData(panel, 0);
    if (inst != nullptr) {
        hostServices.instUpdate("NodeHandler", inst);
    }
    return LWXPRC_NONE;
}
