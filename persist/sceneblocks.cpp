/*
 * Turns the nodes' settings into scene blocks and back. The save helpers open, write and close a
 * whole block, while the load helpers only read its contents: the node's findBlk loop has already
 * found the block and ends it. Doubles are stored as floats, and the four curve codes as one
 * packed word. A value the state does not deliver leaves the setting as it was.
 */
#include "persist/sceneblocks.h"

// SceneBlock values index this table, so both must keep the same order.
const LWBlockIdent sceneBlockTable[SB_COUNT + 1] = {
    /* SB_FLAG */ {LWID_('F', 'L', 'A', 'G'), "Flag"},
    /* SB_KEYS */ {LWID_('K', 'E', 'Y', 'S'), "Keys"},
    /* SB_EXTN */ {LWID_('E', 'X', 'T', 'N'), "Extn"},
    /* SB_COLR */ {LWID_('C', 'O', 'L', 'R'), "Colr"},
    /* SB_COL0 */ {LWID_('C', 'O', 'L', '0'), "Col0"},
    /* SB_COL1 */ {LWID_('C', 'O', 'L', '1'), "Col1"},
    /* SB_COL2 */ {LWID_('C', 'O', 'L', '2'), "Col2"},
    /* SB_COL3 */ {LWID_('C', 'O', 'L', '3'), "Col3"},
    /* SB_TEXV */ {LWID_('T', 'E', 'X', 'V'), "TexV"},
    /* SB_IIMG */ {LWID_('I', 'I', 'M', 'G'), "Image"},
    /* end     */ {0, nullptr},
};

namespace {

// A state may claim more than was asked for, or a negative count.
int delivered(int count, int asked) {
    if (count < 0) {
        return 0;
    }
    return count < asked ? count : asked;
}

} // namespace

uint32_t packBlendCurves(const BlendCurve blend[4]) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
        BlendCurve code = blend[k];
        // A code above 7 would spill into the next band's bits. Codes 1, 2, 0, 4 pack to 1 + (2 <<
        // 3) + (4 << 9) = 0x811.
        uint32_t field = (code >= 0 && code <= 7) ? uint32_t(code) : uint32_t(BLEND_LINEAR);
        word |= field << (3 * k);
    }
    return word;
}

void unpackBlendCurves(uint32_t word, BlendCurve blend[4]) {
    for (int k = 0; k < 4; ++k) {
        blend[k] = BlendCurve((word >> (3 * k)) & 7u);
    }
}

void saveFloatBlock(const LWSaveState *save, int block, const double *values, int count) {
    // Room for four values, so count must not exceed 4, here and in loadFloatBlock.
    float floats[4];
    for (int i = 0; i < count; ++i) {
        floats[i] = float(values[i]);
    }
    save->beginBlk(save->writeData, &sceneBlockTable[block], 1);
    save->writeFP(save->writeData, floats, count);
    save->endBlk(save->writeData);
}

void loadFloatBlock(const LWLoadState *load, double *values, int count) {
    float floats[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int n = delivered(load->readFP(load->readData, floats, count), count);
    for (int i = 0; i < n; ++i) {
        values[i] = double(floats[i]);
    }
}

void saveColorBlock(const LWSaveState *save, int block, const RgbColor &color) {
    const double values[3] = {color.r, color.g, color.b};
    saveFloatBlock(save, block, values, 3);
}

void loadColorBlock(const LWLoadState *load, RgbColor &color) {
    // Starts from the current colour, so that a short read keeps the rest: with two floats
    // delivered, r and g change and b stays.
    double values[3] = {color.r, color.g, color.b};
    loadFloatBlock(load, values, 3);
    color = RgbColor{values[0], values[1], values[2]};
}

void saveFlagBlock(const LWSaveState *save, const BlendCurve blend[4]) {
    uint32_t word = packBlendCurves(blend);
    save->beginBlk(save->writeData, &sceneBlockTable[SB_FLAG], 1);
    save->writeU4(save->writeData, &word, 1);
    save->endBlk(save->writeData);
}

void loadFlagBlock(const LWLoadState *load, BlendCurve blend[4]) {
    uint32_t word = 0;
    // Without this check a failed read would unpack the initial 0 and set all four curves to code
    // 0.
    if (delivered(load->readU4(load->readData, &word, 1), 1) == 1) {
        unpackBlendCurves(word, blend);
    }
}

void saveBandBlocks(const LWSaveState *save, const BandSettings &bands) {
    saveFlagBlock(save, bands.blend);
    saveFloatBlock(save, SB_KEYS, bands.keys, 4);
    saveFloatBlock(save, SB_EXTN, bands.ext, 4);
}

// On false nothing has been read, so the caller can still match the id against its own blocks.
bool loadBandBlock(const LWLoadState *load, LWID id, BandSettings &bands) {
    if (id == sceneBlockTable[SB_FLAG].id) {
        loadFlagBlock(load, bands.blend);
    } else if (id == sceneBlockTable[SB_KEYS].id) {
        loadFloatBlock(load, bands.keys, 4);
    } else if (id == sceneBlockTable[SB_EXTN].id) {
        loadFloatBlock(load, bands.ext, 4);
    } else {
        return false;
    }
    return true;
}
