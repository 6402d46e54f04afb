/* QxFacet: shades one of four palette colours, picked by an integer input,
 * by how far a vector input faces up. */
#include "qxhost.h"

#include <math.h>
#include <stdlib.h>

typedef struct {
    QxInput index, facing;
} Facet;

static QxInputFuncs *inputs;
static QxOutputFuncs *outputs;

/* The palette follows a row a band index must never reach. */
static const struct {
    double beforePalette[3];
    double palette[4][3];
} colors = {{NAN, NAN, NAN}, {{0.9, 0.2, 0.1}, {0.2, 0.8, 0.3}, {0.1, 0.3, 0.9}, {0.8, 0.8, 0.7}}};

static QxInst create(void *priv, QxNode node, QxError *error) {
    (void)priv;
    Facet *f = malloc(sizeof *f);
    if (f == NULL) {
        *error = "QxFacet: no memory";
        return NULL;
    }
    f->index = inputs->create(node, QX_INTEGER, "Index", NULL);
    f->facing = inputs->create(node, QX_VECTOR, "Facing", NULL);
    outputs->create(node, QX_COLOR, "Color");
    return f;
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
    return "Facet";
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
    const Facet *f = inst;
    int index = 0;
    double v[3] = {0, 0, 0}, c[3];
    (void)out;
    if (inputs->check(f->index)) {
        inputs->evaluate(f->index, sa, &index);
    }
    if (inputs->check(f->facing)) {
        inputs->evaluate(f->facing, sa, v);
    }
    double shade = 0.0;
    if (isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2])) {
        /* Scaled by the largest component first, so that no square overflows. */
        double big = fmax(fabs(v[0]), fmax(fabs(v[1]), fabs(v[2])));
        if (big > 0.0) {
            double x = v[0] / big, y = v[1] / big, z = v[2] / big;
            shade = y / sqrt(x * x + y * y + z * z);
            shade = shade > 0.0 ? 0.5 + 0.5 * shade : 0.0;
        }
    }
#if defined(QX_FAULT_index)
    const double *pick = colors.palette[index % 4];
#else
    const double *pick = colors.palette[index & 3];
#endif
    for (int i = 0; i < 3; ++i) {
        c[i] = pick[i] * shade;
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

static void *startup(void) {
    return (void *)1;
}
static void shutdown(void *data) {
    (void)data;
}

static const QxTag tags[] = {{"QxFacet", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxFacet", handler, tags},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, startup, shutdown, servers};
