/* QxMixer: mixes a colour input towards white by a strength. Its panels are
 * left to the host: each interface activation makes a new one, and the
 * module never destroys one; the instance only keeps the latest to redraw. */
#include "qxhost.h"

#include <stdlib.h>

typedef struct {
    double mix, strength;
    QxInput in;
    QxPanel latest;
} Mixer;

static QxInputFuncs *inputs;
static QxOutputFuncs *outputs;
static QxPanelFuncs *panels;
static QxInstUpdate update;

enum { VID_MIX = 0x8501, VID_STRENGTH = 0x8502 };
static const QxBlock blocks[] = {{QX_ID('M', 'I', 'X', 'R'), "Mixer"}, {0, NULL}};

static double unit(double v) {
    return v >= 0.0 && v <= 1.0 ? v : v > 1.0 ? 1.0 : 0.0;
}

static int inputEvent(void *data, QxInput input, int event, int type) {
    Mixer *m = data;
    (void)input, (void)event, (void)type;
    if (m->latest != NULL && panels != NULL) {
        panels->viewRefresh(m->latest);
    }
    return 0;
}

static QxInst create(void *priv, QxNode node, QxError *error) {
    (void)priv;
    Mixer *m = calloc(1, sizeof *m);
    if (m == NULL) {
        *error = "QxMixer: no memory";
        return NULL;
    }
    m->mix = 0.25;
    m->strength = 1.0;
    m->in = inputs->create(node, QX_COLOR, "Color", inputEvent);
    outputs->create(node, QX_COLOR, "Color");
    return m;
}

static void destroy(QxInst inst) {
    free(inst);
}

static QxError copy(QxInst to, QxInst from) {
    Mixer *a = to;
    const Mixer *b = from;
    a->mix = b->mix;
    a->strength = b->strength;
    return NULL;
}

static QxError save(QxInst inst, const QxSave *s) {
    const Mixer *m = inst;
    double v[2] = {m->mix, m->strength};
    s->beginBlk(s->data, blocks, 1);
    s->writeDP(s->data, v, 2);
    s->endBlk(s->data);
    return NULL;
}

static QxError load(QxInst inst, const QxLoad *l) {
    Mixer *m = inst;
    while (l->findBlk(l->data, blocks) != 0) {
        double v[2];
        if (l->readDP(l->data, v, 2) == 2) {
            m->mix = unit(v[0]);
            m->strength = unit(v[1]);
        }
        l->endBlk(l->data);
    }
    return NULL;
}

static const char *describe(QxInst inst) {
    (void)inst;
    return "Mixer";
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
    const Mixer *m = inst;
    double c[3] = {0, 0, 0};
    (void)out;
    if (inputs->check(m->in)) {
        inputs->evaluate(m->in, sa, c);
        double k = m->mix * m->strength;
        for (int i = 0; i < 3; ++i) {
            c[i] = unit(c[i]) * (1.0 - k) + k;
        }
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
    if (inputs == NULL || outputs == NULL) {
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
    Mixer *m = inst;
#if defined(QX_FAULT_getset)
    return vid == VID_MIX || vid == VID_STRENGTH ? &m->strength : NULL;
#else
    return vid == VID_MIX ? &m->mix : vid == VID_STRENGTH ? &m->strength : NULL;
#endif
}

static int set(void *inst, unsigned vid, void *value) {
    Mixer *m = inst;
    double v = unit(*(const double *)value);
    if (vid == VID_MIX) {
        m->mix = v;
    } else if (vid == VID_STRENGTH) {
        m->strength = v;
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
    {VID_MIX, "Mix", "percent"}, {VID_STRENGTH, "Strength", "float"}, {0, NULL, NULL}};
static QxDataDesc values[] = {
    {VID_MIX, "Mix", "percent"}, {VID_STRENGTH, "Strength", "float"}, {0, NULL, NULL}};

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
    Mixer *m = ui->inst;
    QxPanel panel = panels->create(QX_VIEW, controls);
    if (panel != NULL) {
        QxHint hints[] = {QX_HINT(QX_LABEL),  QX_HINT(0),
                          QX_HINT("Mixer"),   QX_HINT(0),
                          QX_HINT(QX_DIVADD), QX_HINT(VID_MIX),
                          QX_HINT(0),         QX_HINT(QX_CHGNOTIFY),
                          QX_HINT(changed),   QX_END};
        panels->describe(panel, values, get, set);
        panels->hint(panel, 0, hints);
        panels->viewInst(panel, m);
        panels->setData(panel, 0, m);
        m->latest = panel;
    }
    ui->panel = panel;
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

static const QxTag tags[] = {{"QxMixer", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxMixer", handler, tags},
                                   {"NodeInterface", "QxMixer", iface, NULL},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, startup, shutdown, servers};
