// The colour-band node: "Input" mapped through the band rule, with stored
// keys, widths and colours that connected inputs of the same name override.
//
// Who writes what: the host calls create, copy, destroy, load, save and the
// panel functions one at a time on its main thread; evaluate runs on many
// render threads at once and only reads the record.
#ifndef MORVANE_RAMP_COLORBAND_H
#define MORVANE_RAMP_COLORBAND_H

#include "module/host/lwhost.h"
#include "ramp/bandrule.h"
#include "ramp/nodecommon.h"

// Override input slots. Keys, colours and widths keep the order of their
// value ids, so the panel finds an input by its value id (panels/).
enum ColorBandSlot {
    CB_SLOT_KEY0 = 0, // "Key 0" .. "Key 2": slots 0-2
    CB_SLOT_COLR = 3, // "Color"
    CB_SLOT_COL0 = 4, // "Col 0" .. "Col 3": slots 4-7
    CB_SLOT_EXT0 = 8, // "Ext 0" .. "Ext 3": slots 8-11
    CB_SLOT_COUNT = 12,
};

struct ColorBandInst {
    BandSettings bands;                // create, copy, panel set, load; read by evaluate
                                       // only while a key or width input is connected
    PublishedBands published;          // bands prepared; as bands, read by evaluate
    RgbColor colr;                     // base colour, band 0 blends from it; as bands
    RgbColor col0;                     // band 0's colour; as bands
    RgbColor col1;                     // band 1's; as bands
    RgbColor col2;                     // band 2's; as bands
    RgbColor col3;                     // band 3's; as bands
    LWXPanelID panel;                  // the first interface activation; null until then
    NodeID node;                       // create
    NodeInputID input;                 // create; "Input"
    NodeInputID inputs[CB_SLOT_COUNT]; // create
    NodeOutputID output;               // create; "Color"
};

// The five colours in the order of their inputs, value ids and scene
// blocks: the base colour, then bands 0 to 3. Colour i is the one that
// band i blends from, colour i + 1 band i's own.
enum { CB_COLOR_COUNT = 5 };
extern RgbColor ColorBandInst::*const colorBandColors[CB_COLOR_COUNT];

// The settings of a new node, on a zero-filled record.
void setColorBandDefaults(ColorBandInst &inst);

LWInstance colorBandCreate(void *priv, void *context, LWError *err);
void colorBandDestroy(LWInstance inst);
LWError colorBandCopy(LWInstance to, LWInstance from);
void colorBandEvaluate(LWInstance inst, LWNodalAccess *access, NodeOutputID output,
                       NodeValue value);
// Any connection change refreshes the panel; returns 0.
int colorBandInputEvent(void *inst, NodeInputID input, int event, int type);

#endif
