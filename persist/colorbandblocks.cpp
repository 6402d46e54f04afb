// The colour-band node's blocks: the three band blocks, then its five
// colours, COLR and COL0 to COL3.
#include "persist/sceneblocks.h"

#include "ramp/colorband.h"

// The loops below reach colour i's block as SB_COLR + i, so SB_COLR to SB_COL3 must stay adjacent
// and in the order of colorBandColors; this checks only their number.
static_assert(SB_COL3 - SB_COLR + 1 == CB_COLOR_COUNT, "colour blocks in colour order");

LWError colorBandSave(LWInstance instance, const LWSaveState *save) {
    const ColorBandInst *inst = static_cast<const ColorBandInst *>(instance);
    saveBandBlocks(save, inst->bands);
    for (int i = 0; i < CB_COLOR_COUNT; ++i) {
        saveColorBlock(save, SB_COLR + i, inst->*colorBandColors[i]);
    }
    return nullptr;
}

LWError colorBandLoad(LWInstance instance, const LWLoadState *load) {
    ColorBandInst *inst = static_cast<ColorBandInst *>(instance);
    LWID id;
    // Blocks may come in any order, and a setting whose block is absent keeps its value.
    while ((id = load->findBlk(load->readData, sceneBlockTable)) != 0) {
        if (!loadBandBlock(load, id, inst->bands)) {
            for (int i = 0; i < CB_COLOR_COUNT; ++i) {
                if (id == sceneBlockTable[SB_COLR + i].id) {
                    loadColorBlock(load, inst->*colorBandColors[i]);
                }
            }
        }
        load->endBlk(load->readData);
    }
    // Runs after the loop, once the bands hold everything that was read.
    publishBands(inst->published, inst->bands);
    return nullptr;
}
