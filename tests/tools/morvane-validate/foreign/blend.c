/* QxLayer: lays a foreground colour over a background one with the host's
 * own Blend, by a mode and an opacity. */
#include "qxhost.h"

#include <stdlib.h>

typedef struct {
    int mode;  /* index into modes */
    int blend; /* modes[mode], kept for evaluate */
    double opacity;
    QxInput bg, fg;
    QxPanel panel;
} Layer;

static QxInputFuncs *inputs;
static QxOutputFuncs *outputs;
static QxUtilityFuncs *utility;
static QxPanelFuncs *panels;
static QxInstUpdate update;

static const int modes[] = {QX_BLEND_NORMAL, 1, QX_BLEND_MULTIPLY, QX_BLEND_SCREEN};
static const char *modeNames[] = {"Normal", "Additive", "Multiply", "Screen", NULL};
enum { VID_MODE = 0x8301, VID_OPACITY = 0x8302 };
static const QxBlock blocks[] = {
    {QX_ID('M', 'O', 'D', 'E'), "Mode"}, {QX_ID('O', 'P', 'A', 'C'), "Opacity"}, {0, NULL}};

static double unit(double v) {
    return v >= 0.0 && v <= 1.0 ? v : v > 1.0 ? 1.0 : 0.0;
}

static int inputEvent(void *data, QxInput input, int event, int type) {
    Layer *l = data;
    (void)input, (void)event, (void)type;
    if (l->panel != NULL && panels != NULL) {
        panels->viewRefresh(l->panel);
    }
    return 0;
}

static QxInst create(void *priv, QxNode node, QxError *error) {
    (void)priv;
    Layer *l = calloc(1, sizeof *l);
    if (l == NULL) {
        *error = "QxLayer: no memory";
        return NULL;
    }
    l->blend = modes[0];
    l->opacity = 1.0;
    l->bg = inputs->create(node, QX_COLOR, "Background", inputEvent);
    l->fg = inputs->create(node, QX_COLOR, "Foreground", inputEvent);
    outputs->create(node, QX_COLOR, "Color");
    return l;
}

static void destroy(QxInst inst) {
    Layer *l = inst;
    if (l->panel != NULL) {
        panels->destroy(l->panel);
    }
    free(l);
}

static QxError copy(QxInst to, QxInst from) {
    Layer *a = to;
    const Layer *b = from;
    a->mode = b->mode;
    a->blend = b->blend;
    a->opacity = b->opacity;
    return NULL;
}

static QxError save(QxInst inst, const QxSave *s) {
    const Layer *l = inst;
    s->beginBlk(s->data, &blocks[0], 1);
    s->writeI4(s->data, &l->mode, 1);
    s->endBlk(s->data);
    s->beginBlk(s->data, &blocks[1], 1);
    s->writeDP(s->data, &l->opacity, 1);
    s->endBlk(s->data);
    return NULL;
}

static QxError load(QxInst inst, const QxLoad *ls) {
    Layer *l = inst;
    unsigned id;
    while ((id = ls->findBlk(ls->data, blocks)) != 0) {
        if (id == blocks[0].id) {
            int mode;
            if (ls->readI4(ls->data, &mode, 1) == 1 && mode >= 0 && mode < 4) {
                l->mode = mode;
#if !defined(QX_FAULT_mode)
                l->blend = modes[mode];
#endif
            }
        } else {
            double opacity;
            if (ls->readDP(ls->data, &opacity, 1) == 1) {
                l->opacity = unit(opacity);
            }
        }
        ls->endBlk(ls->data);
    }
    return NULL;
}

static const char *describe(QxInst inst) {
    (void)inst;
    return "Layer";
}
static QxError init(QxInst inst, int mode) {
    (void)inst, (void)mode;
    return NULL;
}
static void cleanup(QxInst inst) {
    (void)inst;
}
static QxError newTime(QxInst inst, int frame, double time) {
    (void)inst, (void)frame, (void)time;
    return NULL;
}

static void evaluate(QxInst inst, QxAccess *sa, QxOutput out, QxValue value) {
    const Layer *l = inst;
    double bg[3] = {0, 0, 0}, fg[3] = {0, 0, 0}, c[3];
    (void)out;
    if (inputs->check(l->bg)) {
        inputs->evaluate(l->bg, sa, bg);
    }
    if (inputs->check(l->fg)) {
        inputs->evaluate(l->fg, sa, fg);
    }
    for (int i = 0; i < 3; ++i) {
        bg[i] = unit(bg[i]);
        fg[i] = unit(fg[i]);
    }
    utility->Blend(c, bg, fg, l->opacity, l->blend);
    for (int i = 0; i < 3; ++i) {
        c[i] = unit(c[i]);
    }
    outputs->setValue(value, c);
}

static int handler(int version, QxGlobal global, void *local, void *data) {
    QxHandler *h = local;
    (void)data;
    if (version != QX_NODE_CLASS_VERSION) {
        return QX_BADVERSION;
    }
    inputs = global("NodeInputFuncs 2", QX_TRANSIENT);
    outputs = global("NodeOutputFuncs", QX_TRANSIENT);
    utility = global("NodeUtilityFuncs", QX_TRANSIENT);
    if (inputs == NULL || outputs == NULL || utility == NULL) {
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

static void *get(void *inst, unsigned vid) {
    Layer *l = inst;
    return vid == VID_MODE ? (void *)&l->mode : vid == VID_OPACITY ? (void *)&l->opacity : NULL;
}

static int set(void *inst, unsigned vid, void *value) {
    Layer *l = inst;
    if (vid == VID_MODE) {
        int mode = *(const int *)value;
        l->mode = mode < 0 ? 0 : mode > 3 ? 3 : mode;
        l->blend = modes[l->mode];
    } else if (vid == VID_OPACITY) {
        l->opacity = unit(*(const double *)value);
    } else {
        return 0;
    }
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
    {VID_MODE, "Mode", "iPopChoice"}, {VID_OPACITY, "Opacity", "percent"}, {0, NULL, NULL}};
static QxDataDesc values[] = {
    {VID_MODE, "Mode", "integer"}, {VID_OPACITY, "Opacity", "percent"}, {0, NULL, NULL}};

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
    Layer *l = ui->inst;
    if (l->panel == NULL) {
        l->panel = panels->create(QX_VIEW, controls);
        if (l->panel != NULL) {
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
                              QX_HINT(changed),
                              QX_END};
            panels->describe(l->panel, values, get, set);
            panels->hint(l->panel, 0, hints);
            panels->viewInst(l->panel, l);
            panels->setData(l->panel, 0, l);
        }
    }
    ui->panel = l->panel;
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

static const QxTag tags[] = {{"QxLayer", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxLayer", handler, tags},
                                   {"NodeInterface", "QxLayer", iface, NULL},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, startup, shutdown, servers};
