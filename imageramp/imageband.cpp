#include "imageramp/imageband.h"

#include "module/services/services.h"
#include "ramp/nodecommon.h"

namespace {

// Columns of the sampled row: the centres of five equal columns. Band n
// shows bandColumns[n] and blends from previousColumns[n].
const double bandColumns[4] = {0.3, 0.5, 0.7, 0.9};
// From the second entry on, each column is the one bandColumns holds a place earlier: band 1
// blends from 0.3 to 0.5, and band 2 starts from that same 0.5.
const double previousColumns[4] = {0.1, 0.3, 0.5, 0.7};

// The override inputs in the order the node shows them; all scalar.
const OverrideInput overrideInputs[IB_SLOT_COUNT] = {
    {"Key 0", NOT_SCALAR, IB_SLOT_KEY0},     {"Ext 0", NOT_SCALAR, IB_SLOT_EXT0},
    {"Key 1", NOT_SCALAR, IB_SLOT_KEY0 + 1}, {"Ext 1", NOT_SCALAR, IB_SLOT_EXT0 + 1},
    {"Key 2", NOT_SCALAR, IB_SLOT_KEY0 + 2}, {"Ext 2", NOT_SCALAR, IB_SLOT_EXT0 + 2},
    {"Ext 3", NOT_SCALAR, IB_SLOT_EXT0 + 3}, {"TextureV", NOT_SCALAR, IB_SLOT_TEXV},
};

// Colours sampled from the chosen image along row v. Each fetch is a host
// call, so the rule must not fetch what it does not need.
struct ImageBandSource {
    const LWImageList *images;
    LWImageID image;
    double v;
    double spotSize;

    RgbColor sample(double x) const {
        double rgb[3] = {0.0, 0.0, 0.0};
        // The zeros above make the colour black should the host leave rgb unwritten.
        images->RGBSpot(image, x, v, spotSize, 0, rgb);
        return RgbColor{rgb[0], rgb[1], rgb[2]};
    }
    RgbColor fetchBandColor(int n) const { return sample(bandColumns[n]); }
    RgbColor fetchPreviousColor(int n) const { return sample(previousColumns[n]); }
};

} // namespace

void setImageBandDefaults(ImageBandInst &inst) {
    setDefaultBands(inst.bands);
    publishBands(inst.published, inst.bands);
    inst.texV = 0.1;
}

LWInstance imageBandCreate(void *, void *context, LWError *err) {
    ImageBandInst *inst =
        static_cast<ImageBandInst *>(allocateNodeRecord(sizeof(ImageBandInst), err));
    if (inst == nullptr) {
        return nullptr;
    }
    NodeID node = static_cast<NodeID>(context);
    setImageBandDefaults(*inst);
    inst->node = node;

    setNodeLook(node);
    createNodeConnections(node, overrideInputs, IB_SLOT_COUNT, imageBandInputEvent, inst->input,
                          inst->inputs, inst->output);
    return inst;
}

void imageBandDestroy(LWInstance instance) {
    ImageBandInst *inst = static_cast<ImageBandInst *>(instance);
    // The test must come first, because inst->panel is read to make the call.
    if (inst != nullptr) {
        destroyNodeRecord(inst, inst->panel);
    }
}

LWError imageBandCopy(LWInstance toInstance, LWInstance fromInstance) {
    ImageBandInst *to = static_cast<ImageBandInst *>(toInstance);
    const ImageBandInst *from = static_cast<const ImageBandInst *>(fromInstance);
    to->bands = from->bands;
    // Prepared anew from the copied bands, so the two cannot disagree. The target keeps its own
    // panel, node and inputs.
    publishBands(to->published, to->bands);
    to->texV = from->texV;
    to->image = from->image;
    to->imageIndex = from->imageIndex;
    return nullptr;
}

void imageBandEvaluate(LWInstance instance, LWNodalAccess *access, NodeOutputID, NodeValue value) {
    const ImageBandInst *inst = static_cast<const ImageBandInst *>(instance);
    const NodeInputFuncs *inputFuncs = hostServices.nodeInputFuncs;
    RgbColor result{0.0, 0.0, 0.0};
    double t = 0.0;
    if (overrideScalar(inputFuncs, inst->input, access, t) && inst->image != nullptr) {
        SampleBand band = sampleBands(inputFuncs, access, &inst->inputs[IB_SLOT_KEY0],
                                      &inst->inputs[IB_SLOT_EXT0], inst->bands, inst->published, t);
        // An unconnected row is used as stored, without the clamp: a texV of 0 samples at 0, while
        // a connected 0 becomes 0.05.
        double v = inst->texV;
        if (overrideScalar(inputFuncs, inst->inputs[IB_SLOT_TEXV], access, v)) {
            // A connected row keeps away from the image's top and bottom edges.
            v = limitTextureV(v, 0.05, 0.95);
        }
        ImageBandSource source{hostServices.imageList, inst->image, v, access->spotSize};
        result = rampColorIn(band, source);
    }
    hostServices.nodeOutputFuncs->setValue(value, &result);
}

int imageBandInputEvent(void *instance, NodeInputID, int, int) {
    refreshNodePanel(static_cast<const ImageBandInst *>(instance)->panel);
    return 0;
}
