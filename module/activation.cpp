#include "activation.h"

#include "../imageramp/imageband.h"
#include "../imageramp/imagechoice.h"
#include "../panels/panels.h"
#include "../persist/sceneblocks.h"
#include "../ramp/colorband.h"
#include "host/services.h"

namespace {

// The node depends on no scene items: the list holds only its end marker.
const LWItemID noItems[1] = {nullptr};

const char emptyDescription[] = "";

// What one node's handler activation hands the host.
struct HandlerParts {
    LWInstanceFuncs instance;
    void (*evaluate)(LWInstance, LWNodalAccess *, NodeOutputID, NodeValue);
};

const HandlerParts colorBandHandler = {
    {
        nullptr,          // priv
        colorBandCreate,  // create
        colorBandDestroy, // destroy
        colorBandCopy,    // copy
        colorBandLoad,    // load
        colorBandSave,    // save
        sharedDescln,     // descln
    },
    colorBandEvaluate, // evaluate
};

const HandlerParts imageBandHandler = {
    {
        nullptr,          // priv
        imageBandCreate,  // create
        imageBandDestroy, // destroy
        imageBandCopy,    // copy
        imageBandLoad,    // load
        imageBandSave,    // save
        sharedDescln,     // descln
    },
    imageBandEvaluate, // evaluate
};

const LWItemFuncs sharedItemFuncs = {
    sharedUseItems, // useItems
    sharedChangeID, // changeID
    nullptr,        // changeName: the host's, never written
};

const LWRenderFuncs sharedRenderFuncs = {
    sharedInit,    // init
    sharedCleanup, // cleanup
    sharedNewTime, // newTime
};

// Writes only the handler's four members; the host may have set others.
void installHandler(LWNodeHandler *handler, const HandlerParts &parts) {
    LWInstanceFuncs *inst = handler->inst;
    inst->priv = parts.instance.priv;
    inst->create = parts.instance.create;
    inst->destroy = parts.instance.destroy;
    inst->copy = parts.instance.copy;
    inst->load = parts.instance.load;
    inst->save = parts.instance.save;
    inst->descln = parts.instance.descln;
    if (handler->item != nullptr) {
        handler->item->useItems = sharedItemFuncs.useItems;
        handler->item->changeID = sharedItemFuncs.changeID;
    }
    handler->rend->init = sharedRenderFuncs.init;
    handler->rend->cleanup = sharedRenderFuncs.cleanup;
    handler->rend->newTime = sharedRenderFuncs.newTime;
    handler->evaluate = parts.evaluate;
}

// What one node's interface activation describes its panel with.
struct PanelParts {
    const LWXPanelControl *controls;
    const LWXPanelDataDesc *dataDesc;
    LWXPanelGetFunc *get;
    LWXPanelSetFunc *set;
    const LWXPanelHint *hints;
    bool imageChoiceData; // the image popup's callbacks want the instance
};

const PanelParts colorBandPanel = {
    colorBandControls, // controls
    colorBandDataDesc, // dataDesc
    colorBandGet,      // get
    colorBandSet,      // set
    colorBandHints,    // hints
    false,             // imageChoiceData
};

const PanelParts imageBandPanel = {
    imageBandControls, // controls
    imageBandDataDesc, // dataDesc
    imageBandGet,      // get
    imageBandSet,      // set
    imageBandHints,    // hints
    true,              // imageChoiceData
};

// Makes the instance's panel unless it has one. A null create is kept, so
// the next activation tries again.
void openPanel(LWXPanelID &panel, void *inst, const PanelParts &parts) {
    if (panel != nullptr) {
        return;
    }
    const LWXPanelFuncs *xpanel = hostServices.xpanelFuncs;
    panel = xpanel->create(LWXP_VIEW, const_cast<LWXPanelControl *>(parts.controls));
    if (panel == nullptr) {
        return;
    }
    xpanel->describe(panel, const_cast<LWXPanelDataDesc *>(parts.dataDesc), parts.get, parts.set);
    xpanel->hint(panel, 0, const_cast<LWXPanelHint *>(parts.hints));
    xpanel->viewInst(panel, inst);
    xpanel->setData(panel, 0, inst);
    if (parts.imageChoiceData) {
        xpanel->setData(panel, VID_IMAGE, inst);
    }
}

// Both interface activations: the version test, the panel services, then
// the instance's panel, made once, handed to the host.
template <typename Inst>
int activateInterface(int version, GlobalFunc *global, void *local, const PanelParts &parts) {
    if (version <= 3) {
        return AFUNC_BADVERSION;
    }
    if (!acquirePanelServices(hostServices, global)) {
        return AFUNC_BADGLOBAL;
    }
    LWInterface *ui = static_cast<LWInterface *>(local);
    Inst *inst = static_cast<Inst *>(ui->inst);
    openPanel(inst->panel, inst, parts);
    ui->panel = inst->panel;
    ui->options = nullptr;
    ui->command = nullptr;
    return AFUNC_OK;
}

} // namespace

const char *sharedDescln(LWInstance) {
    return emptyDescription;
}

const LWItemID *sharedUseItems(LWInstance) {
    return noItems;
}

void sharedChangeID(LWInstance, const LWItemID *) {}

LWError sharedInit(LWInstance, int) {
    return nullptr;
}

void sharedCleanup(LWInstance) {}

LWError sharedNewTime(LWInstance, LWFrame, LWTime) {
    return nullptr;
}

int colorBandHandlerActivate(int, GlobalFunc *global, void *local, void *) {
    if (!acquireNodeServices(hostServices, global)) {
        return AFUNC_BADGLOBAL;
    }
    installHandler(static_cast<LWNodeHandler *>(local), colorBandHandler);
    return AFUNC_OK;
}

int imageBandHandlerActivate(int, GlobalFunc *global, void *local, void *) {
    // Kept even if this activation fails: the image choice looks up the
    // file requester and friends through it when they are needed.
    hostServices.global = global;
    if (!acquireNodeServices(hostServices, global)) {
        return AFUNC_BADGLOBAL;
    }
    unsigned build = hostBuild(global);
    selectConverters(hostServices, build);
    if (hostServices.imageList == nullptr) {
        LWImageList *imageList = acquireImageList(global, build);
        if (imageList == nullptr) {
            return AFUNC_BADGLOBAL;
        }
        hostServices.imageList = imageList;
    }
    installHandler(static_cast<LWNodeHandler *>(local), imageBandHandler);
    return AFUNC_OK;
}

int colorBandInterfaceActivate(int version, GlobalFunc *global, void *local, void *) {
    return activateInterface<ColorBandInst>(version, global, local, colorBandPanel);
}

int imageBandInterfaceActivate(int version, GlobalFunc *global, void *local, void *) {
    return activateInterface<ImageBandInst>(version, global, local, imageBandPanel);
}
