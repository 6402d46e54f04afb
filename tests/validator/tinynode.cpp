// A tiny node module, built only for the validator's tests: one node,
// "Tiny", whose colour is its tint times its gain times its "Input", black
// while "Input" is not connected. Built sound, and once for each check of
// the validator with one deliberate fault (TINY_FAULT, below), which that
// check, and only it, must catch.
#include "module/host/lwhost.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <malloc.h>
#include <windows.h>
#define TINY_EXPORT __declspec(dllexport)
#else
#include <pthread.h>
#include <sched.h>
#define TINY_EXPORT __attribute__((visibility("default")))
#endif

// The faults, one per check.
#define FAULT_NONE 0
#define FAULT_EXPORTS 1          // file-exports: a second exported symbol
#define FAULT_DESCRIPTOR 2       // file-descriptor: the wrong version
#define FAULT_SERVERS 3          // file-servers: no user-name tag
#define FAULT_OFFERED 4          // activation-offered: asks for a service no host offers
#define FAULT_WITHHELD 5         // activation-withheld: a missing output service goes unseen
#define FAULT_REPEAT 6           // activation-repeat: each activation installs another evaluate
#define FAULT_VERSION 7          // activation-version: takes version 3
#define FAULT_NO_ITEMS 8         // activation-no-items: writes through a null item record
#define FAULT_CYCLES 9           // lifecycle-cycles: copy takes its source's panel
#define FAULT_LEAK 10            // lifecycle-leaks: destroy forgets a block
#define FAULT_CREATE_RESULT 11   // lifecycle-create-result: a failed create says nothing
#define FAULT_VALID 12           // evaluate-valid: NaN passes through
#define FAULT_REPEATABLE 13      // evaluate-repeatable: a sample asked twice comes out darker
#define FAULT_UNCONNECTED 14     // evaluate-unconnected: grey with nothing connected
#define FAULT_ALLOC 15           // evaluate-no-alloc: allocates per sample
#define FAULT_FP 16              // evaluate-fp-flags: divides by zero
#define FAULT_THREADS 17         // threads-shared: another colour on a second thread
#define FAULT_SIBLINGS 18        // threads-siblings: the gain is shared by all instances
#define FAULT_PANEL_EDITS 19     // threads-panel-edits: a tint edit passes through 5
#define FAULT_ROUNDTRIP 20       // state-roundtrip: each save counts one up
#define FAULT_STATE_EVALUATES 21 // state-evaluates: load forgets the gain evaluate uses
#define FAULT_STATE_INVALID 22   // state-invalid: crashes on a short block
#define FAULT_PANEL_VALUES 23    // panel-values: get of the gain shows the tint
#define FAULT_CHANGE_NOTIFY 24   // panel-change-notify: silent while dragging
#define FAULT_CONNECTED_INPUT 25 // panel-connected-input: the gain shows while connected
#define FAULT_HINTS 26           // panel-hints: an unknown hint tag
#define FAULT_ONCE 27            // panel-once: a panel per activation
#define FAULT_LOCALE 28          // locale-text-state: a note written with printf
#define FAULT_HANG 29            // activation-version: hangs on a negative version
#define FAULT_SLOT 30            // host-slots: calls the output's destroy where it means setValue
#define FAULT_SAMPLE 31          // host-sample: reads a spot scale from unpublished sample bytes

#ifndef TINY_FAULT
#define TINY_FAULT FAULT_NONE
#endif

namespace {

enum : uint32_t { VID_GAIN = 0x100, VID_TINT = 0x101 };

struct TinyInst {
    double gain;                    // 0..1
    double scale;                   // the gain as evaluate uses it
    double tint[3];                 // 0..1 each
    uint32_t saves;                 // FAULT_ROUNDTRIP
    int lastSx, lastSy, lastThread; // FAULT_REPEATABLE
    void *spare;                    // FAULT_LEAK
    NodeInputID input, gainInput, tintInput;
    NodeOutputID output;
    LWXPanelID panel;
};

NodeInputFuncs *inputFuncs;
NodeOutputFuncs *outputFuncs;
LWXPanelFuncs *panelFuncs;
LWInstUpdate *instUpdate;
#if TINY_FAULT == FAULT_SIBLINGS
double sharedGain = 1.0;
#endif

double unitClamp(double v) {
    return v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0; // NaN gives 0
}

void setGain(TinyInst *inst, double gain) {
    inst->gain = gain;
    inst->scale = gain;
#if TINY_FAULT == FAULT_SIBLINGS
    __atomic_store(&sharedGain, &gain, __ATOMIC_RELAXED);
#endif
}

int tinyInputEvent(void *data, NodeInputID, int, int) {
    TinyInst *inst = static_cast<TinyInst *>(data);
    if (inst->panel != nullptr) {
        panelFuncs->viewRefresh(inst->panel);
    }
    return 0;
}

LWInstance tinyCreate(void *, void *context, LWError *err) {
    void *block = nullptr;
#ifdef _WIN32
    block = _aligned_malloc(sizeof(TinyInst), 16);
#else
    if (posix_memalign(&block, 16, sizeof(TinyInst)) != 0) {
        block = nullptr;
    }
#endif
    if (block == nullptr) {
#if TINY_FAULT == FAULT_CREATE_RESULT
        (void)err;
#else
        *err = "alloc Err";
#endif
        return nullptr;
    }
    TinyInst *inst = static_cast<TinyInst *>(block);
    memset(inst, 0, sizeof *inst);
    setGain(inst, 1.0);
    inst->tint[0] = 1.0;
    inst->tint[1] = 0.5;
    inst->tint[2] = 0.25;
    inst->lastThread = -1;
#if TINY_FAULT == FAULT_LEAK
    inst->spare = malloc(64);
#endif
    NodeID node = static_cast<NodeID>(context);
    inst->input = inputFuncs->create(node, NOT_SCALAR, "Input", tinyInputEvent);
    inst->gainInput = inputFuncs->create(node, NOT_SCALAR, "Gain", tinyInputEvent);
    inst->tintInput = inputFuncs->create(node, NOT_COLOR, "Tint", tinyInputEvent);
    inst->output = outputFuncs->create(node, NOT_COLOR, "Color");
    return inst;
}

void tinyRelease(TinyInst *inst) {
#ifdef _WIN32
    _aligned_free(inst);
#else
    free(inst);
#endif
}

void tinyDestroy(LWInstance data) {
    TinyInst *inst = static_cast<TinyInst *>(data);
    if (inst->panel != nullptr) {
        panelFuncs->destroy(inst->panel);
    }
    tinyRelease(inst);
}

LWError tinyCopy(LWInstance toData, LWInstance fromData) {
    TinyInst *to = static_cast<TinyInst *>(toData);
    const TinyInst *from = static_cast<const TinyInst *>(fromData);
    to->gain = from->gain;
    to->scale = from->scale;
    memcpy(to->tint, from->tint, sizeof to->tint);
    to->saves = from->saves;
#if TINY_FAULT == FAULT_CYCLES
    to->panel = from->panel;
#endif
    return nullptr;
}

const LWBlockIdent gainBlock = {LWID_('T', 'G', 'A', 'N'), "Gain"};
const LWBlockIdent tintBlock = {LWID_('T', 'T', 'N', 'T'), "Tint"};
const LWBlockIdent savesBlock = {LWID_('T', 'S', 'A', 'V'), "Saves"};
const LWBlockIdent noteBlock = {LWID_('T', 'N', 'O', 'T'), "Note"};
const LWBlockIdent blocks[] = {gainBlock, tintBlock, savesBlock, noteBlock, {0, nullptr}};

LWError tinySave(LWInstance data, const LWSaveState *save) {
    const TinyInst *inst = static_cast<const TinyInst *>(data);
    float gain = float(inst->gain);
    float tint[3] = {float(inst->tint[0]), float(inst->tint[1]), float(inst->tint[2])};
    save->beginBlk(save->writeData, &gainBlock, 1);
    save->writeFP(save->writeData, &gain, 1);
    save->endBlk(save->writeData);
    save->beginBlk(save->writeData, &tintBlock, 1);
    save->writeFP(save->writeData, tint, 3);
    save->endBlk(save->writeData);
#if TINY_FAULT == FAULT_ROUNDTRIP
    uint32_t saves = inst->saves + 1;
    save->beginBlk(save->writeData, &savesBlock, 1);
    save->writeU4(save->writeData, &saves, 1);
    save->endBlk(save->writeData);
#endif
#if TINY_FAULT == FAULT_LOCALE
    char note[32];
    snprintf(note, sizeof note, "%g", inst->gain);
    save->beginBlk(save->writeData, &noteBlock, 1);
    save->writeStr(save->writeData, note);
    save->endBlk(save->writeData);
#endif
    return nullptr;
}

LWError tinyLoad(LWInstance data, const LWLoadState *load) {
    TinyInst *inst = static_cast<TinyInst *>(data);
    for (LWID id; (id = load->findBlk(load->readData, blocks)) != 0;) {
        float values[3];
        if (id == gainBlock.id && load->readFP(load->readData, values, 1) == 1) {
#if TINY_FAULT == FAULT_STATE_EVALUATES
            inst->gain = unitClamp(values[0]);
#else
            setGain(inst, unitClamp(values[0]));
#endif
        } else if (id == tintBlock.id) {
            int got = load->readFP(load->readData, values, 3);
#if TINY_FAULT == FAULT_STATE_INVALID
            if (got < 3) {
                *static_cast<volatile int *>(nullptr) = got;
            }
#endif
            for (int i = 0; i < got && i < 3; ++i) {
                inst->tint[i] = unitClamp(values[i]);
            }
        } else if (id == savesBlock.id) {
            uint32_t saves = 0;
            if (load->readU4(load->readData, &saves, 1) == 1) {
                inst->saves = saves;
            }
        }
        load->endBlk(load->readData);
    }
    return nullptr;
}

const char *tinyDescln(LWInstance) {
    return "";
}

const LWItemID noItems[] = {nullptr};
const LWItemID *tinyUseItems(LWInstance) {
    return noItems;
}
void tinyChangeID(LWInstance, const LWItemID *) {}
LWError tinyInit(LWInstance, int) {
    return nullptr;
}
void tinyCleanup(LWInstance) {}
LWError tinyNewTime(LWInstance, LWFrame, LWTime) {
    return nullptr;
}

#if TINY_FAULT == FAULT_THREADS
// The first thread that evaluates, by its id.
unsigned long firstThread;
unsigned long threadId() {
#ifdef _WIN32
    return GetCurrentThreadId();
#else
    return static_cast<unsigned long>(pthread_self());
#endif
}
#endif

void tinyEvaluate(LWInstance data, LWNodalAccess *access, NodeOutputID, NodeValue value) {
    TinyInst *inst = static_cast<TinyInst *>(data);
    double color[3] = {0, 0, 0};
#if TINY_FAULT == FAULT_UNCONNECTED
    color[0] = color[1] = color[2] = 0.5;
#endif
    if (inputFuncs->check(inst->input)) {
        double t = 0, gain = inst->scale, tint[3];
        for (int i = 0; i < 3; ++i) {
#if TINY_FAULT == FAULT_PANEL_EDITS
            tint[i] = inst->tint[i]; // trusts the stored tint
#else
            tint[i] = unitClamp(inst->tint[i]);
#endif
        }
        inputFuncs->evaluate(inst->input, access, &t);
        if (inputFuncs->check(inst->gainInput)) {
            inputFuncs->evaluate(inst->gainInput, access, &gain);
        }
#if TINY_FAULT == FAULT_SIBLINGS
        else {
            __atomic_load(&sharedGain, &gain, __ATOMIC_RELAXED);
        }
#endif
        if (inputFuncs->check(inst->tintInput)) {
            inputFuncs->evaluate(inst->tintInput, access, tint);
            for (double &c : tint) {
                c = unitClamp(c);
            }
        }
#if TINY_FAULT == FAULT_VALID
        t = t < 0 ? 0 : t > 1 ? 1 : t; // lets NaN through
#else
        t = unitClamp(t);
#endif
        gain = unitClamp(gain);
        for (int i = 0; i < 3; ++i) {
            color[i] = t * gain * tint[i];
        }
    }
#if TINY_FAULT == FAULT_REPEATABLE
    if (__atomic_load_n(&inst->lastSx, __ATOMIC_RELAXED) == access->sx &&
        __atomic_load_n(&inst->lastSy, __ATOMIC_RELAXED) == access->sy &&
        __atomic_load_n(&inst->lastThread, __ATOMIC_RELAXED) == access->ResourceContextIndex) {
        color[0] *= 0.5;
    }
    __atomic_store_n(&inst->lastSx, access->sx, __ATOMIC_RELAXED);
    __atomic_store_n(&inst->lastSy, access->sy, __ATOMIC_RELAXED);
    __atomic_store_n(&inst->lastThread, access->ResourceContextIndex, __ATOMIC_RELAXED);
#endif
#if TINY_FAULT == FAULT_ALLOC
    void *volatile scratch = malloc(16);
    free(scratch);
#endif
#if TINY_FAULT == FAULT_FP
    volatile double zero = 0.0;
    volatile double ratio = 1.0 / zero;
    (void)ratio;
#endif
#if TINY_FAULT == FAULT_THREADS
    unsigned long none = 0, self = threadId();
    __atomic_compare_exchange_n(&firstThread, &none, self, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&firstThread, __ATOMIC_SEQ_CST) != self) {
        color[1] *= 0.5;
    }
#endif
#if TINY_FAULT == FAULT_SAMPLE
    // As if built against a sample record with a member where the host has
    // none.
    double scale;
    memcpy(&scale, reinterpret_cast<const char *>(access) + 408, sizeof scale);
    color[0] *= 1.0 + scale;
#endif
#if TINY_FAULT == FAULT_SLOT
    // As if built against an output table whose first members were swapped.
    reinterpret_cast<void (*)(NodeValue, void *)>(outputFuncs->destroy)(value, color);
#else
    outputFuncs->setValue(value, color);
#endif
}

#if TINY_FAULT == FAULT_REPEAT
void tinyEvaluateAgain(LWInstance data, LWNodalAccess *access, NodeOutputID output,
                       NodeValue value) {
    tinyEvaluate(data, access, output, value);
}
int activations;
#endif

LWInstanceFuncs tinyInstanceFuncs = {nullptr,  tinyCreate, tinyDestroy, tinyCopy,
                                     tinyLoad, tinySave,   tinyDescln};

int tinyHandlerActivate(int, GlobalFunc *global, void *local, void *) {
    if (inputFuncs == nullptr) {
        inputFuncs = static_cast<NodeInputFuncs *>(global("NodeInputFuncs", GFUSE_TRANSIENT));
        if (inputFuncs == nullptr) {
            return AFUNC_BADGLOBAL;
        }
    }
    if (outputFuncs == nullptr) {
        outputFuncs = static_cast<NodeOutputFuncs *>(global("NodeOutputFuncs", GFUSE_TRANSIENT));
#if TINY_FAULT != FAULT_WITHHELD
        if (outputFuncs == nullptr) {
            return AFUNC_BADGLOBAL;
        }
#endif
    }
    LWNodeHandler *handler = static_cast<LWNodeHandler *>(local);
    *handler->inst = tinyInstanceFuncs;
#if TINY_FAULT == FAULT_NO_ITEMS
    handler->item->useItems = tinyUseItems;
    handler->item->changeID = tinyChangeID;
#else
    if (handler->item != nullptr) {
        handler->item->useItems = tinyUseItems;
        handler->item->changeID = tinyChangeID;
    }
#endif
    handler->rend->init = tinyInit;
    handler->rend->cleanup = tinyCleanup;
    handler->rend->newTime = tinyNewTime;
    handler->evaluate = tinyEvaluate;
#if TINY_FAULT == FAULT_REPEAT
    if (activations++ % 2 == 1) {
        handler->evaluate = tinyEvaluateAgain;
    }
#endif
    return AFUNC_OK;
}

void *tinyGet(void *data, uint32_t vid) {
    TinyInst *inst = static_cast<TinyInst *>(data);
    if (vid == VID_GAIN) {
#if TINY_FAULT != FAULT_CONNECTED_INPUT
        if (inputFuncs->check(inst->gainInput)) {
            return nullptr;
        }
#endif
#if TINY_FAULT == FAULT_PANEL_VALUES
        return &inst->tint[0];
#else
        return &inst->gain;
#endif
    }
    if (vid == VID_TINT) {
        return inputFuncs->check(inst->tintInput) ? nullptr : inst->tint;
    }
    return nullptr;
}

int tinySet(void *data, uint32_t vid, void *value) {
    TinyInst *inst = static_cast<TinyInst *>(data);
    if (vid == VID_GAIN) {
        setGain(inst, *static_cast<double *>(value));
        return 1;
    }
    if (vid == VID_TINT) {
        const double *tint = static_cast<const double *>(value);
#if TINY_FAULT == FAULT_PANEL_EDITS
        // Written in two steps, with a wild value in between.
        for (int i = 0; i < 3; ++i) {
            inst->tint[i] = 5.0;
        }
        for (int pause = 0; pause < 100; ++pause) {
#ifdef _WIN32
            SwitchToThread();
#else
            sched_yield();
#endif
        }
#endif
        memcpy(inst->tint, tint, sizeof inst->tint);
        return 1;
    }
    return 0;
}

int tinyChangeNotify(LWXPanelID panel, uint32_t, uint32_t, int event) {
#if TINY_FAULT == FAULT_CHANGE_NOTIFY
    if (event != LWXPEVENT_VALUE) {
        return LWXPRC_NONE;
    }
#endif
    if (event != LWXPEVENT_TRACK && event != LWXPEVENT_VALUE) {
        return LWXPRC_NONE;
    }
    void *inst = panelFuncs->getData(panel, 0);
    if (inst != nullptr) {
        instUpdate("NodeHandler", inst);
    }
    return LWXPRC_NONE;
}

#define HINT(n) reinterpret_cast<LWXPanelHint>(static_cast<uintptr_t>(n))

LWXPanelControl tinyControls[] = {
    {VID_GAIN, "Gain", "float"}, {VID_TINT, "Tint", "color"}, {0, nullptr, nullptr}};
LWXPanelDataDesc tinyDataDesc[] = {
    {VID_GAIN, "", "float"}, {VID_TINT, "", "color"}, {0, nullptr, nullptr}};
// clang-format off
LWXPanelHint tinyHints[] = {
    HINT(HINT_CHANGE_NOTIFY), reinterpret_cast<LWXPanelHint>(&tinyChangeNotify),
    HINT(HINT_RANGE), HINT(VID_GAIN), HINT(0), HINT(1), HINT(5),
#if TINY_FAULT == FAULT_HINTS
    HINT(0x3D0FFF00),
#endif
    HINT(0)};
// clang-format on

int tinyInterfaceActivate(int version, GlobalFunc *global, void *local, void *) {
#if TINY_FAULT == FAULT_HANG
    for (volatile unsigned spin = 0; version < 0; spin = spin + 1) {
        // never returns
    }
#endif
#if TINY_FAULT == FAULT_VERSION
    if (version < 3) {
#else
    if (version <= 3) {
#endif
        return AFUNC_BADVERSION;
    }
#if TINY_FAULT == FAULT_OFFERED
    const char *panelService = "LWXPanel 9";
#else
    const char *panelService = "LWXPanel";
#endif
    if (panelFuncs == nullptr) {
        panelFuncs = static_cast<LWXPanelFuncs *>(global(panelService, GFUSE_TRANSIENT));
        if (panelFuncs == nullptr) {
            return AFUNC_BADGLOBAL;
        }
    }
    if (instUpdate == nullptr) {
        instUpdate = reinterpret_cast<LWInstUpdate *>(global("Instance Update", GFUSE_TRANSIENT));
        if (instUpdate == nullptr) {
            return AFUNC_BADGLOBAL;
        }
    }
    LWInterface *iface = static_cast<LWInterface *>(local);
    TinyInst *inst = static_cast<TinyInst *>(iface->inst);
#if TINY_FAULT == FAULT_ONCE
    inst->panel = nullptr;
#endif
    if (inst->panel == nullptr) {
        inst->panel = panelFuncs->create(LWXP_VIEW, tinyControls);
        if (inst->panel != nullptr) {
            panelFuncs->describe(inst->panel, tinyDataDesc, tinyGet, tinySet);
            panelFuncs->hint(inst->panel, 0, tinyHints);
            panelFuncs->viewInst(inst->panel, inst);
            panelFuncs->setData(inst->panel, 0, inst);
        }
    }
    iface->panel = inst->panel;
    iface->options = nullptr;
    iface->command = nullptr;
    return AFUNC_OK;
}

ServerTagInfo tinyTags[] = {
#if TINY_FAULT != FAULT_SERVERS
    {"Tiny", SRVTAG_USERNAME},
#endif
    {"Tests/Validator", SRVTAG_NODEGROUP},
    {nullptr, 0}
};

ServerRecord tinyServers[] = {{"NodeHandler", "TnyNode", tinyHandlerActivate, tinyTags},
                              {"NodeInterface", "TnyNode", tinyInterfaceActivate, nullptr},
                              {nullptr, nullptr, nullptr, nullptr}};

void *tinyStartup(void) {
    return reinterpret_cast<void *>(4);
}
void tinyShutdown(void *) {}

} // namespace

extern "C" {
TINY_EXPORT extern const ModuleDescriptor _mod_descrip;
const ModuleDescriptor _mod_descrip = {MOD_SYSSYNC,
#if TINY_FAULT == FAULT_DESCRIPTOR
                                       MOD_SYSVER - 1,
#else
                                       MOD_SYSVER,
#endif
                                       MOD_MACHINE,    tinyStartup, tinyShutdown, tinyServers};
#if TINY_FAULT == FAULT_EXPORTS
TINY_EXPORT int tinyExtraSymbol = 1;
#endif
}
