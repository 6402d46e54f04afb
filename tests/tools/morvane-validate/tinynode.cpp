// A tiny node module, built only for the validator's tests: one node,
// "TnyNode", whose colour is its tint times its gain times its "Input", black
// while "Input" is not connected. Built sound, and once for each
// deliberate fault of faults.def (TINY_FAULT names it), which one check of
// the validator, and only it, must catch.
#include "module/host/lwhost.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <io.h>
#include <malloc.h>
#include <windows.h>
// Builds a module with one node, TnyNode, and with at most one behaviour changed by the fault
// chosen at compile time. tinyHandlerActivate caches the input and output tables and installs the
// callbacks, so it comes before tinyCreate and tinyEvaluate; tinyInterfaceActivate caches the
// panel services and makes the instance's panel. Gain and tint live in TinyInst, written by load,
// copy and panel edits. tinySet stores them as given, so tinyEvaluate clamps what it reads before
// it multiplies. Fault branches use if constexpr and, outside templates, must still compile in
// every build.
#define TINY_EXPORT __declspec(dllexport)
#else
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#define TINY_EXPORT __attribute__((visibility("default")))
#endif

// The faults, from faults.def; TINY_FAULT names the one built in.
enum class Fault {
    none,
// Each row of faults.def becomes one enumerator, so TINY_FAULT has to be a row's name or none.
#define FAULT(name, check, because, what) name,
#include "tests/tools/morvane-validate/faults.def"
#undef FAULT
};

#ifndef TINY_FAULT
#define TINY_FAULT none
#endif
constexpr Fault fault = Fault::TINY_FAULT;

// The one fault that is a declaration, which no condition in the code can
// leave out: the preprocessor tells it by a macro of its name.
#define TINY_IS_exports 1
#define TINY_IS(name) TINY_IS_##name
// The extra step expands TINY_FAULT before TINY_IS pastes it. With exports this gives
// TINY_IS_exports, which is 1; with leak it gives TINY_IS_leak, an undefined name that #if reads
// as 0.
#define TINY_IS_FAULT(name) TINY_IS(name)

namespace {

enum : uint32_t { VID_GAIN = 0x100, VID_TINT = 0x101 };

// Lives in raw memory that is zeroed with memset and released without a destructor, so its members
// must stay plain data.
struct TinyInst {
    double gain;                    // 0..1
    double scale;                   // the gain as evaluate uses it
    double tint[3];                 // 0..1 each
    uint32_t saves;                 // Fault::roundtrip
    int lastSx, lastSy, lastThread; // Fault::repeatable, Fault::crash
    void *spare;                    // Fault::leak
    NodeInputID input, gainInput, tintInput;
    NodeOutputID output;
    LWXPanelID panel;
};

NodeInputFuncs *inputFuncs;
NodeOutputFuncs *outputFuncs;
LWXPanelFuncs *panelFuncs;
LWInstUpdate *instUpdate;
// One value for the whole module: the last gain set in any instance replaces it.
double sharedGain = 1.0; // Fault::siblings
// Null from static initialisation. The pointer itself is volatile, so the compiler has to load it
// and cannot reason from a known null.
int *volatile nowhere;   // Fault::crash

double unitClamp(double v) {
    return v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0; // NaN gives 0
}

// Keeps gain and scale equal and stores them unclamped: tinyLoad clamps before the call, tinySet
// does not.
void setGain(TinyInst *inst, double gain) {
    inst->gain = gain;
    inst->scale = gain;
    if constexpr (fault == Fault::siblings) {
        __atomic_store(&sharedGain, &gain, __ATOMIC_RELAXED);
    }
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
    // posix_memalign reports failure through its return value and need not set block, so block is
    // made null here for the shared test below.
    if (posix_memalign(&block, 16, sizeof(TinyInst)) != 0) {
        block = nullptr;
    }
#endif
    if (block == nullptr) {
        // With Fault::create_result the null result comes back without an error text.
        if constexpr (fault != Fault::create_result) {
            *err = "alloc Err";
        }
        return nullptr;
    }
    TinyInst *inst = static_cast<TinyInst *>(block);
    // Leaves panel null, which the event, destroy and interface functions take to mean that no
    // panel exists yet.
    memset(inst, 0, sizeof *inst);
    setGain(inst, 1.0);
    inst->tint[0] = 1.0;
    inst->tint[1] = 0.5;
    inst->tint[2] = 0.25;
    // memset left lastSx and lastSy at 0, so with a context of 0 here the very first sample at 0,0
    // would look like a repeat.
    inst->lastThread = -1;
    if constexpr (fault == Fault::leak) {
        // Kept in spare and not released by tinyDestroy, so each create and destroy pair loses 64
        // bytes.
        inst->spare = malloc(64);
    }
    NodeID node = static_cast<NodeID>(context);
    inst->input = inputFuncs->create(node, NOT_SCALAR, "Input", tinyInputEvent);
    inst->gainInput = inputFuncs->create(node, NOT_SCALAR, "Gain", tinyInputEvent);
    inst->tintInput = inputFuncs->create(node, NOT_COLOR, "Tint", tinyInputEvent);
    inst->output = outputFuncs->create(node, NOT_COLOR, "Color");
    return inst;
}

// The release must match the allocation in tinyCreate: _aligned_malloc pairs with _aligned_free,
// posix_memalign with free.
void tinyRelease(TinyInst *inst) {
#ifdef _WIN32
    _aligned_free(inst);
#else
    free(inst);
#endif
}

void tinyDestroy(LWInstance data) {
    TinyInst *inst = static_cast<TinyInst *>(data);
    // The panel goes before the memory, because its view and data slot 0 point at inst.
    if (inst->panel != nullptr && fault != Fault::panel_kept) {
        panelFuncs->destroy(inst->panel);
    }
    tinyRelease(inst);
}

// Copies settings only; connections and panel stay with the target. It writes gain and scale
// directly instead of through setGain, so sharedGain does not follow a copy.
LWError tinyCopy(LWInstance toData, LWInstance fromData) {
    TinyInst *to = static_cast<TinyInst *>(toData);
    const TinyInst *from = static_cast<const TinyInst *>(fromData);
    to->gain = from->gain;
    to->scale = from->scale;
    memcpy(to->tint, from->tint, sizeof to->tint);
    to->saves = from->saves;
    if constexpr (fault == Fault::cycles) {
        // Both instances now hold one panel handle, so if the source had a panel, destroying both
        // destroys it twice.
        to->panel = from->panel;
    }
    if constexpr (fault == Fault::copy_destroys) {
        if (to->panel != nullptr) {
            panelFuncs->destroy(to->panel);
            // Cleared so that tinyDestroy does not destroy it again and the next interface
            // activation makes a new panel.
            to->panel = nullptr;
        }
    }
    return nullptr;
}

const LWBlockIdent gainBlock = {LWID_('T', 'G', 'A', 'N'), "Gain"};
const LWBlockIdent tintBlock = {LWID_('T', 'T', 'N', 'T'), "Tint"};
const LWBlockIdent savesBlock = {LWID_('T', 'S', 'A', 'V'), "Saves"};
const LWBlockIdent noteBlock = {LWID_('T', 'N', 'O', 'T'), "Note"};
// The zero id ends the list. Saves and Note are listed in every build, though only their faults
// write them; tinyLoad has no branch for Note and just closes it.
const LWBlockIdent blocks[] = {gainBlock, tintBlock, savesBlock, noteBlock, {0, nullptr}};

LWError tinySave(LWInstance data, const LWSaveState *save) {
    const TinyInst *inst = static_cast<const TinyInst *>(data);
    float gain = float(inst->gain);
    // Saving narrows to float. The default tint 1, 0.5, 0.25 survives exactly, while a gain of 0.1
    // comes back as the nearest float.
    float tint[3] = {float(inst->tint[0]), float(inst->tint[1]), float(inst->tint[2])};
    save->beginBlk(save->writeData, &gainBlock, 1);
    save->writeFP(save->writeData, &gain, 1);
    save->endBlk(save->writeData);
    save->beginBlk(save->writeData, &tintBlock, 1);
    save->writeFP(save->writeData, tint, 3);
    save->endBlk(save->writeData);
    if constexpr (fault == Fault::roundtrip) {
        // The stored count is one above the instance's, and tinyLoad takes it over. A new instance
        // saves 1, its reloaded copy saves 2, so the two states differ, while saving one instance
        // twice gives the same bytes.
        uint32_t saves = inst->saves + 1;
        save->beginBlk(save->writeData, &savesBlock, 1);
        save->writeU4(save->writeData, &saves, 1);
        save->endBlk(save->writeData);
    }
    if constexpr (fault == Fault::locale) {
        char note[32];
        // %g writes the decimal separator of the current C locale, so a gain of 0.5 becomes "0.5"
        // or "0,5" depending on the process.
        snprintf(note, sizeof note, "%g", inst->gain);
        save->beginBlk(save->writeData, &noteBlock, 1);
        save->writeStr(save->writeData, note);
        save->endBlk(save->writeData);
    }
    return nullptr;
}

LWError tinyLoad(LWInstance data, const LWLoadState *load) {
    TinyInst *inst = static_cast<TinyInst *>(data);
    for (LWID id; (id = load->findBlk(load->readData, blocks)) != 0;) {
        float values[3];
        if (id == gainBlock.id && load->readFP(load->readData, values, 1) == 1) {
            if constexpr (fault == Fault::state_evaluates) {
                // Sets gain without scale: the panel and a later save show the loaded gain, while
                // tinyEvaluate goes on using the old one.
                inst->gain = unitClamp(values[0]);
            } else {
                setGain(inst, unitClamp(values[0]));
            }
        } else if (id == tintBlock.id) {
            int got = load->readFP(load->readData, values, 3);
            if constexpr (fault == Fault::state_invalid) {
                if (got < 3) {
                    *static_cast<volatile int *>(nullptr) = got;
                }
            }
            // Only channels really read are changed: a block with two floats sets red and green
            // and keeps the earlier blue. A count of zero or less changes nothing.
            for (int i = 0; i < got && i < 3; ++i) {
                inst->tint[i] = unitClamp(values[i]);
            }
        } else if (id == savesBlock.id) {
            uint32_t saves = 0;
            if (load->readU4(load->readData, &saves, 1) == 1) {
                inst->saves = saves;
            }
        }
        // Closes each block found, whether or not its data was used, before findBlk looks for the
        // next one.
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

// The first thread that evaluates, by its id (Fault::threads).
unsigned long firstThread;
unsigned long threadId() {
#ifdef _WIN32
    return GetCurrentThreadId();
#else
    return static_cast<unsigned long>(pthread_self());
#endif
}

// The hostile faults' children: a process that lives about 20 seconds.
// inherit says whether it keeps the module's handles, the output among them.
#ifdef _WIN32
void startSleeper(bool inherit) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // 21 pings a second apart leave 20 gaps, which gives the 20 seconds.
    char command[] = "ping.exe -n 21 127.0.0.1";
    DWORD detached = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    // Out of the validator's job if it lets go, else just detached.
    if (CreateProcessA(nullptr, command, nullptr, nullptr, inherit,
                       inherit ? 0 : detached | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr,
                       &startup, &process) ||
        CreateProcessA(nullptr, command, nullptr, nullptr, inherit, inherit ? 0 : detached, nullptr,
                       nullptr, &startup, &process)) {
        // Closing the handles gives up only this process's references; the child keeps running.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

void pause20() {
    Sleep(20000);
}
#else
void pause20() {
    // A signal can end sleep early, so sleeping in single seconds loses at most about one second
    // to each signal.
    for (int second = 0; second < 20; ++second) {
        sleep(1);
    }
}

void startSleeper(bool inherit) {
    pid_t child = fork();
    if (child != 0) {
        // Without inherit the direct child exits almost at once and is reaped here. With inherit
        // there is no wait, since it would last the full 20 seconds. A failed fork gives -1 and
        // simply returns.
        if (child > 0 && !inherit) {
            waitpid(child, nullptr, 0);
        }
        return;
    }
    if (!inherit) {
        // A daemon's way: a session of its own, no handles, its parent gone.
        setsid();
        // The middle process leaves, so the sleeper is orphaned and is not the leader of the new
        // session.
        if (fork() != 0) {
            _exit(0);
        }
        for (int fd = 0; fd < 1024; ++fd) {
            close(fd);
        }
    }
    pause20();
    // _exit skips exit handlers and the flush of stdio buffers copied from the parent, which could
    // otherwise print the parent's pending output again.
    _exit(0);
}
#endif

// Fault::noisy: 3 MB of output in every process the module is activated in.
void writeNoise() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    static char line[1024];
    memset(line, 'n', sizeof line - 1);
    line[sizeof line - 1] = '\n';
    // 3 * 1024 lines of 1024 bytes make 3145728 bytes. The static done keeps this to once per
    // process, however often the handler is activated.
    for (int i = 0; i < 3 * 1024; ++i) {
        fwrite(line, 1, sizeof line, stdout);
    }
    fflush(stdout);
}

// The hostile faults, at an interface activation of version -1.
void actHostile() {
    if constexpr (fault == Fault::fake_result) {
        // The leading newline puts the text at the start of a line even after unfinished output.
        // The flush is needed because _exit does not empty stdio buffers.
        printf("\n@@morvane-validate-result PASS\n");
        fflush(stdout);
        _exit(0);
    }
    if constexpr (fault == Fault::noisy) {
        printf("tiny: the last words\n");
        fflush(stdout);
        _exit(3);
    }
    if constexpr (fault == Fault::lingering) {
        startSleeper(true);
    }
    if constexpr (fault == Fault::detached) {
        startSleeper(false);
        startSleeper(false);
    }
    if constexpr (fault == Fault::closed_loop) {
#ifdef _WIN32
        CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
        CloseHandle(GetStdHandle(STD_ERROR_HANDLE));
        _close(1);
        _close(2);
#else
        close(1);
        close(2);
#endif
        // The process lives on for about 20 seconds after closing both streams, so the end of its
        // output is not the end of the process.
        pause20();
    }
}

// While "Input" is connected, each channel is the clamped input times gain times tint. With the
// default settings an input of 0.5 gives 0.5, 0.25, 0.125.
void tinyEvaluate(LWInstance data, LWNodalAccess *access, NodeOutputID, NodeValue value) {
    TinyInst *inst = static_cast<TinyInst *>(data);
    double color[3] = {0, 0, 0};
    if constexpr (fault == Fault::unconnected) {
        color[0] = color[1] = color[2] = 0.5;
    }
    double input = 0;
    if (inputFuncs->check(inst->input)) {
        double t = 0, gain = inst->scale, tint[3];
        for (int i = 0; i < 3; ++i) {
            // Fault::panel_edits trusts the stored tint.
            tint[i] = fault == Fault::panel_edits ? inst->tint[i] : unitClamp(inst->tint[i]);
        }
        inputFuncs->evaluate(inst->input, access, &t);
        // Keeps the raw value, because the clamp below turns NaN into 0 and Fault::crash has to
        // see the NaN.
        input = t;
        // A connected "Gain" replaces the stored scale rather than multiplying it.
        if (inputFuncs->check(inst->gainInput)) {
            inputFuncs->evaluate(inst->gainInput, access, &gain);
        } else if constexpr (fault == Fault::siblings) {
            __atomic_load(&sharedGain, &gain, __ATOMIC_RELAXED);
        }
        if (inputFuncs->check(inst->tintInput)) {
            inputFuncs->evaluate(inst->tintInput, access, tint);
            for (double &c : tint) {
                c = unitClamp(c);
            }
        }
        if constexpr (fault == Fault::valid) {
            t = t < 0 ? 0 : t > 1 ? 1 : t; // lets NaN through
        } else {
            t = unitClamp(t);
        }
        // Neither tinySet nor a connected input limits the gain, so it is limited here: a gain of
        // 3 counts as 1.
        gain = unitClamp(gain);
        for (int i = 0; i < 3; ++i) {
            color[i] = t * gain * tint[i];
        }
    }
    if constexpr (fault == Fault::repeatable || fault == Fault::crash) {
        // True when this instance's previous evaluation had the same position and context. Under
        // Fault::repeatable a red of 0.5 then becomes 0.25. The fields are atomic one by one, not
        // as a group.
        if (__atomic_load_n(&inst->lastSx, __ATOMIC_RELAXED) == access->sx &&
            __atomic_load_n(&inst->lastSy, __ATOMIC_RELAXED) == access->sy &&
            __atomic_load_n(&inst->lastThread, __ATOMIC_RELAXED) == access->ResourceContextIndex) {
            // Needs both a repeated sample and a NaN input, so a NaN seen once at a place passes.
            if (fault == Fault::crash && isnan(input)) {
                *nowhere = 1;
            }
            color[0] *= fault == Fault::repeatable ? 0.5 : 1.0;
        }
        __atomic_store_n(&inst->lastSx, access->sx, __ATOMIC_RELAXED);
        __atomic_store_n(&inst->lastSy, access->sy, __ATOMIC_RELAXED);
        __atomic_store_n(&inst->lastThread, access->ResourceContextIndex, __ATOMIC_RELAXED);
    }
    if constexpr (fault == Fault::alloc) {
        // A compiler may remove an unused malloc and free pair; the volatile pointer keeps the
        // allocation in the build.
        void *volatile scratch = malloc(16);
        free(scratch);
    }
    if constexpr (fault == Fault::fp) {
        // volatile keeps the division from being folded at compile time, so it runs and raises the
        // divide-by-zero flag.
        volatile double zero = 0.0;
        volatile double ratio = 1.0 / zero;
        (void)ratio;
    }
    if constexpr (fault == Fault::threads) {
        unsigned long none = 0, self = threadId();
        // The first evaluating thread swaps its id in for 0. For later threads the exchange fails
        // and the load shows a different id, so their green is halved.
        __atomic_compare_exchange_n(&firstThread, &none, self, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&firstThread, __ATOMIC_SEQ_CST) != self) {
            color[1] *= 0.5;
        }
    }
    if constexpr (fault == Fault::sample) {
        // As if built against a sample record with a member where the host
        // has none.
        double scale;
        // memcpy reads the double without asking for alignment or the right type at that place. If
        // the bytes there are zero, red is multiplied by 1 and does not change.
        memcpy(&scale, reinterpret_cast<const char *>(access) + 408, sizeof scale);
        color[0] *= 1.0 + scale;
    }
    if constexpr (fault == Fault::slot) {
        // As if built against an output table whose first members were
        // swapped.
        reinterpret_cast<void (*)(NodeValue, void *)>(outputFuncs->destroy)(value, color);
    } else {
        outputFuncs->setValue(value, color);
    }
}

// Fault::repeat: every second activation installs this evaluate.
void tinyEvaluateAgain(LWInstance data, LWNodalAccess *access, NodeOutputID output,
                       NodeValue value) {
    // The result is the same as tinyEvaluate's; what differs between activations is the function
    // address in the handler.
    tinyEvaluate(data, access, output, value);
}
int activations;

LWInstanceFuncs tinyInstanceFuncs = {nullptr,  tinyCreate, tinyDestroy, tinyCopy,
                                     tinyLoad, tinySave,   tinyDescln};

int tinyHandlerActivate(int version, GlobalFunc *global, void *local, void *) {
    // Node class version 2 only, as some modules for 9.x hosts take: a host
    // of version 3 asks again with 2.
    if (version != 2) {
        return AFUNC_BADVERSION;
    }
    if constexpr (fault == Fault::noisy) {
        writeNoise();
    }
    // Asked for once and kept in a global, so later activations reuse the table without going back
    // to the host.
    if (inputFuncs == nullptr) {
        inputFuncs = static_cast<NodeInputFuncs *>(global("NodeInputFuncs", GFUSE_TRANSIENT));
        if (inputFuncs == nullptr) {
            return AFUNC_BADGLOBAL;
        }
    }
    if (outputFuncs == nullptr) {
        outputFuncs = static_cast<NodeOutputFuncs *>(global("NodeOutputFuncs", GFUSE_TRANSIENT));
        // Under Fault::withheld activation goes on without the table, so its absence shows only
        // when tinyCreate or tinyEvaluate uses it.
        if (outputFuncs == nullptr && fault != Fault::withheld) {
            return AFUNC_BADGLOBAL;
        }
    }
    if constexpr (fault == Fault::render) {
        // As if the handler could not work without panels.
        if (global("LWXPanel", GFUSE_TRANSIENT) == nullptr) {
            return AFUNC_BADGLOBAL;
        }
    }
    LWNodeHandler *handler = static_cast<LWNodeHandler *>(local);
    *handler->inst = tinyInstanceFuncs;
    // item can be null, and the two callbacks are then left out. Fault::no_items writes through it
    // regardless.
    if (handler->item != nullptr || fault == Fault::no_items) {
        handler->item->useItems = tinyUseItems;
        handler->item->changeID = tinyChangeID;
    }
    handler->rend->init = tinyInit;
    handler->rend->cleanup = tinyCleanup;
    handler->rend->newTime = tinyNewTime;
    handler->evaluate = tinyEvaluate;
    if constexpr (fault == Fault::repeat) {
        // The count starts at 0, so the first and third activations keep tinyEvaluate and the
        // second and fourth get tinyEvaluateAgain.
        if (activations++ % 2 == 1) {
            handler->evaluate = tinyEvaluateAgain;
        }
    }
    return AFUNC_OK;
}

// Returns the address of the stored value, or null while the matching input is connected and
// drives it instead.
void *tinyGet(void *data, uint32_t vid) {
    TinyInst *inst = static_cast<TinyInst *>(data);
    if (vid == VID_GAIN) {
        if (inputFuncs->check(inst->gainInput) && fault != Fault::connected_input) {
            return nullptr;
        }
        // Gain and red are both 1.0 in a new instance, so Fault::panel_values shows only once one
        // of them has changed.
        return fault == Fault::panel_values ? &inst->tint[0] : &inst->gain;
    }
    if (vid == VID_TINT) {
        return inputFuncs->check(inst->tintInput) ? nullptr : inst->tint;
    }
    return nullptr;
}

// Stores the value as given, without a clamp, and returns 0 for an unknown vid. The value must
// point to one double for the gain and three for the tint.
int tinySet(void *data, uint32_t vid, void *value) {
    TinyInst *inst = static_cast<TinyInst *>(data);
    if (vid == VID_GAIN) {
        setGain(inst, *static_cast<double *>(value));
        return 1;
    }
    if (vid == VID_TINT) {
        const double *tint = static_cast<const double *>(value);
        if constexpr (fault == Fault::panel_edits) {
            // Written in two steps, with a wild value in between.
            for (int i = 0; i < 3; ++i) {
                inst->tint[i] = 5.0;
            }
            // Yielding 100 times widens the time in which another thread's tinyEvaluate can read
            // the 5.0, which it does not clamp in this build.
            for (int pause = 0; pause < 100; ++pause) {
#ifdef _WIN32
                SwitchToThread();
#else
                sched_yield();
#endif
            }
        }
        memcpy(inst->tint, tint, sizeof inst->tint);
        return 1;
    }
    return 0;
}

int tinyChangeNotify(LWXPanelID panel, uint32_t, uint32_t, int event) {
    // Drops the track events, so under Fault::change_notify the host hears of an edit only at its
    // value event.
    if (fault == Fault::change_notify && event != LWXPEVENT_VALUE) {
        return LWXPRC_NONE;
    }
    if (event != LWXPEVENT_TRACK && event != LWXPEVENT_VALUE) {
        return LWXPRC_NONE;
    }
    void *inst = panelFuncs->getData(panel, 0);
    if (inst != nullptr) {
        instUpdate("NodeHandler", inst);
    }
    return LWXPRC_NONE;
}

LWXPanelControl tinyControls[] = {
    {VID_GAIN, "Gain", "float"}, {VID_TINT, "Tint", "color"}, {0, nullptr, nullptr}};
LWXPanelDataDesc tinyDataDesc[] = {
    {VID_GAIN, "", "float"}, {VID_TINT, "", "color"}, {0, nullptr, nullptr}};
// Fault::hints: an unknown tag before the end.
// clang-format off
LWXPanelHint tinyHints[] = {
    LWXP_HINT(HINT_CHANGE_NOTIFY), LWXP_HINT_FN(tinyChangeNotify),
    LWXP_HINT(HINT_RANGE), LWXP_HINT(VID_GAIN), LWXP_HINT(0), LWXP_HINT(1), LWXP_HINT(5),
    LWXP_HINT(fault == Fault::hints ? 0x3D0FFF00 : 0),
    LWXP_HINT(0)};
// clang-format on

int tinyInterfaceActivate(int version, GlobalFunc *global, void *local, void *) {
    if constexpr (fault == Fault::hang) {
        // version does not change in the loop, so a negative one spins forever. The volatile
        // counter matters: a compiler may assume that a loop without side effects ends.
        for (volatile unsigned spin = 0; version < 0; spin = spin + 1) {
            // never returns
        }
    }
    // Builds without one of these faults do nothing here and go on to the version test, which
    // refuses -1.
    if (version == -1) {
        actHostile();
    }
    // Fault::version takes version 3.
    if (version < (fault == Fault::version ? 3 : 4)) {
        return AFUNC_BADVERSION;
    }
    const char *panelService = fault == Fault::offered ? "LWXPanel 9" : "LWXPanel";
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
    if constexpr (fault == Fault::once) {
        // Forgets the earlier panel, so each activation makes another and tinyDestroy can reach
        // only the last.
        inst->panel = nullptr;
    }
    if (inst->panel == nullptr) {
        inst->panel = panelFuncs->create(LWXP_VIEW, tinyControls);
        if (inst->panel != nullptr) {
            panelFuncs->describe(inst->panel, tinyDataDesc, tinyGet, tinySet);
            panelFuncs->hint(inst->panel, 0, tinyHints);
            panelFuncs->viewInst(inst->panel, inst);
            // tinyChangeNotify reads slot 0 to find the instance to report, and does nothing when
            // it is null.
            panelFuncs->setData(inst->panel, 0, inst);
        }
    }
    iface->panel = inst->panel;
    iface->options = nullptr;
    iface->command = nullptr;
    return AFUNC_OK;
}

// No user-name tag, which a host does without, and a list that ends as the
// host reads it: at a zero tag code, whose text is never read. Fault::servers
// sets low bits of the group's code.
ServerTagInfo tinyTags[] = {
    {"Tests/Validator", fault == Fault::servers ? SRVTAG_NODEGROUP | 1u : SRVTAG_NODEGROUP},
    {reinterpret_cast<const char *>(uintptr_t(1)), 0}};

ServerRecord tinyServers[] = {{"NodeHandler", "TnyNode", tinyHandlerActivate, tinyTags},
                              {"NodeInterface", "TnyNode", tinyInterfaceActivate, nullptr},
                              {nullptr, nullptr, nullptr, nullptr}};

void *tinyStartup(void) {
    return reinterpret_cast<void *>(4);
}
void tinyShutdown(void *) {}

// Fault::descriptor: the wrong version.
const int tinyVersion = fault == Fault::descriptor ? MOD_SYSVER - 1 : MOD_SYSVER;

} // namespace

extern "C" {
// Without this extern declaration the const below would have internal linkage in C++ and would not
// be exported.
TINY_EXPORT extern const ModuleDescriptor _mod_descrip;
const ModuleDescriptor _mod_descrip = {MOD_SYSSYNC, tinyVersion,  MOD_MACHINE,
                                       tinyStartup, tinyShutdown, tinyServers};
#if TINY_IS_FAULT(TINY_FAULT)
TINY_EXPORT int tinyExtraSymbol = 1;
#endif
}
