/* QxLayer: lays a foreground colour over a background one with the host's
 * own Blend, by a mode and an opacity. */
#include "tests/tools/morvane-validate/foreign/qxcommon.h"

#include <stddef.h>

/* Blends two colour inputs through a host function that the handler fetches into utility before it
   installs the node. The user's choice is an index, and the matching host constant is stored
   beside it, so code that changes one must change the other. Settings arrive either from a saved
   state through load or from the panel through set, and evaluate then reads them. The panel handle
   links the two servers: input events refresh it, and destroy passes it on with the instance. */
typedef struct {
    int mode;  /* index into modes */
    int blend; /* modes[mode], kept for evaluate */
    double opacity;
    QxInput bg, fg;
    QxPanel panel;
} Layer;

static QxUtilityFuncs *utility;

/* The index into this table is what save writes, so reordering entries changes what existing saved
   states mean. modeNames must keep the same order, and the limits in load and set must follow the
   number of entries. */
static const int modes[] = {QX_BLEND_NORMAL, 1, QX_BLEND_MULTIPLY, QX_BLEND_SCREEN};
static const char *modeNames[] = {"Normal", "Additive", "Multiply", "Screen", NULL};
enum { VID_MODE = 0x8301, VID_OPACITY = 0x8302 };
static const QxBlock blocks[] = {
    {QX_ID('M', 'O', 'D', 'E'), "Mode"}, {QX_ID('O', 'P', 'A', 'C'), "Opacity"}, {0, NULL}};

static int inputEvent(void *data, QxInput input, int event, int type) {
    (void)input, (void)event, (void)type;
    return qxRefresh(((Layer *)data)->panel);
}

static QxError create(QxInst inst, QxNode node) {
    Layer *l = inst;
    /* mode is not assigned here; blend takes the entry that belongs to index 0. */
    l->blend = modes[0];
    l->opacity = 1.0;
    l->bg = qxInputs->create(node, QX_COLOR, "Background", inputEvent);
    l->fg = qxInputs->create(node, QX_COLOR, "Foreground", inputEvent);
    qxOutputs->create(node, QX_COLOR, "Color");
    return NULL;
}

static void destroy(QxInst inst) {
    qxFree(inst, ((Layer *)inst)->panel);
}

static QxError save(QxInst inst, const QxSave *s) {
    const Layer *l = inst;
    /* Each setting has its own block, which lets load tell them apart by id. */
    qxSaveLeaf(s, &blocks[0], QX_SAVE_I4, &l->mode, 1);
    qxSaveLeaf(s, &blocks[1], QX_SAVE_DP, &l->opacity, 1);
    return NULL;
}

static void load(QxInst inst, const QxLoad *ls, unsigned id) {
    Layer *l = inst;
    /* An id other than Mode's is read as opacity, so a third block would need its own branch. */
    if (id == blocks[0].id) {
        int mode;
        /* A failed read or an index outside 0 to 3 is dropped and the current mode stays, whereas
           set moves such an index to the nearest end. */
        if (ls->readI4(ls->data, &mode, 1) == 1 && mode >= 0 && mode < 4) {
            l->mode = mode;
#if !defined(QX_FAULT_mode)
            l->blend = modes[mode];
#endif
        }
    } else {
        double opacity;
        if (ls->readDP(ls->data, &opacity, 1) == 1) {
            l->opacity = qxUnit(opacity);
        }
    }
}

static void evaluate(QxInst inst, QxAccess *sa, QxOutput out, QxValue value) {
    const Layer *l = inst;
    /* An input whose check fails counts as black. */
    double bg[3] = {0, 0, 0}, fg[3] = {0, 0, 0}, c[3];
    (void)out;
    if (qxInputs->check(l->bg)) {
        qxInputs->evaluate(l->bg, sa, bg);
    }
    if (qxInputs->check(l->fg)) {
        qxInputs->evaluate(l->fg, sa, fg);
    }
    /* Both colours go through qxUnit before the blend and the result does after it, so neither
       Blend nor the output gets a raw value. */
    for (int i = 0; i < 3; ++i) {
        bg[i] = qxUnit(bg[i]);
        fg[i] = qxUnit(fg[i]);
    }
    /* The background goes before the foreground; swapping them would change which layer the
       opacity applies to. */
    utility->Blend(c, bg, fg, l->opacity, l->blend);
    for (int i = 0; i < 3; ++i) {
        c[i] = qxUnit(c[i]);
    }
    qxOutputs->setValue(value, c);
}

/* mode, blend and opacity all lie ahead of bg and so fall within settings; the inputs and the
   panel belong to one instance and stay outside. */
const QxNodeClass qxNode = {.describe = "Layer",
                            .noMemory = "QxLayer: no memory",
                            .size = sizeof(Layer),
                            .settings = offsetof(Layer, bg),
                            .create = create,
                            .destroy = destroy,
                            .blocks = blocks,
                            .loadBlock = load,
                            .save = save,
                            .evaluate = evaluate};

/* Also needs the host's Blend. */
static int handler(int version, QxGlobal global, void *local, void *data) {
    (void)data;
    if (version != QX_NODE_CLASS_VERSION) {
        return QX_BADVERSION;
    }
    int served = qxNodeGlobals(global);
    utility = global("NodeUtilityFuncs", QX_TRANSIENT);
    /* Both lookups have been made by now, and a failure of either refuses the node. This is why
       evaluate can call utility without a null test. */
    if (!served || utility == NULL) {
        return QX_BADGLOBAL;
    }
    qxNodeInstall(local);
    return QX_OK;
}

static void *get(void *inst, unsigned vid) {
    Layer *l = inst;
    /* The caller gets the address of the field itself, so its type must suit the control: an int
       for the mode, a double for the opacity. */
    return vid == VID_MODE ? (void *)&l->mode : vid == VID_OPACITY ? (void *)&l->opacity : NULL;
}

static int set(void *inst, unsigned vid, void *value) {
    Layer *l = inst;
    if (vid == VID_MODE) {
        int mode = *(const int *)value;
        /* Indexes are clamped before the lookup: -2 becomes 0 and 7 becomes 3. blend is then
           renewed from the clamped index, never from the raw one. */
        l->mode = mode < 0 ? 0 : mode > 3 ? 3 : mode;
        l->blend = modes[l->mode];
    } else if (vid == VID_OPACITY) {
        l->opacity = qxUnit(*(const double *)value);
    } else {
        /* Zero reports an id that this node does not own. */
        return 0;
    }
    return 1;
}

static QxControl controls[] = {
    {VID_MODE, "Mode", "iPopChoice"}, {VID_OPACITY, "Opacity", "percent"}, {0, NULL, NULL}};
static QxDataDesc values[] = {
    {VID_MODE, "Mode", "integer"}, {VID_OPACITY, "Opacity", "percent"}, {0, NULL, NULL}};
static const QxPanelTables panel = {controls, values, get, set};

static int iface(int version, QxGlobal global, void *local, void *data) {
    /* The string list hint ties modeNames to the mode control, and the limits give opacity the
       range 0 to 1. */
    QxHint hints[] = {QX_HINT(QX_STRLIST),
                      QX_HINT(VID_MODE),
                      QX_HINT(modeNames),
                      QX_HINT(0),
                      QX_HINT(QX_MIN),
                      QX_HINT(VID_OPACITY),
                      QX_HINT(0),
                      QX_HINT(QX_MAX),
                      QX_HINT(VID_OPACITY),
                      QX_HINT(1),
                      QX_HINT(QX_CHGNOTIFY),
                      QX_HINT(qxChanged),
                      QX_END};
    (void)data;
    /* The offset tells the shared code where Layer keeps its panel, the same field that inputEvent
       refreshes. */
    return qxInterfaceActivate(version, global, local, offsetof(Layer, panel), 0, &panel, hints);
}

static const QxTag tags[] = {{"QxLayer", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxLayer", handler, tags},
                                   {"NodeInterface", "QxLayer", iface, NULL},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, qxStartup, qxShutdown, servers};
