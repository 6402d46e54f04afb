/* QxGlow: a colour input times an animatable colour and strength. Both
 * controls are "-env" controls: their values live in VParms, which the host
 * animates and saves through the VParm service. */
#include "tests/tools/morvane-validate/foreign/qxcommon.h"

#include <stddef.h>

/* Multiplies a colour by two values that can vary over time, each held in a host object instead of
   a plain number. The handler must obtain the services first, because create needs the node's
   channel group and makes both objects in it. For each new time, newTime stores the moment at
   which evaluate then samples them. Since the instance holds only handles, copying, saving and
   loading are passed to the VParm service, and destroy gives the handles back. */
typedef struct {
    QxVParm strength, color;
    QxInput in;
    QxPanel panel;
    double time;
} Glow;

/* Both pointers are shared by all instances and filled by the handler, so the functions below use
   them without null tests. */
static QxNodeFuncs *nodes;
static QxVParmFuncs *vparms;

enum { VID_STRENGTH = 0x8101, VID_COLOR = 0x8102 };
static const QxBlock blocks[] = {
    {QX_ID('S', 'T', 'R', 'N'), "Strength"}, {QX_ID('G', 'C', 'O', 'L'), "GlowColor"}, {0, NULL}};

static int inputEvent(void *data, QxInput input, int event, int type) {
    (void)input, (void)event, (void)type;
    return qxRefresh(((Glow *)data)->panel);
}

/* Returns NULL if the host makes no parm; create checks for that after trying both. */
static QxVParm newParm(int type, const char *name, QxGroup group, Glow *g, double v) {
    QxVParm vp = vparms->create(type, QX_TEX_NONE);
    if (vp != NULL) {
        /* Three equal numbers serve both kinds: a colour takes all of them, while evaluate uses
           just the first for strength. */
        double value[3] = {v, v, v};
        vparms->setup(vp, name, group, NULL, NULL, "QxGlow", g);
        vparms->setVal(vp, value);
    }
    return vp;
}

static void destroy(QxInst inst) {
    Glow *g = inst;
    /* After a failed create either handle may be NULL, so each is tested by itself. */
    if (g->strength != NULL) {
        vparms->destroy(g->strength);
    }
    if (g->color != NULL) {
        vparms->destroy(g->color);
    }
    /* This comes last because the handles are read from g above. */
    qxFree(g, g->panel);
}

static QxError create(QxInst inst, QxNode node) {
    Glow *g = inst;
    QxGroup group = nodes->chanGrp(node);
    g->strength = newParm(QX_VP_FLOAT, "Strength", group, g, 0.5);
    g->color = newParm(QX_VP_COLOR, "GlowColor", group, g, 1.0);
    /* A parm that was made stays in the instance, where destroy can find it. The input is not
       created in this case. */
    if (g->strength == NULL || g->color == NULL) {
        return "QxGlow: no VParm";
    }
    g->in = qxColorNode(node, inputEvent, NULL);
    return NULL;
}

static QxError copy(QxInst to, QxInst from) {
    Glow *a = to;
    const Glow *b = from;
    /* Contents are copied between parms that each instance already owns. Copying the handles
       instead would leave two instances destroying the same parm. If strength fails, its error is
       returned and color is not tried. */
    QxError error = vparms->copy(a->strength, b->strength);
    return error != NULL ? error : vparms->copy(a->color, b->color);
}

static QxError save(QxInst inst, const QxSave *s) {
    const Glow *g = inst;
    /* The order must match blocks, since one index picks both the parm and the block it is written
       in. */
    QxVParm parms[2] = {g->strength, g->color};
    for (int i = 0; i < 2; ++i) {
        s->beginBlk(s->data, &blocks[i], 0);
        vparms->save(parms[i], s);
        s->endBlk(s->data);
    }
    return NULL;
}

static void load(QxInst inst, const QxLoad *l, unsigned id) {
    Glow *g = inst;
    /* An id other than Strength's goes to color, so a new block needs a case of its own. */
    vparms->load(id == blocks[0].id ? g->strength : g->color, l);
}

static QxError newTime(QxInst inst, int frame, double time) {
    Glow *g = inst;
    (void)frame;
    /* evaluate is not given a time, so it relies on the one kept here. */
    g->time = time;
    return NULL;
}

static void evaluate(QxInst inst, QxAccess *sa, QxOutput out, QxValue value) {
    const Glow *g = inst;
    double c[3] = {0, 0, 0}, s[3], k[3];
    (void)out;
    if (qxInputs->check(g->in)) {
        qxInputs->evaluate(g->in, sa, c);
    }
    /* Both values are sampled at the same stored time, which keeps strength and colour in step
       when they are animated. */
    vparms->getVal(g->strength, g->time, NULL, s);
    vparms->getVal(g->color, g->time, NULL, k);
    for (int i = 0; i < 3; ++i) {
        /* Every factor goes through qxUnit before the product. A channel of 0.8, a colour of 0.5
           and a strength of 0.5 give 0.2. */
        c[i] = qxUnit(qxUnit(c[i]) * qxUnit(k[i]) * qxUnit(s[0]));
    }
    qxOutputs->setValue(value, c);
}

/* A copy function is supplied here and no settings size, because the fields ahead of in are
   handles owned by one instance. */
const QxNodeClass qxNode = {.describe = "Glow",
                            .noMemory = "QxGlow: no memory",
                            .size = sizeof(Glow),
                            .create = create,
                            .destroy = destroy,
                            .copy = copy,
                            .blocks = blocks,
                            .loadBlock = load,
                            .save = save,
                            .newTime = newTime,
                            .evaluate = evaluate};

/* Also needs the node's channel group and the VParm service. */
static int handler(int version, QxGlobal global, void *local, void *data) {
    (void)data;
    if (version != QX_NODE_CLASS_VERSION) {
        return QX_BADVERSION;
    }
    nodes = global("NodeFuncs", QX_TRANSIENT);
    int served = qxNodeGlobals(global);
    vparms = global("LWVParmFuncs 2", QX_TRANSIENT);
    /* All three lookups are made before this test, and one failure is enough to refuse the node.
       Installing waits until create and evaluate have what they call. */
    if (nodes == NULL || !served || vparms == NULL) {
        return QX_BADGLOBAL;
    }
    qxNodeInstall(local);
    return QX_OK;
}

/* An "-env" value is its vparm itself, which the panel edits in place. */
static void *get(void *inst, unsigned vid) {
    Glow *g = inst;
    return vid == VID_STRENGTH ? g->strength : vid == VID_COLOR ? g->color : NULL;
}

static int set(void *inst, unsigned vid, void *value) {
    Glow *g = inst;
    /* Only the two ids of this node are accepted; others return 0 and change nothing. */
    if (vid != VID_STRENGTH && vid != VID_COLOR) {
        return 0;
    }
#if defined(QX_FAULT_vparm)
    if (vid == VID_STRENGTH) {
        g->strength = value;
    } else {
        g->color = value;
    }
#else
    (void)g, (void)value;
#endif
    return 1;
}

/* The "-env" types go with what get returns, a parm handle and not the address of a number.
   Changing a type here means changing get as well. */
static QxControl controls[] = {
    {VID_STRENGTH, "Strength", "float-env"}, {VID_COLOR, "Color", "color-env"}, {0, NULL, NULL}};
static QxDataDesc values[] = {
    {VID_STRENGTH, "Strength", "float-env"}, {VID_COLOR, "Color", "color-env"}, {0, NULL, NULL}};
static const QxPanelTables panel = {controls, values, get, set};

static int iface(int version, QxGlobal global, void *local, void *data) {
    QxHint hints[] = {QX_HINT(QX_LABEL),     QX_HINT(0),         QX_HINT("Glow"), QX_HINT(0),
                      QX_HINT(QX_CHGNOTIFY), QX_HINT(qxChanged), QX_END};
    (void)data;
    /* The offset locates the panel handle in Glow, which inputEvent and destroy use too. */
    return qxInterfaceActivate(version, global, local, offsetof(Glow, panel), 0, &panel, hints);
}

static const QxTag tags[] = {{"QxGlow", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
/* Both servers carry the same name, which ties the panel to its node. */
static const QxServer servers[] = {{"NodeHandler", "QxGlow", handler, tags},
                                   {"NodeInterface", "QxGlow", iface, NULL},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, qxStartup, qxShutdown, servers};
