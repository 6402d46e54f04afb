// The image-ramp node: the band rule over five colours sampled along one
// row of a scene image.
#ifndef MORVANE_IMAGERAMP_IMAGEBAND_H
#define MORVANE_IMAGERAMP_IMAGEBAND_H

#include "../module/host/lwhost.h"
#include "../ramp/bandrule.h"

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
    double keys[4]; // the fourth is only carried
    double ext[4];
    BlendCurve blend[4];
    double texV; // the sampled row, 0..1 down the image
    LWXPanelID panel;
    NodeID node;
    NodeInputID input;
    NodeInputID inputs[IB_SLOT_COUNT];
    NodeOutputID output;
    LWImageID image;    // null for none
    int32_t imageIndex; // popup position of image: 0 none, else 1-based in the list
    char nameBuf[IMAGE_NAME_BUFFER]; // text of the last popup item named
};

LWInstance imageBandCreate(void *priv, void *context, LWError *err);
void imageBandDestroy(LWInstance inst);
LWError imageBandCopy(LWInstance to, LWInstance from);
void imageBandEvaluate(LWInstance inst, LWNodalAccess *access, NodeOutputID output,
                       NodeValue value);
int imageBandInputEvent(void *inst, NodeInputID input, int event);

#endif
