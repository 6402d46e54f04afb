// The image-ramp node's blocks. Kept apart from the colour-band node's so
// that code using only those does not need the image choice.
#include "sceneblocks.h"

#include "../imageramp/imagechoice.h"
#include "../module/services.h"

LWError imageBandSave(LWInstance instance, const LWSaveState *save) {
    const ImageBandInst *inst = static_cast<const ImageBandInst *>(instance);
    saveFlagBlock(save, inst->blend);
    saveFloatBlock(save, SB_KEYS, inst->keys, 4);
    saveFloatBlock(save, SB_EXTN, inst->ext, 4);
    saveFloatBlock(save, SB_TEXV, &inst->texV, 1);
    // Opened with 0 where the value blocks pass 1, as this block is no leaf: the image list writes
    // its own data inside it. Without an image list the block is still written, but empty.
    save->beginBlk(save->writeData, &sceneBlockTable[SB_IIMG], 0);
    if (hostServices.imageList != nullptr) {
        hostServices.imageList->sceneSave(save, inst->image);
    }
    save->endBlk(save->writeData);
    return nullptr;
}

LWError imageBandLoad(LWInstance instance, const LWLoadState *load) {
    ImageBandInst *inst = static_cast<ImageBandInst *>(instance);
    LWID id;
    // A block may come in any order or not at all; a setting without one keeps the value the
    // instance had.
    while ((id = load->findBlk(load->readData, sceneBlockTable)) != 0) {
        if (id == sceneBlockTable[SB_FLAG].id) {
            loadFlagBlock(load, inst->blend);
        } else if (id == sceneBlockTable[SB_KEYS].id) {
            loadFloatBlock(load, inst->keys, 4);
        } else if (id == sceneBlockTable[SB_EXTN].id) {
            loadFloatBlock(load, inst->ext, 4);
        } else if (id == sceneBlockTable[SB_TEXV].id) {
            loadFloatBlock(load, &inst->texV, 1);
        } else if (id == sceneBlockTable[SB_IIMG].id && hostServices.imageList != nullptr) {
            // Without an image list this branch is passed over, so image and imageIndex both stay
            // as they were.
            inst->image = hostServices.imageList->sceneLoad(load);
            // Derived from the image just loaded, so it must follow that assignment.
            inst->imageIndex = imageIndexOf(inst->image);
        }
        // Needed for each block found, also one no branch read, such as COLR from the shared
        // table.
        load->endBlk(load->readData);
    }
    return nullptr;
}
