// Both nodes' panels: the get, set and change-notify functions the host
// calls, and the static tables it draws the panels from.
#ifndef MORVANE_PANELS_PANELS_H
#define MORVANE_PANELS_PANELS_H

#include "module/host/lwhost.h"
#include "panels/shared/curvenames.h"
#include "panels/shared/valueids.h"

// Null where a setting has no value to show (its input is connected).
void *colorBandGet(void *inst, uint32_t vid);
// 1 when the node stores vid, else 0; values are stored unchecked.
int colorBandSet(void *inst, uint32_t vid, void *value);
// Tells the host the instance changed, on track and value events. Returns
// LWXPRC_NONE: the function refreshes the view itself where it must.
int colorBandChangeNotify(LWXPanelID panel, uint32_t cid, uint32_t vid, int event);

void *imageBandGet(void *inst, uint32_t vid);
int imageBandSet(void *inst, uint32_t vid, void *value);
// As the colour band's, and on focus also rechecks the image choice.
int imageBandChangeNotify(LWXPanelID panel, uint32_t cid, uint32_t vid, int event);

enum {
    COLOR_BAND_CONTROL_COUNT = 16,
    IMAGE_BAND_CONTROL_COUNT = 14,
    IMAGE_BAND_DATA_COUNT = 13,
};

// Each table ends with an all-zero entry; each hint table with two 0 words,
// its length known only from its entries. The host takes these through
// non-const pointers but never writes them.
extern const LWXPanelControl colorBandControls[COLOR_BAND_CONTROL_COUNT + 1];
extern const LWXPanelDataDesc colorBandDataDesc[COLOR_BAND_CONTROL_COUNT + 1];
extern const LWXPanelHint colorBandHints[];
extern const LWXPanelControl imageBandControls[IMAGE_BAND_CONTROL_COUNT + 1];
extern const LWXPanelDataDesc imageBandDataDesc[IMAGE_BAND_DATA_COUNT + 1];
extern const LWXPanelHint imageBandHints[];

#endif
