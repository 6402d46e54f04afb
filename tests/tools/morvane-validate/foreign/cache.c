/* QxCurve: a colour input through an exposure and a display curve. The
 * curve's table is a cache that the first evaluation allocates and fills;
 * threads that race to it keep the one published first. */
#include "qxhost.h"

#include <math.h>
#include <stdatomic.h>
#include <stdlib.h>

enum { CURVE_SIZE = 1024 };
typedef struct {
    float table[CURVE_SIZE + 1];
} Curve;

typedef struct {
    double exposure;
    QxInput in;
    QxPanel panel;
    _Atomic(Curve *) curve;
} Shade;

static QxInputFuncs *inputs;
static QxOutputFuncs *outputs;
static QxPanelFuncs *panels;
static QxInstUpdate update;

enum { VID_EXPOSURE = 0x8401 };
static const QxBlock blocks[] = {{QX_ID('E', 'X', 'P', 'O'), "Exposure"}, {0, NULL}};

static double unit(double v) {
    return v >= 0.0 && v <= 1.0 ? v : v > 1.0 ? 1.0 : 0.0;
}

static int inputEvent(void *data, QxInput input, int event, int type) {
    Shade *s = data;
    (void)input, (void)event, (void)type;
    if (s->panel != NULL && panels != NULL) {
        panels->viewRefresh(s->panel);
    }
    return 0;
}

static QxInst create(void *priv, QxNode node, QxError *error) {
    (void)priv;
    Shade *s = calloc(1, sizeof *s);
    if (s == NULL) {
        *error = "QxCurve: no memory";
        return NULL;
    }
    s->exposure = 1.0;
    atomic_init(&s->curve, NULL);
    s->in = inputs->create(node, QX_COLOR, "Color", inputEvent);
    outputs->create(node, QX_COLOR, "Color");
    return s;
}

static void destroy(QxInst inst) {
    Shade *s = inst;
    if (s->panel != NULL) {
        panels->destroy(s->panel);
    }
    free(atomic_load(&s->curve));
    free(s);
}

static QxError copy(QxInst to, QxInst from) {
#if !defined(QX_FAULT_copy)
    ((Shade *)to)->exposure = ((const Shade *)from)->exposure;
#else
    (void)to, (void)from;
#endif
    return NULL;
}

static QxError save(QxInst inst, const QxSave *s) {
    const Shade *sh = inst;
    s->beginBlk(s->data, blocks, 1);
    s->writeDP(s->data, &sh->exposure, 1);
    s->endBlk(s->data);
    return NULL;
}

static double exposureIn(double v) {
    return v >= 0.0 && v <= 8.0 ? v : v > 8.0 ? 8.0 : 0.0;
}

static QxError load(QxInst inst, const QxLoad *l) {
    Shade *sh = inst;
    while (l->findBlk(l->data, blocks) != 0) {
        double v;
        if (l->readDP(l->data, &v, 1) == 1) {
            sh->exposure = exposureIn(v);
        }
        l->endBlk(l->data);
    }
    return NULL;
}

static const char *describe(QxInst inst) {
    (void)inst;
    return "Curve";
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

static const Curve *curveOf(Shade *s) {
    Curve *curve = atomic_load_explicit(&s->curve, memory_order_acquire);
    if (curve != NULL) {
        return curve;
    }
    Curve *fresh = malloc(sizeof *fresh);
    if (fresh == NULL) {
        return NULL;
    }
    for (int i = 0; i <= CURVE_SIZE; ++i) {
        fresh->table[i] = (float)sqrt((double)i / CURVE_SIZE);
    }
    Curve *none = NULL;
    if (atomic_compare_exchange_strong_explicit(&s->curve, &none, fresh, memory_order_acq_rel,
                                                memory_order_acquire)) {
        return fresh;
    }
    free(fresh);
    return none;
}

static void evaluate(QxInst inst, QxAccess *sa, QxOutput out, QxValue value) {
    Shade *s = inst;
    double c[3] = {0, 0, 0};
    (void)out;
    if (inputs->check(s->in)) {
        inputs->evaluate(s->in, sa, c);
    }
    const Curve *curve = curveOf(s);
    for (int i = 0; i < 3; ++i) {
        double v = unit(unit(c[i]) * s->exposure);
        c[i] = curve != NULL ? curve->table[(int)(v * CURVE_SIZE)] : sqrt(v);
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
    Shade *s = inst;
    return vid == VID_EXPOSURE ? &s->exposure : NULL;
}

static int set(void *inst, unsigned vid, void *value) {
    Shade *s = inst;
    if (vid != VID_EXPOSURE) {
        return 0;
    }
    s->exposure = exposureIn(*(const double *)value);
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

static QxControl controls[] = {{VID_EXPOSURE, "Exposure", "float"}, {0, NULL, NULL}};
static QxDataDesc values[] = {{VID_EXPOSURE, "Exposure", "float"}, {0, NULL, NULL}};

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
    Shade *s = ui->inst;
    if (s->panel == NULL) {
        s->panel = panels->create(QX_VIEW, controls);
        if (s->panel != NULL) {
            QxHint hints[] = {QX_HINT(QX_MIN),       QX_HINT(VID_EXPOSURE), QX_HINT(0),
                              QX_HINT(QX_MAX),       QX_HINT(VID_EXPOSURE), QX_HINT(8),
                              QX_HINT(QX_CHGNOTIFY), QX_HINT(changed),      QX_END};
            panels->describe(s->panel, values, get, set);
            panels->hint(s->panel, 0, hints);
            panels->viewInst(s->panel, s);
            panels->setData(s->panel, 0, s);
        }
    }
    ui->panel = s->panel;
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

static const QxTag tags[] = {{"QxCurve", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxCurve", handler, tags},
                                   {"NodeInterface", "QxCurve", iface, NULL},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, startup, shutdown, servers};
