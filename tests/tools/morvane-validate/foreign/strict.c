/* QxTint: a colour input scaled by a gain and tinted. Its habit: strict
 * versions. The handler takes node class version 3 only, the interface
 * version 4 only, and a host older than 9 is refused. */
#include "qxhost.h"

#include <stdlib.h>

typedef struct {
    double gain;
    double tint[3];
    QxNode node;
    QxInput in;
    QxOutput out;
    QxPanel panel;
} Tint;

static QxNodeFuncs *nodes;
static QxInputFuncs *inputs;
static QxOutputFuncs *outputs;
static QxPanelFuncs *panels;
static QxInstUpdate update;

enum { VID_GAIN = 0x8001, VID_TINT = 0x8002 };
static const QxBlock blocks[] = {
    {QX_ID('G', 'A', 'I', 'N'), "Gain"}, {QX_ID('T', 'I', 'N', 'T'), "Tint"}, {0, NULL}};

static int inputEvent(void *data, QxInput input, int event, int type) {
    Tint *t = data;
    (void)input, (void)event, (void)type;
    if (t->panel != NULL && panels != NULL) {
        panels->viewRefresh(t->panel);
    }
    return 0;
}

static QxInst create(void *priv, QxNode node, QxError *error) {
    (void)priv;
    Tint *t = calloc(1, sizeof *t);
    if (t == NULL) {
        *error = "QxTint: out of memory";
        return NULL;
    }
    t->gain = 1.0;
    t->tint[0] = t->tint[1] = t->tint[2] = 1.0;
    t->node = node;
    t->in = inputs->create(node, QX_COLOR, "Color", inputEvent);
    t->out = outputs->create(node, QX_COLOR, "Color");
    return t;
}

static void destroy(QxInst inst) {
    Tint *t = inst;
    if (t->panel != NULL) {
        panels->destroy(t->panel);
    }
    free(t);
}

static QxError copy(QxInst to, QxInst from) {
    Tint *a = to;
    const Tint *b = from;
    a->gain = b->gain;
    for (int i = 0; i < 3; ++i) {
        a->tint[i] = b->tint[i];
    }
    return NULL;
}

static QxError save(QxInst inst, const QxSave *s) {
    const Tint *t = inst;
    float tint[3] = {(float)t->tint[0], (float)t->tint[1], (float)t->tint[2]};
    s->beginBlk(s->data, &blocks[0], 1);
    s->writeDP(s->data, &t->gain, 1);
    s->endBlk(s->data);
    s->beginBlk(s->data, &blocks[1], 1);
    s->writeFP(s->data, tint, 3);
    s->endBlk(s->data);
    return NULL;
}

static double sane(double v, double low, double high) {
    return v >= low && v <= high ? v : v > high ? high : low;
}

static QxError load(QxInst inst, const QxLoad *l) {
    Tint *t = inst;
    unsigned id;
    while ((id = l->findBlk(l->data, blocks)) != 0) {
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
        l->endBlk(l->data);
    }
    return NULL;
}

static const char *describe(QxInst inst) {
    (void)inst;
    return "Tint";
}

static void *const noItems[] = {NULL};
static void *const *useItems(QxInst inst) {
    (void)inst;
    return noItems;
}
static void changeID(QxInst inst, void *const *ids) {
    (void)inst, (void)ids;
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
    const Tint *t = inst;
    double c[3] = {0, 0, 0};
    (void)out;
    if (inputs->check(t->in)) {
        inputs->evaluate(t->in, sa, c);
    }
    for (int i = 0; i < 3; ++i) {
        c[i] = sane(c[i] * t->gain * t->tint[i], 0.0, 1.0);
    }
    outputs->setValue(value, c);
}

static int handler(int version, QxGlobal global, void *local, void *data) {
    QxHandler *h = local;
    (void)data;
    if (version != QX_NODE_CLASS_VERSION) {
        return QX_BADVERSION;
    }
    uintptr_t product = (uintptr_t)global("Product Info", QX_TRANSIENT);
    if (QX_MAJOR(product) < 9) {
        return QX_BADAPP;
    }
    nodes = global("NodeFuncs", QX_TRANSIENT);
    inputs = global("NodeInputFuncs 2", QX_TRANSIENT);
    outputs = global("NodeOutputFuncs", QX_TRANSIENT);
    if (nodes == NULL || inputs == NULL || outputs == NULL) {
        return QX_BADGLOBAL;
    }
    h->inst->create = create;
    h->inst->destroy = destroy;
    h->inst->copy = copy;
    h->inst->load = load;
    h->inst->save = save;
    h->inst->descln = describe;
    if (h->item != NULL) {
        h->item->useItems = useItems;
        h->item->changeID = changeID;
    }
    h->rend->init = init;
    h->rend->cleanup = cleanup;
    h->rend->newTime = newTime;
    h->evaluate = evaluate;
    return QX_OK;
}

static void *get(void *inst, unsigned vid) {
    Tint *t = inst;
    return vid == VID_GAIN ? (void *)&t->gain : vid == VID_TINT ? (void *)t->tint : NULL;
}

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

static int changed(QxPanel panel, unsigned cid, unsigned vid, int event) {
    (void)cid, (void)vid;
    if (event == QX_EVENT_TRACK || event == QX_EVENT_VALUE) {
        void *inst = panels->getData(panel, 0);
        if (inst != NULL) {
            update("NodeHandler", inst);
        }
    }
    return QX_REFRESH_NONE;
}

static QxControl controls[] = {
    {VID_GAIN, "Gain", "float"}, {VID_TINT, "Tint", "color"}, {0, NULL, NULL}};
static QxDataDesc values[] = {
    {VID_GAIN, "Gain", "float"}, {VID_TINT, "Tint", "color"}, {0, NULL, NULL}};

static int iface(int version, QxGlobal global, void *local, void *data) {
    QxInterface *ui = local;
    (void)data;
#if !defined(QX_FAULT_version)
    if (version != QX_INTERFACE_VERSION) {
        return QX_BADVERSION;
    }
#else
    (void)version;
#endif
    panels = global("LWXPanel", QX_TRANSIENT);
    update = (QxInstUpdate)global("Instance Update", QX_TRANSIENT);
    if (panels == NULL || update == NULL) {
        return QX_BADGLOBAL;
    }
    Tint *t = ui->inst;
    if (t->panel == NULL) {
        t->panel = panels->create(QX_VIEW, controls);
        if (t->panel != NULL) {
            QxHint hints[] = {QX_HINT(QX_CHGNOTIFY), QX_HINT(changed), QX_END};
            panels->describe(t->panel, values, get, set);
            panels->hint(t->panel, 0, hints);
            panels->viewInst(t->panel, t);
            panels->setData(t->panel, 0, t);
        }
    }
    ui->panel = t->panel;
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

static const QxTag tags[] = {{"QxTint", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxTint", handler, tags},
                                   {"NodeInterface", "QxTint", iface, NULL},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, startup, shutdown, servers};
