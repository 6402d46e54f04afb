/* QxCurve: a colour input through an exposure and a display curve. The
 * curve's table is a cache that the first evaluation allocates and fills;
 * threads that race to it keep the one published first. */
#include "tests/tools/morvane-validate/foreign/qxcommon.h"

#include <math.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdlib.h>

/* Multiplies a colour by an exposure, then maps it through a square root table that is built on
   first use and shared by later evaluations of the same instance. Evaluations may overlap: each
   thread that finds no table builds its own, and an atomic exchange decides which one stays. Once
   published, a table is not written again, so readers need no lock. It lives until destroy frees
   it, which must not happen while an evaluation still reads it. */
enum { CURVE_SIZE = 1024 };
/* The extra entry gives an input of exactly 1.0 its own index, 1024. */
typedef struct {
    float table[CURVE_SIZE + 1];
} Curve;

typedef struct {
    double exposure;
    QxInput in;
    QxPanel panel;
    _Atomic(Curve *) curve;
} Shade;

enum { VID_EXPOSURE = 0x8401 };
static const QxBlock blocks[] = {{QX_ID('E', 'X', 'P', 'O'), "Exposure"}, {0, NULL}};

static int inputEvent(void *data, QxInput input, int event, int type) {
    (void)input, (void)event, (void)type;
    return qxRefresh(((Shade *)data)->panel);
}

static QxError create(QxInst inst, QxNode node) {
    Shade *s = inst;
    s->exposure = 1.0;
    /* NULL means that no table has been built yet; curveOf tests for it. */
    atomic_init(&s->curve, NULL);
    s->in = qxColorNode(node, inputEvent, NULL);
    return NULL;
}

static void destroy(QxInst inst) {
    Shade *s = inst;
    /* The pointer is still NULL if the node was never evaluated, and free accepts that. */
    free(atomic_load(&s->curve));
    qxFree(s, s->panel);
}

static QxError save(QxInst inst, const QxSave *s) {
    const Shade *sh = inst;
    qxSaveLeaf(s, blocks, QX_SAVE_DP, &sh->exposure, 1);
    return NULL;
}

static double exposureIn(double v) {
    /* Limits exposure to 0 to 8: -1 gives 0 and 12 gives 8. NaN fails every comparison and gives
       0. */
    return v >= 0.0 && v <= 8.0 ? v : v > 8.0 ? 8.0 : 0.0;
}

static void load(QxInst inst, const QxLoad *l, unsigned id) {
    Shade *sh = inst;
    double v;
    (void)id;
    if (l->readDP(l->data, &v, 1) == 1) {
        sh->exposure = exposureIn(v);
    }
}

static const Curve *curveOf(Shade *s) {
    /* The acquire pairs with the release in the exchange below, so a thread that sees the pointer
       also sees the filled table. */
    Curve *curve = atomic_load_explicit(&s->curve, memory_order_acquire);
    if (curve != NULL) {
        return curve;
    }
    Curve *fresh = malloc(sizeof *fresh);
    /* Nothing is stored on failure, so a later call tries again. */
    if (fresh == NULL) {
        return NULL;
    }
    for (int i = 0; i <= CURVE_SIZE; ++i) {
        /* Entry i holds the root of i / 1024; entry 256 holds 0.5. */
        fresh->table[i] = (float)sqrt((double)i / CURVE_SIZE);
    }
    Curve *none = NULL;
    /* The table must be complete before this point, because other threads can read it as soon as
       the exchange succeeds. */
    if (atomic_compare_exchange_strong_explicit(&s->curve, &none, fresh, memory_order_acq_rel,
                                                memory_order_acquire)) {
        return fresh;
    }
    /* Another thread published first. The failed exchange has put its pointer in none, so this
       copy is freed and the winner's is returned. */
    free(fresh);
    return none;
}

static void evaluate(QxInst inst, QxAccess *sa, QxOutput out, QxValue value) {
    Shade *s = inst;
    double c[3] = {0, 0, 0};
    (void)out;
    if (qxInputs->check(s->in)) {
        qxInputs->evaluate(s->in, sa, c);
    }
    const Curve *curve = curveOf(s);
    for (int i = 0; i < 3; ++i) {
        /* The outer qxUnit matters for the index below, which fits the table only for values from
           0 to 1. */
        double v = qxUnit(qxUnit(c[i]) * s->exposure);
        /* The cast drops the fraction without interpolating. A channel of 0.5 at exposure 0.5
           gives 0.25, index 256 and a result of 0.5. Without a table the root is computed
           directly, so a lack of memory costs speed, not the picture. */
        c[i] = curve != NULL ? curve->table[(int)(v * CURVE_SIZE)] : sqrt(v);
    }
    qxOutputs->setValue(value, c);
}

const QxNodeClass qxNode = {.describe = "Curve",
                            .noMemory = "QxCurve: no memory",
                            .size = sizeof(Shade),
#if !defined(QX_FAULT_copy)
                            .settings = offsetof(Shade, in),
#endif
                            .create = create,
                            .destroy = destroy,
                            .blocks = blocks,
                            .loadBlock = load,
                            .save = save,
                            .evaluate = evaluate};

static void *get(void *inst, unsigned vid) {
    Shade *s = inst;
    return vid == VID_EXPOSURE ? &s->exposure : NULL;
}

static int set(void *inst, unsigned vid, void *value) {
    Shade *s = inst;
    if (vid != VID_EXPOSURE) {
        return 0;
    }
    /* The same limits apply here as in load, so neither path can store an exposure outside 0 to 8. */
    s->exposure = exposureIn(*(const double *)value);
    return 1;
}

static QxControl controls[] = {{VID_EXPOSURE, "Exposure", "float"}, {0, NULL, NULL}};
static QxDataDesc values[] = {{VID_EXPOSURE, "Exposure", "float"}, {0, NULL, NULL}};
static const QxPanelTables panel = {controls, values, get, set};

static int iface(int version, QxGlobal global, void *local, void *data) {
    /* The panel's limits repeat those in exposureIn; change them together. */
    QxHint hints[] = {QX_HINT(QX_MIN),       QX_HINT(VID_EXPOSURE), QX_HINT(0),
                      QX_HINT(QX_MAX),       QX_HINT(VID_EXPOSURE), QX_HINT(8),
                      QX_HINT(QX_CHGNOTIFY), QX_HINT(qxChanged),    QX_END};
    (void)data;
    return qxInterfaceActivate(version, global, local, offsetof(Shade, panel), 0, &panel, hints);
}

static const QxTag tags[] = {{"QxCurve", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxCurve", qxHandler, tags},
                                   {"NodeInterface", "QxCurve", iface, NULL},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, qxStartup, qxShutdown, servers};
