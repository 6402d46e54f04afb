/*
 * Creates, copies, evaluates and destroys instances of the colour-band node. For a sample,
 * colorBandEvaluate takes t from the connected input, sampleBands turns it into a band with its
 * weights, and rampColorIn then pulls the colours through ColorBandSource, so colour inputs the
 * sample does not need are not evaluated. Evaluation normally uses the published form of the
 * bands, so each function here that changes the stored bands publishes them again. The colours
 * have no published form and are read straight from the record.
 */
#include "ramp/colorband.h"

#include "module/services/services.h"
#include "ramp/nodecommon.h"

RgbColor ColorBandInst::*const colorBandColors[CB_COLOR_COUNT] = {
    &ColorBandInst::colr, &ColorBandInst::col0, &ColorBandInst::col1,
    &ColorBandInst::col2, &ColorBandInst::col3,
};

namespace {

// The override inputs in the order the node shows them.
const OverrideInput overrideInputs[CB_SLOT_COUNT] = {
    {"Color", NOT_COLOR, CB_SLOT_COLR},      {"Key 0", NOT_SCALAR, CB_SLOT_KEY0},
    {"Col 0", NOT_COLOR, CB_SLOT_COL0},      {"Ext 0", NOT_SCALAR, CB_SLOT_EXT0},
    {"Key 1", NOT_SCALAR, CB_SLOT_KEY0 + 1}, {"Col 1", NOT_COLOR, CB_SLOT_COL0 + 1},
    {"Ext 1", NOT_SCALAR, CB_SLOT_EXT0 + 1}, {"Key 2", NOT_SCALAR, CB_SLOT_KEY0 + 2},
    {"Col 2", NOT_COLOR, CB_SLOT_COL0 + 2},  {"Ext 2", NOT_SCALAR, CB_SLOT_EXT0 + 2},
    {"Col 3", NOT_COLOR, CB_SLOT_COL0 + 3},  {"Ext 3", NOT_SCALAR, CB_SLOT_EXT0 + 3},
};

// Colours from connected inputs, else from the stored settings.
struct ColorBandSource {
    const ColorBandInst *inst;
    LWNodalAccess *access;
    const NodeInputFuncs *inputFuncs;

    // Colour i of colorBandColors, whose input is in slot CB_SLOT_COLR + i.
    // Black where a connected input writes nothing.
    RgbColor color(int i) const {
        NodeInputID input = inst->inputs[CB_SLOT_COLR + i];
        if (inputFuncs->check(input)) {
            RgbColor c{0.0, 0.0, 0.0};
            inputFuncs->evaluate(input, access, &c);
            return c;
        }
        return inst->*colorBandColors[i];
    }
    // For band 2 this is colour 3, slot 6 ("Col 2"), and the colour it blends from is colour 2,
    // slot 5 ("Col 1"). Band 0 blends from colour 0, so n needs no special case.
    RgbColor fetchBandColor(int n) const { return color(n + 1); }
    RgbColor fetchPreviousColor(int n) const { return color(n); }
};

} // namespace

void setColorBandDefaults(ColorBandInst &inst) {
    setDefaultBands(inst.bands);
    // Relies on the zero-filled record: current and both sequence numbers start at 0, so this
    // first call fills copy 1. The base colour is not set below, as zeros already make it black.
    publishBands(inst.published, inst.bands);
    inst.col0 = RgbColor{0.5, 0.5, 0.5};
    inst.col1 = RgbColor{0.75, 0.75, 0.75};
    inst.col2 = RgbColor{1.0, 1.0, 1.0};
    inst.col3 = RgbColor{1.0, 1.0, 1.0};
}

LWInstance colorBandCreate(void *, void *context, LWError *err) {
    ColorBandInst *inst =
        static_cast<ColorBandInst *>(allocateNodeRecord(sizeof(ColorBandInst), err));
    if (inst == nullptr) {
        return nullptr;
    }
    NodeID node = static_cast<NodeID>(context);
    setColorBandDefaults(*inst);
    inst->node = node;

    setNodeLook(node);
    createNodeConnections(node, overrideInputs, CB_SLOT_COUNT, colorBandInputEvent, inst->input,
                          inst->inputs, inst->output);
    return inst;
}

void colorBandDestroy(LWInstance instance) {
    ColorBandInst *inst = static_cast<ColorBandInst *>(instance);
    if (inst != nullptr) {
        destroyNodeRecord(inst, inst->panel);
    }
}

LWError colorBandCopy(LWInstance toInstance, LWInstance fromInstance) {
    ColorBandInst *to = static_cast<ColorBandInst *>(toInstance);
    const ColorBandInst *from = static_cast<const ColorBandInst *>(fromInstance);
    to->bands = from->bands;
    // Prepared afresh, not copied from the source: the sequence numbers and current belong to this
    // record's own readers and must only move forward. The node, connections and panel also stay
    // the target's own.
    publishBands(to->published, to->bands);
    for (RgbColor ColorBandInst::*color : colorBandColors) {
        to->*color = from->*color;
    }
    return nullptr;
}

void colorBandEvaluate(LWInstance instance, LWNodalAccess *access, NodeOutputID, NodeValue value) {
    const ColorBandInst *inst = static_cast<const ColorBandInst *>(instance);
    const NodeInputFuncs *inputFuncs = hostServices.nodeInputFuncs;
    // Stays black when "Input" is not connected, whatever the settings.
    RgbColor result{0.0, 0.0, 0.0};
    if (inputFuncs->check(inst->input)) {
        double t = 0.0;
        inputFuncs->evaluate(inst->input, access, &t);
        SampleBand band = sampleBands(inputFuncs, access, &inst->inputs[CB_SLOT_KEY0],
                                      &inst->inputs[CB_SLOT_EXT0], inst->bands, inst->published, t);
        ColorBandSource source{inst, access, inputFuncs};
        // ColorBandSource declares no plainFetches, so a step band fetches its own colour alone
        // and the previous colour's input is not evaluated.
        result = rampColorIn(band, source);
    }
    hostServices.nodeOutputFuncs->setValue(value, &result);
}

int colorBandInputEvent(void *instance, NodeInputID, int, int) {
    refreshNodePanel(static_cast<const ColorBandInst *>(instance)->panel);
    return 0;
}
