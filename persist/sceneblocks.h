// Scene blocks of both nodes: the shared block table and helpers here and in
// sceneblocks.cpp, each node's save and load through the host's save and
// load states in colorbandblocks.cpp and imagebandblocks.cpp.
#ifndef MORVANE_PERSIST_SCENEBLOCKS_H
#define MORVANE_PERSIST_SCENEBLOCKS_H

#include "module/host/lwhost.h"
#include "ramp/bandrule.h"

#include <stdint.h>

// Positions in sceneBlockTable.
enum SceneBlock {
    SB_FLAG = 0,
    SB_KEYS,
    SB_EXTN,
    SB_COLR,
    SB_COL0,
    SB_COL1,
    SB_COL2,
    SB_COL3,
    SB_TEXV,
    SB_IIMG,
    SB_COUNT,
};

// The ten blocks of both nodes, ended by an entry with ID 0.
extern const LWBlockIdent sceneBlockTable[SB_COUNT + 1];

// Three bits per band, band 0 lowest. A code that does not fit its three bits
// is packed as linear, which is how the band rule blends it anyway.
uint32_t packBlendCurves(const BlendCurve blend[4]);
// Bits 12-31 are ignored.
void unpackBlendCurves(uint32_t word, BlendCurve blend[4]);

// Shared by both nodes' save and load: one leaf block of floats or of the
// packed curves. A read stores only the values the state delivered.
void saveFloatBlock(const LWSaveState *save, int block, const double *values, int count);
void loadFloatBlock(const LWLoadState *load, double *values, int count);
void saveColorBlock(const LWSaveState *save, int block, const RgbColor &color);
void loadColorBlock(const LWLoadState *load, RgbColor &color);
void saveFlagBlock(const LWSaveState *save, const BlendCurve blend[4]);
void loadFlagBlock(const LWLoadState *load, BlendCurve blend[4]);

// The blocks both nodes start with: FLAG, KEYS and EXTN.
void saveBandBlocks(const LWSaveState *save, const BandSettings &bands);
// Reads block id if it is one of those three; false when it is not.
bool loadBandBlock(const LWLoadState *load, LWID id, BandSettings &bands);

// LWInstanceFuncs save and load, each node's in its own file. Both return
// null whatever the state does.
LWError colorBandSave(LWInstance inst, const LWSaveState *save);
LWError colorBandLoad(LWInstance inst, const LWLoadState *load);
LWError imageBandSave(LWInstance inst, const LWSaveState *save);
LWError imageBandLoad(LWInstance inst, const LWLoadState *load);

#endif
