/* QxGlow: a colour input times an animatable colour and strength. Both
 * controls are "-env" controls: their values live in VParms, which the host
 * animates and saves through the VParm service. */
#include "qxhost.h"

#include <stdlib.h>

typedef struct {
    QxVParm strength, color;
    QxInput in;
    QxPanel panel;
    double time;
} Glow;

static QxNodeFuncs *nodes;
static QxInputFuncs *inputs;
static QxOutputFuncs *outputs;
static QxVParmFuncs *vparms;
static QxPanelFuncs *panels;
static QxInstUpdate update;

enum { VID_STRENGTH = 0x8101, VID_COLOR = 0x8102 };
static const QxBlock blocks[] = {
    {QX_ID('S', 'T', 'R', 'N'), "Strength"}, {QX_ID('G', 'C', 'O', 'L'), "GlowColor"}, {0, NULL}};

static int inputEvent(void *data, QxInput input, int event, int type) {
    Glow *g = data;
    (void)input, (void)event, (void)type;
    if (g->panel != NULL && panels != NULL) {
        panels->viewRefresh(g->panel);
    }
    return 0;
}

static QxVParm newParm(int type, const char *name, QxGroup group, Glow *g, double v) {
    QxVParm vp = vparms->create(type, QX_TEX_NONE);
    if (vp != NULL) {
        double value[3] = {v, v, v};
        vparms->setup(vp, name, group, NULL, NULL, "QxGlow", g);
        vparms->setVal(vp, value);
    }
    return vp;
}

static void destroy(QxInst inst) {
    Glow *g = inst;
    if (g->panel != NULL) {
        panels->destroy(g->panel);
    }
    if (g->strength != NULL) {
        vparms->destroy(g->strength);
    }
    if (g->color != NULL) {
        vparms->destroy(g->color);
    }
    free(g);
}

static QxInst create(void *priv, QxNode node, QxError *error) {
    (void)priv;
    Glow *g = calloc(1, sizeof *g);
    if (g == NULL) {
        *error = "QxGlow: no memory";
        return NULL;
    }
    QxGroup group = nodes->chanGrp(node);
    g->strength = newParm(QX_VP_FLOAT, "Strength", group, g, 0.5);
    g->color = newParm(QX_VP_COLOR, "GlowColor", group, g, 1.0);
    if (g->strength == NULL || g->color == NULL) {
        destroy(g);
        *error = "QxGlow: no VParm";
        return NULL;
    }
    g->in = inputs->create(node, QX_COLOR, "Color", inputEvent);
    outputs->create(node, QX_COLOR, "Color");
    return g;
}

static QxError copy(QxInst to, QxInst from) {
    Glow *a = to;
    const Glow *b = from;
    QxError error = vparms->copy(a->strength, b->strength);
    return error != NULL ? error : vparms->copy(a->color, b->color);
}

static QxError save(QxInst inst, const QxSave *s) {
    const Glow *g = inst;
    QxVParm parms[2] = {g->strength, g->color};
    for (int i = 0; i < 2; ++i) {
        s->beginBlk(s->data, &blocks[i], 0);
        vparms->save(parms[i], s);
        s->endBlk(s->data);
    }
    return NULL;
}

static QxError load(QxInst inst, const QxLoad *l) {
    Glow *g = inst;
    unsigned id;
    while ((id = l->findBlk(l->data, blocks)) != 0) {
        vparms->load(id == blocks[0].id ? g->strength : g->color, l);
        l->endBlk(l->data);
    }
    return NULL;
}

static const char *describe(QxInst inst) {
    (void)inst;
    return "Glow";
}

static QxError init(QxInst inst, int mode) {
    (void)inst, (void)mode;
    return NULL;
}
static void cleanup(QxInst inst) {
    (void)inst;
}
static QxError newTime(QxInst inst, int frame, double time) {
    Glow *g = inst;
    (void)frame;
    g->time = time;
    return NULL;
}

static double unit(double v) {
    return v >= 0.0 && v <= 1.0 ? v : v > 1.0 ? 1.0 : 0.0;
}

static void evaluate(QxInst inst, QxAccess *sa, QxOutput out, QxValue value) {
    const Glow *g = inst;
    double c[3] = {0, 0, 0}, s[3], k[3];
    (void)out;
    if (inputs->check(g->in)) {
        inputs->evaluate(g->in, sa, c);
    }
    vparms->getVal(g->strength, g->time, NULL, s);
    vparms->getVal(g->color, g->time, NULL, k);
    for (int i = 0; i < 3; ++i) {
        c[i] = unit(unit(c[i]) * unit(k[i]) * unit(s[0]));
    }
    outputs->setValue(value, c);
}

static int handler(int version, QxGlobal global, void *local, void *data) {
    QxHandler *h = local;
    (void)data;
    if (version != QX_NODE_CLASS_VERSION) {
        return QX_BADVERSION;
    }
    nodes = global("NodeFuncs", QX_TRANSIENT);
    inputs = global("NodeInputFuncs 2", QX_TRANSIENT);
    outputs = global("NodeOutputFuncs", QX_TRANSIENT);
    vparms = global("LWVParmFuncs 2", QX_TRANSIENT);
    if (nodes == NULL || inputs == NULL || outputs == NULL || vparms == NULL) {
        return QX_BADGLOBAL;
    }
    h->inst->create = create;
    h->inst->destroy = destroy;
    h->inst->copy = copy;
    h->inst->load = load;
    h->inst->save = save;
    h->inst->descln = describe;
    h->rend->init = init;
    h->rend->cleanup = cleanup;
    h->rend->newTime = newTime;
    h->evaluate = evaluate;
    return QX_OK;
}

/* An "-env" value is its vparm itself, which the panel edits in place. */
static void *get(void *inst, unsigned vid) {
    Glow *g = inst;
    return vid == VID_STRENGTH ? g->strength : vid == VID_COLOR ? g->color : NULL;
}

static int set(void *inst, unsigned vid, void *value) {
    Glow *g = inst;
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

static int changed(QxPanel panel, unsigned cid, unsigned vid, int event) {
    (void)cid, (void)vid;
    void *inst = panels->getData(panel, 0);
    if ((event == QX_EVENT_TRACK || event == QX_EVENT_VALUE) && inst != NULL) {
        update("NodeHandler", inst);
    }
    return QX_REFRESH_NONE;
}

static QxControl controls[] = {
    {VID_STRENGTH, "Strength", "float-env"}, {VID_COLOR, "Color", "color-env"}, {0, NULL, NULL}};
static QxDataDesc values[] = {
    {VID_STRENGTH, "Strength", "float-env"}, {VID_COLOR, "Color", "color-env"}, {0, NULL, NULL}};

static int iface(int version, QxGlobal global, void *local, void *data) {
    QxInterface *ui = local;
    (void)data;
    if (version != QX_INTERFACE_VERSION) {
        return QX_BADVERSION;
    }
    panels = global("LWXPanel", QX_TRANSIENT);
    update = (QxInstUpdate)global("Instance Update", QX_TRANSIENT);
    if (panels == NULL || update == NULL) {
        return QX_BADGLOBAL;
    }
    Glow *g = ui->inst;
    if (g->panel == NULL) {
        g->panel = panels->create(QX_VIEW, controls);
        if (g->panel != NULL) {
            QxHint hints[] = {QX_HINT(QX_LABEL),     QX_HINT(0),       QX_HINT("Glow"), QX_HINT(0),
                              QX_HINT(QX_CHGNOTIFY), QX_HINT(changed), QX_END};
            panels->describe(g->panel, values, get, set);
            panels->hint(g->panel, 0, hints);
            panels->viewInst(g->panel, g);
            panels->setData(g->panel, 0, g);
        }
    }
    ui->panel = g->panel;
    ui->options = NULL;
    ui->command = NULL;
    return QX_OK;
}

static void *startup(void) {
    return (void *)1;
}
static void shutdown(void *data) {
    (void)data;
}

static const QxTag tags[] = {{"QxGlow", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxGlow", handler, tags},
                                   {"NodeInterface", "QxGlow", iface, NULL},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, startup, shutdown, servers};
