// The colour-band node: "Input" mapped through the band rule, with stored
// keys, widths and colours that connected inputs of the same name override.
#ifndef MORVANE_RAMP_COLORBAND_H
#define MORVANE_RAMP_COLORBAND_H

#include "../module/host/lwhost.h"
#include "bandrule.h"

// Override input slots; a slot is its panel value id minus the first one.
enum ColorBandSlot {
    CB_SLOT_KEY0 = 0, // "Key 0" .. "Key 2": slots 0-2
    CB_SLOT_COLR = 3, // "Color"
    CB_SLOT_COL0 = 4, // "Col 0" .. "Col 3": slots 4-7
    CB_SLOT_EXT0 = 8, // "Ext 0" .. "Ext 3": slots 8-11
    CB_SLOT_COUNT = 12,
};

struct ColorBandInst {
    double keys[4]; // the fourth is only carried
    double ext[4];
    RgbColor colr; // base colour; band 0 blends from it
    RgbColor col0;
    RgbColor col1;
    RgbColor col2;
    RgbColor col3;
    BlendCurve blend[4];
    LWXPanelID panel;
    NodeID node;
    NodeInputID input;
    NodeInputID inputs[CB_SLOT_COUNT];
    NodeOutputID output;
};

LWInstance colorBandCreate(void *priv, void *context, LWError *err);
void colorBandDestroy(LWInstance inst);
LWError colorBandCopy(LWInstance to, LWInstance from);
void colorBandEvaluate(LWInstance inst, LWNodalAccess *access, NodeOutputID output,
                       NodeValue value);
int colorBandInputEvent(void *inst, NodeInputID input, int event);

#endif
