// A node of many shapes, built only for the validator's tests: "ShpNode",
// with inputs of four connection types (scalar "Value", integer "Count",
// colour "Tint", vector "Direction") and outputs of four (scalar "Alpha",
// colour "Color", vector "Normal" with values outside 0..1, integer
// "Index"), every output zero while "Value" is not connected. Its first
// input is not named "Input". Built sound, and once for each deliberate
// fault of shapes.def (SHAPE_FAULT names it), which one check of the
// validator, and only it, must catch.
#include "module/host/lwhost.h"

#include <math.h>

#include <new>
#ifdef _WIN32
// Builds a module with one node, ShpNode, whose shapeEvaluate computes only the output it is asked
// for, from up to four connected inputs and one stored scale. shapeHandlerActivate fetches the
// input and output tables that shapeCreate and shapeEvaluate use without a test, so it has to
// succeed first. shapeInterfaceActivate fetches the panel table and gives each instance one panel,
// whose edits reach the scale through shapeSet and the host through shapeChangeNotify. The fault
// is chosen at compile time, and its branches sit beside the sound code in if constexpr.
#define SHAPE_EXPORT __declspec(dllexport)
#else
#define SHAPE_EXPORT __attribute__((visibility("default")))
#endif

enum class Fault {
    none,
// Each row of shapes.def becomes one enumerator, so SHAPE_FAULT has to be a row's name or none;
// another word does not compile.
#define SHAPE(name, check, because, what) name,
#include "tests/tools/morvane-validate/shapes.def"
#undef SHAPE
};

#ifndef SHAPE_FAULT
#define SHAPE_FAULT none
#endif
constexpr Fault fault = Fault::SHAPE_FAULT;

namespace {

enum : uint32_t { VID_SCALE = 0x200 };

struct ShapeInst {
    double scale;         // 0..1
    long long lastSample; // Fault::index_repeat
    NodeInputID value, count, tint, direction;
    NodeOutputID alpha, color, normal, index;
    LWXPanelID panel;
};

NodeInputFuncs *inputFuncs;
NodeOutputFuncs *outputFuncs;
LWXPanelFuncs *panelFuncs;
LWInstUpdate *instUpdate;

double clampTo(double v, double low, double high) {
    return v >= low ? (v <= high ? v : high) : low; // NaN gives low
}

int shapeInputEvent(void *data, NodeInputID, int, int) {
    ShapeInst *inst = static_cast<ShapeInst *>(data);
    if (inst->panel != nullptr) {
        panelFuncs->viewRefresh(inst->panel);
    }
    return 0;
}

LWInstance shapeCreate(void *, void *context, LWError *err) {
    // The braces zero the members, so panel starts null, which is how the event, destroy and
    // interface functions tell that there is no panel yet. With nothrow, a failed allocation gives
    // null instead of an exception passing into the host.
    ShapeInst *inst = new (std::nothrow) ShapeInst{};
    if (inst == nullptr) {
        *err = "no memory";
        return nullptr;
    }
    inst->scale = 1.0;
    // No sample at coordinates of zero or more has the key -1, so the first evaluation does not
    // count as a repeat.
    inst->lastSample = -1;
    NodeID node = static_cast<NodeID>(context);
    inst->value = inputFuncs->create(node, NOT_SCALAR, "Value", shapeInputEvent);
    inst->count = inputFuncs->create(node, NOT_INTEGER, "Count", shapeInputEvent);
    inst->tint = inputFuncs->create(node, NOT_COLOR, "Tint", shapeInputEvent);
    inst->direction = inputFuncs->create(node, NOT_VECTOR, "Direction", shapeInputEvent);
    inst->alpha = outputFuncs->create(node, NOT_SCALAR, "Alpha");
    inst->color = outputFuncs->create(node, NOT_COLOR, "Color");
    inst->normal = outputFuncs->create(node, NOT_VECTOR, "Normal");
    inst->index = outputFuncs->create(node, NOT_INTEGER, "Index");
    return inst;
}

void shapeDestroy(LWInstance data) {
    ShapeInst *inst = static_cast<ShapeInst *>(data);
    // The panel goes first, because its view and its data slot 0 still point at inst.
    if (inst->panel != nullptr) {
        panelFuncs->destroy(inst->panel);
    }
    delete inst;
}

LWError shapeCopy(LWInstance to, LWInstance from) {
    // Only the setting is copied. Connections and panel stay with the instance they were made for,
    // so the two can be destroyed separately.
    static_cast<ShapeInst *>(to)->scale = static_cast<const ShapeInst *>(from)->scale;
    return nullptr;
}

const LWBlockIdent scaleBlock = {LWID_('S', 'S', 'C', 'L'), "Scale"};
const LWBlockIdent blocks[] = {scaleBlock, {0, nullptr}};

LWError shapeSave(LWInstance data, const LWSaveState *save) {
    float scale = float(static_cast<const ShapeInst *>(data)->scale);
    save->beginBlk(save->writeData, &scaleBlock, 1);
    save->writeFP(save->writeData, &scale, 1);
    save->endBlk(save->writeData);
    return nullptr;
}

LWError shapeLoad(LWInstance data, const LWLoadState *load) {
    ShapeInst *inst = static_cast<ShapeInst *>(data);
    // Runs until findBlk returns 0. endBlk closes each block found, even when its read failed, and
    // the scale then keeps its earlier value.
    for (LWID id; (id = load->findBlk(load->readData, blocks)) != 0;) {
        float scale = 0;
        if (id == scaleBlock.id && load->readFP(load->readData, &scale, 1) == 1) {
            inst->scale = clampTo(scale, 0.0, 1.0);
        }
        load->endBlk(load->readData);
    }
    return nullptr;
}

const char *shapeDescln(LWInstance) {
    return "";
}

void shapeEvaluate(LWInstance data, LWNodalAccess *access, NodeOutputID output, NodeValue value) {
    ShapeInst *inst = static_cast<ShapeInst *>(data);
    double t = 0, tint[3] = {1, 1, 1}, dir[3] = {0, 0, -1};
    // The integer input with a guard after it: a host that writes more than
    // its 4 bytes spoils every output.
    struct {
        int32_t n;
        // Lies right after n, so 8 bytes written through &count.n would overwrite it.
        int32_t guard;
    } count = {0, 0x5A5A5A5A};
    bool on = inputFuncs->check(inst->value) != 0;
    if (on) {
        inputFuncs->evaluate(inst->value, access, &t);
        // From here t is the clamped value times the scale: a value of 3 with scale 0.5 gives 0.5.
        // It stays 0 when "Value" is not connected.
        t = clampTo(t, 0.0, 1.0) * inst->scale;
        if (inputFuncs->check(inst->tint)) {
            inputFuncs->evaluate(inst->tint, access, tint);
        }
        if (inputFuncs->check(inst->direction)) {
            inputFuncs->evaluate(inst->direction, access, dir);
        }
        if (inputFuncs->check(inst->count)) {
            inputFuncs->evaluate(inst->count, access, &count.n);
        }
    }
    // Adding 0.0 leaves a result as it is, while adding NaN turns it into NaN, which is how a
    // changed guard shows in alpha, color and normal.
    double spoilt = count.guard == 0x5A5A5A5A ? 0.0 : NAN;
    // Outputs are told apart by the handles kept in shapeCreate. An unknown handle matches no
    // branch and sets no value.
    if (output == inst->alpha) {
        double alpha = t + spoilt;
        outputFuncs->setValue(value, &alpha);
    } else if (output == inst->color) {
        double color[3];
        for (int i = 0; i < 3; ++i) {
            color[i] = clampTo(tint[i], 0.0, 1.0) * t + spoilt;
            // Differs from the sound result only above 1000: a tint of 2000 with t 0.5 gives 1000,
            // while a tint of 2 still gives 0.5.
            if constexpr (fault == Fault::color_range) {
                // Only a huge tint passes through.
                color[i] = (tint[i] > 1000.0 ? tint[i] : clampTo(tint[i], 0.0, 1.0)) * t;
            }
        }
        outputFuncs->setValue(value, color);
    } else if (output == inst->normal) {
        // A direction, -1..1 in each axis: no colour.
        double normal[3];
        for (int i = 0; i < 3; ++i) {
            // 2t - 1 maps t from 0..1 to -1..1, so a z of -1 with t 0.25 gives 0.5. The test of on
            // is needed for the zero output: with t 0, the default direction would otherwise give
            // a z of 1.
            normal[i] = on ? clampTo(dir[i], -1.0, 1.0) * (2.0 * t - 1.0) + spoilt : 0.0;
            if constexpr (fault == Fault::normal_unconnected) {
                normal[i] = clampTo(dir[i], -1.0, 1.0) * (2.0 * t - 1.0);
            }
        }
        outputFuncs->setValue(value, normal);
    } else if (output == inst->index) {
        // The clamp gives 0..3 and a t above 0.5 adds one, so the index lies in 0..4: count 7 with
        // t 0.6 gives 4.
        int32_t index = on ? int32_t(clampTo(count.n, 0, 3)) + (t > 0.5 ? 1 : 0) : 0;
        // The key packs column, row and context in steps of 4096: sx 5, sy 2 and context 1 give 5
        // + 4096 * (2 + 4096) = 16785413. Keys are distinct while sx and sy stay in 0..4095.
        if constexpr (fault == Fault::index_repeat) {
            long long sample =
                access->sx + 4096LL * (access->sy + 4096LL * access->ResourceContextIndex);
            // Stores the new key and returns the old one in a single atomic step, so threads
            // sharing the instance do not race. The same sample evaluated twice in a row gets an
            // index one higher.
            if (__atomic_exchange_n(&inst->lastSample, sample, __ATOMIC_RELAXED) == sample) {
                ++index;
            }
        }
        outputFuncs->setValue(value, &index);
    }
}

LWInstanceFuncs shapeInstanceFuncs = {nullptr,   shapeCreate, shapeDestroy, shapeCopy,
                                      shapeLoad, shapeSave,   shapeDescln};

int shapeHandlerActivate(int version, GlobalFunc *global, void *local, void *) {
    if (version < 1) {
        return AFUNC_BADVERSION;
    }
    inputFuncs = static_cast<NodeInputFuncs *>(global("NodeInputFuncs", GFUSE_TRANSIENT));
    outputFuncs = static_cast<NodeOutputFuncs *>(global("NodeOutputFuncs", GFUSE_TRANSIENT));
    if (inputFuncs == nullptr || outputFuncs == nullptr) {
        return AFUNC_BADGLOBAL;
    }
    LWNodeHandler *handler = static_cast<LWNodeHandler *>(local);
    *handler->inst = shapeInstanceFuncs;
    handler->evaluate = shapeEvaluate;
    return AFUNC_OK;
}

void *shapeGet(void *data, uint32_t vid) {
    // Hands out the address of the stored double itself, not a copy, so it is valid only while the
    // instance lives.
    return vid == VID_SCALE ? &static_cast<ShapeInst *>(data)->scale : nullptr;
}

int shapeSet(void *data, uint32_t vid, void *value) {
    if (vid != VID_SCALE) {
        return 0;
    }
    static_cast<ShapeInst *>(data)->scale = clampTo(*static_cast<double *>(value), 0.0, 1.0);
    return 1;
}

int shapeChangeNotify(LWXPanelID panel, uint32_t, uint32_t, int event) {
    if (event == LWXPEVENT_TRACK || event == LWXPEVENT_VALUE) {
        if (void *inst = panelFuncs->getData(panel, 0)) {
            instUpdate("NodeHandler", inst);
        }
    }
    return LWXPRC_NONE;
}

LWXPanelControl shapeControls[] = {{VID_SCALE, "Scale", "float"}, {0, nullptr, nullptr}};
LWXPanelDataDesc shapeDataDesc[] = {{VID_SCALE, "", "float"}, {0, nullptr, nullptr}};
// clang-format off
LWXPanelHint shapeHints[] = {
    LWXP_HINT(HINT_CHANGE_NOTIFY), LWXP_HINT_FN(shapeChangeNotify),
    LWXP_HINT(HINT_RANGE), LWXP_HINT(VID_SCALE), LWXP_HINT(0), LWXP_HINT(1), LWXP_HINT(5),
    LWXP_HINT(0),
    LWXP_HINT(0)};
// clang-format on

int shapeInterfaceActivate(int version, GlobalFunc *global, void *local, void *) {
    if (version != 4) {
        return AFUNC_BADVERSION;
    }
    panelFuncs = static_cast<LWXPanelFuncs *>(global("LWXPanel", GFUSE_TRANSIENT));
    instUpdate = reinterpret_cast<LWInstUpdate *>(global("Instance Update", GFUSE_TRANSIENT));
    if (panelFuncs == nullptr || instUpdate == nullptr) {
        return AFUNC_BADGLOBAL;
    }
    LWInterface *iface = static_cast<LWInterface *>(local);
    ShapeInst *inst = static_cast<ShapeInst *>(iface->inst);
    // One panel per instance: later activations return the one already made. If create gives null,
    // the next activation tries again.
    if (inst->panel == nullptr) {
        inst->panel = panelFuncs->create(LWXP_VIEW, shapeControls);
        if (inst->panel != nullptr) {
            panelFuncs->describe(inst->panel, shapeDataDesc, shapeGet, shapeSet);
            panelFuncs->hint(inst->panel, 0, shapeHints);
            panelFuncs->viewInst(inst->panel, inst);
            // Slot 0 is where shapeChangeNotify looks up the instance for its update call.
            panelFuncs->setData(inst->panel, 0, inst);
        }
    }
    iface->panel = inst->panel;
    iface->options = nullptr;
    iface->command = nullptr;
    return AFUNC_OK;
}

ServerTagInfo shapeTags[] = {{"Tests/Shapes", SRVTAG_NODEGROUP}, {nullptr, 0}};

ServerRecord shapeServers[] = {{"NodeHandler", "ShpNode", shapeHandlerActivate, shapeTags},
                               {"NodeInterface", "ShpNode", shapeInterfaceActivate, nullptr},
                               {nullptr, nullptr, nullptr, nullptr}};

void *shapeStartup(void) {
    return reinterpret_cast<void *>(4);
}
void shapeShutdown(void *) {}

} // namespace

extern "C" {
// A const at namespace scope has internal linkage in C++, even inside extern "C" braces; this
// extern declaration is what lets the symbol be exported.
SHAPE_EXPORT extern const ModuleDescriptor _mod_descrip;
const ModuleDescriptor _mod_descrip = {MOD_SYSSYNC,  MOD_SYSVER,    MOD_MACHINE,
                                       shapeStartup, shapeShutdown, shapeServers};
}
