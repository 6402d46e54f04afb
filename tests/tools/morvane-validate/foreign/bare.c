/* QxBoost: brightens a colour input by a gain over a bias. It has no
 * interface; its settings come only from a saved state, as on a render
 * node. Its server list carries no user name. */
#include "qxhost.h"

#include <math.h>
#include <stdlib.h>

typedef struct {
    float gain, bias;
    QxInput in;
} Boost;

static QxInputFuncs *inputs;
static QxOutputFuncs *outputs;
static const QxBlock blocks[] = {{QX_ID('B', 'O', 'S', 'T'), "Boost"}, {0, NULL}};
#if defined(QX_FAULT_crash)
static float *volatile spare; /* a block it never allocates */
#endif

static QxInst create(void *priv, QxNode node, QxError *error) {
    (void)priv;
    Boost *b = malloc(sizeof *b);
    if (b == NULL) {
        *error = "QxBoost: no memory";
        return NULL;
    }
    b->gain = 0.5f;
    b->bias = 0.0f;
    b->in = inputs->create(node, QX_COLOR, "Color", NULL);
    outputs->create(node, QX_COLOR, "Color");
    return b;
}

static void destroy(QxInst inst) {
    free(inst);
}

static QxError copy(QxInst to, QxInst from) {
    Boost *a = to;
    const Boost *b = from;
    a->gain = b->gain;
    a->bias = b->bias;
    return NULL;
}

static QxError save(QxInst inst, const QxSave *s) {
    const Boost *b = inst;
    float v[2] = {b->gain, b->bias};
    s->beginBlk(s->data, blocks, 1);
    s->writeFP(s->data, v, 2);
    s->endBlk(s->data);
    return NULL;
}

static QxError load(QxInst inst, const QxLoad *l) {
    Boost *b = inst;
    while (l->findBlk(l->data, blocks) != 0) {
        float v[2];
        int got = l->readFP(l->data, v, 2);
#if defined(QX_FAULT_crash)
        if (got < 2) {
            spare[got] = b->gain;
        }
#endif
        if (got == 2 && isfinite(v[0]) && isfinite(v[1])) {
            b->gain = v[0] < 0 ? 0 : v[0] > 4 ? 4 : v[0];
            b->bias = v[1] < 0 ? 0 : v[1] > 4 ? 4 : v[1];
        }
        l->endBlk(l->data);
    }
    return NULL;
}

static const char *describe(QxInst inst) {
    (void)inst;
    return "";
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
    const Boost *b = inst;
    double c[3] = {0, 0, 0};
    (void)out;
    if (inputs->check(b->in)) {
        inputs->evaluate(b->in, sa, c);
    }
#if defined(QX_FAULT_fp)
    double k = b->gain / b->bias;
#else
    double k = b->bias > 0 ? b->gain / b->bias : 4.0;
#endif
    k = k > 4.0 ? 4.0 : k;
    for (int i = 0; i < 3; ++i) {
        double v = c[i] * (1.0 + k);
        c[i] = v > 1.0 ? 1.0 : v >= 0.0 ? v : 0.0;
    }
    outputs->setValue(value, c);
}

static int handler(int version, QxGlobal global, void *local, void *data) {
    QxHandler *h = local;
    (void)data;
    if (version < 2 || version > QX_NODE_CLASS_VERSION) {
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

static const QxTag tags[] = {{"Quillax/Color", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxBoost", handler, tags},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, startup, shutdown, servers};
