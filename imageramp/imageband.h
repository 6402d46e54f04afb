// The image-ramp node: the band rule over five colours sampled along one
// row of a scene image.
//
// Who writes what: the host calls create, copy, destroy, load, save and the
// panel functions one at a time on its main thread; evaluate runs on many
// render threads at once and only reads the record.
#ifndef MORVANE_IMAGERAMP_IMAGEBAND_H
#define MORVANE_IMAGERAMP_IMAGEBAND_H

#include "module/host/lwhost.h"
#include "ramp/bandrule.h"
#include "ramp/nodecommon.h"

#include <stdint.h>

// Override input slots, all scalar.
enum ImageBandSlot {
    IB_SLOT_KEY0 = 0, // "Key 0" .. "Key 2": slots 0-2
    IB_SLOT_EXT0 = 3, // "Ext 0" .. "Ext 3": slots 3-6
    IB_SLOT_TEXV = 7, // "TextureV"
    IB_SLOT_COUNT = 8,
};

enum { IMAGE_NAME_BUFFER = 1024 };

struct ImageBandInst {
    BandSettings bands;                // create, copy, panel set, load; read by evaluate
                                       // only while a key or width input is connected
    PublishedBands published;          // bands prepared; as bands, read by evaluate
    double texV;                       // the sampled row, 0..1 down the image; as bands
    LWXPanelID panel;                  // the first interface activation; null until then
    NodeID node;                       // create
    NodeInputID input;                 // create; "Input"
    NodeInputID inputs[IB_SLOT_COUNT]; // create
    NodeOutputID output;               // create; "Color"
    LWImageID image;    // null for none; copy, panel choice and focus, load; read by evaluate
    int32_t imageIndex; // popup position of image: 0 none, else 1-based in the list; as image
    char nameBuf[IMAGE_NAME_BUFFER]; // text of the last popup item named; the panel's popup
};

// The one clamp of TextureV: v limited to [lowest, highest], NaN to lowest.
inline double limitTextureV(double v, double lowest, double highest) {
    double m = v > lowest ? v : lowest;
    return m < highest ? m : highest;
}

// The settings of a new node, on a zero-filled record.
void setImageBandDefaults(ImageBandInst &inst);

LWInstance imageBandCreate(void *priv, void *context, LWError *err);
void imageBandDestroy(LWInstance inst);
LWError imageBandCopy(LWInstance to, LWInstance from);
void imageBandEvaluate(LWInstance inst, LWNodalAccess *access, NodeOutputID output,
                       NodeValue value);
// Any connection change refreshes the panel; returns 0.
int imageBandInputEvent(void *inst, NodeInputID input, int event, int type);

#endif
