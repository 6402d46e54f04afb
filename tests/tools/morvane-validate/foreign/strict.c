/* QxTint: a colour input scaled by a gain and tinted. Its habit: strict
 * versions. The handler takes node class version 3 only, the interface
 * version 4 only, and a host older than 9 is refused. */
#include "tests/tools/morvane-validate/foreign/qxcommon.h"

#include <stddef.h>

/* Serves one node, QxTint, whose evaluate multiplies a colour input by a gain and a tint and
   clamps the product to 0..1. The servers table names two entry points: handler checks the
   versions and installs the node's callbacks, while iface passes the panel tables and the panel's
   offset in Tint to qxInterfaceActivate. Both sides share the gain and tint stored in Tint:
   create, load and set write them, each keeping them in 0..1, and get, save and evaluate read
   them. */
typedef struct {
    double gain;
    double tint[3];
    /* qxNode.settings is this member's offset, that is, the bytes of gain and tint before it, so
       moving a member across this line changes that figure. */
    QxNode node;
    QxInput in;
    QxOutput out;
    QxPanel panel;
} Tint;

static QxNodeFuncs *nodes;

enum { VID_GAIN = 0x8001, VID_TINT = 0x8002 };
static const QxBlock blocks[] = {
    {QX_ID('G', 'A', 'I', 'N'), "Gain"}, {QX_ID('T', 'I', 'N', 'T'), "Tint"}, {0, NULL}};

static int inputEvent(void *data, QxInput input, int event, int type) {
    (void)input, (void)event, (void)type;
    return qxRefresh(((Tint *)data)->panel);
}

static QxError create(QxInst inst, QxNode node) {
    Tint *t = inst;
    t->gain = 1.0;
    t->tint[0] = t->tint[1] = t->tint[2] = 1.0;
    t->node = node;
    t->in = qxColorNode(node, inputEvent, &t->out);
    return NULL;
}

static void destroy(QxInst inst) {
    qxFree(inst, ((Tint *)inst)->panel);
}

static QxError save(QxInst inst, const QxSave *s) {
    const Tint *t = inst;
    /* Tint goes out as floats, to match readFP in load, while gain goes out as a double for
       readDP. Changing one side alone breaks the round trip. */
    float tint[3] = {(float)t->tint[0], (float)t->tint[1], (float)t->tint[2]};
    qxSaveLeaf(s, &blocks[0], QX_SAVE_DP, &t->gain, 1);
    qxSaveLeaf(s, &blocks[1], QX_SAVE_FP, tint, 3);
    return NULL;
}

/* NaN fails each comparison and so ends at low: with the range 0..1, NaN gives 0, 1.5 gives 1 and
   -2 gives 0. */
static double sane(double v, double low, double high) {
    return v >= low && v <= high ? v : v > high ? high : low;
}

/* A setting changes only when the read returns its full count, 1 or 3, so a short block leaves the
   earlier value in place. An id other than the first block's is taken as the tint. */
static void load(QxInst inst, const QxLoad *l, unsigned id) {
    Tint *t = inst;
    if (id == blocks[0].id) {
        double gain = 1.0;
        if (l->readDP(l->data, &gain, 1) == 1) {
            t->gain = sane(gain, 0.0, 1.0);
        }
    } else {
        float tint[3];
        if (l->readFP(l->data, tint, 3) == 3) {
            for (int i = 0; i < 3; ++i) {
                t->tint[i] = sane(tint[i], 0.0, 1.0);
            }
        }
    }
}

static void *const noItems[] = {NULL};
static void *const *useItems(QxInst inst) {
    (void)inst;
    return noItems;
}
static void changeID(QxInst inst, void *const *ids) {
    (void)inst, (void)ids;
}

static void evaluate(QxInst inst, QxAccess *sa, QxOutput out, QxValue value) {
    const Tint *t = inst;
    /* Stays black when the input is not connected, since zero times gain and tint is zero. */
    double c[3] = {0, 0, 0};
    (void)out;
    if (qxInputs->check(t->in)) {
        qxInputs->evaluate(t->in, sa, c);
    }
    for (int i = 0; i < 3; ++i) {
        /* Clamps after multiplying, so a bright input can still be scaled into range: 4.0 with
           gain 0.5 and tint 0.25 gives 0.5. */
        c[i] = sane(c[i] * t->gain * t->tint[i], 0.0, 1.0);
    }
    qxOutputs->setValue(value, c);
}

const QxNodeClass qxNode = {.describe = "Tint",
                            .noMemory = "QxTint: out of memory",
                            .size = sizeof(Tint),
                            .settings = offsetof(Tint, node),
                            .create = create,
                            .destroy = destroy,
                            .blocks = blocks,
                            .loadBlock = load,
                            .save = save,
                            .evaluate = evaluate};

static int handler(int version, QxGlobal global, void *local, void *data) {
    QxHandler *h = local;
    (void)data;
    if (version != QX_NODE_CLASS_VERSION) {
        return QX_BADVERSION;
    }
    /* The answer is a number carried in the pointer's bits, not an address, so it is cast and must
       not be dereferenced. */
    uintptr_t product = (uintptr_t)global("Product Info", QX_TRANSIENT);
    if (QX_MAJOR(product) < 9) {
        return QX_BADAPP;
    }
    nodes = global("NodeFuncs", QX_TRANSIENT);
    int served = qxNodeGlobals(global);
    if (nodes == NULL || !served) {
        return QX_BADGLOBAL;
    }
    qxNodeInstall(h);
    if (h->item != NULL) {
        h->item->useItems = useItems;
        h->item->changeID = changeID;
    }
    return QX_OK;
}

static void *get(void *inst, unsigned vid) {
    Tint *t = inst;
    return vid == VID_GAIN ? (void *)&t->gain : vid == VID_TINT ? (void *)t->tint : NULL;
}

/* Returns 1 when the vid is known and 0 otherwise. The value must point to one double for the gain
   and three for the tint. */
static int set(void *inst, unsigned vid, void *value) {
    Tint *t = inst;
    const double *v = value;
    if (vid == VID_GAIN) {
        t->gain = sane(*v, 0.0, 1.0);
    } else if (vid == VID_TINT) {
        for (int i = 0; i < 3; ++i) {
            t->tint[i] = sane(v[i], 0.0, 1.0);
        }
    } else {
        return 0;
    }
    return 1;
}

static QxControl controls[] = {
    {VID_GAIN, "Gain", "float"}, {VID_TINT, "Tint", "color"}, {0, NULL, NULL}};
static QxDataDesc values[] = {
    {VID_GAIN, "Gain", "float"}, {VID_TINT, "Tint", "color"}, {0, NULL, NULL}};
static const QxPanelTables panel = {controls, values, get, set};

static int iface(int version, QxGlobal global, void *local, void *data) {
    QxHint hints[] = {QX_HINT(QX_CHGNOTIFY), QX_HINT(qxChanged), QX_END};
    (void)data;
#if defined(QX_FAULT_version)
    version = QX_INTERFACE_VERSION; /* whatever the host asks for */
#endif
    return qxInterfaceActivate(version, global, local, offsetof(Tint, panel), 0, &panel, hints);
}

static const QxTag tags[] = {{"QxTint", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxTint", handler, tags},
                                   {"NodeInterface", "QxTint", iface, NULL},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, qxStartup, qxShutdown, servers};
