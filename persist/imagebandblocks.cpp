// The image-ramp node's blocks. Kept apart from the colour-band node's so
// that code using only those does not need the image choice.
#include "persist/sceneblocks.h"

#include "imageramp/imagechoice.h"
#include "module/services/services.h"

LWError imageBandSave(LWInstance instance, const LWSaveState *save) {
    const ImageBandInst *inst = static_cast<const ImageBandInst *>(instance);
    saveBandBlocks(save, inst->bands);
    saveFloatBlock(save, SB_TEXV, &inst->texV, 1);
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
    while ((id = load->findBlk(load->readData, sceneBlockTable)) != 0) {
        if (loadBandBlock(load, id, inst->bands)) {
            // shared with the colour-band node
        } else if (id == sceneBlockTable[SB_TEXV].id) {
            loadFloatBlock(load, &inst->texV, 1);
        } else if (id == sceneBlockTable[SB_IIMG].id && hostServices.imageList != nullptr) {
            inst->image = hostServices.imageList->sceneLoad(load);
            inst->imageIndex = imageIndexOf(inst->image);
        }
        load->endBlk(load->readData);
    }
    publishBands(inst->published, inst->bands);
    return nullptr;
}
