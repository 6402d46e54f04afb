/* QxSplit: one scalar input split into four outputs of four types: a grey
 * colour, its fraction as a scalar, a vector and a band number. */
#include "qxhost.h"

#include <math.h>
#include <stdlib.h>

typedef struct {
    QxInput in;
    QxOutput color, alpha, vector, band;
} Split;

static QxInputFuncs *inputs;
static QxOutputFuncs *outputs;

static QxInst create(void *priv, QxNode node, QxError *error) {
    (void)priv;
    Split *s = malloc(sizeof *s);
    if (s == NULL) {
        *error = "QxSplit: no memory";
        return NULL;
    }
    s->in = inputs->create(node, QX_SCALAR, "Value", NULL);
    s->color = outputs->create(node, QX_COLOR, "Color");
    s->alpha = outputs->create(node, QX_SCALAR, "Fraction");
    s->vector = outputs->create(node, QX_VECTOR, "Vector");
    s->band = outputs->create(node, QX_INTEGER, "Band");
    return s;
}

static void destroy(QxInst inst) {
    free(inst);
}
static QxError copy(QxInst to, QxInst from) {
    (void)to, (void)from;
    return NULL;
}
static QxError save(QxInst inst, const QxSave *s) {
    (void)inst, (void)s;
    return NULL;
}
static QxError load(QxInst inst, const QxLoad *l) {
    (void)inst, (void)l;
    return NULL;
}
static const char *describe(QxInst inst) {
    (void)inst;
    return "Split";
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
    const Split *s = inst;
    double v = 0.0;
    if (inputs->check(s->in)) {
        inputs->evaluate(s->in, sa, &v);
    }
#if !defined(QX_FAULT_nan)
    v = isfinite(v) ? v : 0.0;
#endif
    double clamped = v > 1.0 ? 1.0 : v >= 0.0 ? v : 0.0;
    if (out == s->color) {
        double c[3] = {clamped, clamped, clamped};
        outputs->setValue(value, c);
    } else if (out == s->alpha) {
        double fraction = v - floor(v);
        outputs->setValue(value, &fraction);
    } else if (out == s->vector) {
        double w[3] = {clamped, 1.0 - clamped, 0.0};
        outputs->setValue(value, w);
    } else if (out == s->band) {
        int band = (int)(clamped * 7.0);
        outputs->setValue(value, &band);
    }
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

static void *startup(void) {
    return (void *)1;
}
static void shutdown(void *data) {
    (void)data;
}

static const QxTag tags[] = {{"QxSplit", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxSplit", handler, tags},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, startup, shutdown, servers};
