/* QxBoost: brightens a colour input by a gain over a bias. It has no
 * interface; its settings come only from a saved state, as on a render
 * node. Its server list carries no user name. */
#include "tests/tools/morvane-validate/foreign/qxcommon.h"

#include <math.h>
#include <stddef.h>

/* Scales a colour by one plus the ratio of two stored numbers and holds the result between 0 and
   1. The handler runs first: it checks the version and the globals, then installs qxNode, whose
   entries are the functions here. After create has set starting numbers, load may replace them,
   and evaluate only reads them. save and load share one block, so they must agree on the order of
   its two floats. */
typedef struct {
    float gain, bias;
    QxInput in;
} Boost;

static const QxBlock blocks[] = {{QX_ID('B', 'O', 'S', 'T'), "Boost"}, {0, NULL}};
#if defined(QX_FAULT_crash)
static float *volatile spare; /* a block it never allocates */
#endif

static QxError create(QxInst inst, QxNode node) {
    Boost *b = inst;
    b->gain = 0.5f;
    b->bias = 0.0f;
    b->in = qxColorNode(node, NULL, NULL);
    return NULL;
}

static QxError save(QxInst inst, const QxSave *s) {
    const Boost *b = inst;
    float v[2] = {b->gain, b->bias};
    qxSaveLeaf(s, blocks, QX_SAVE_FP, v, 2);
    return NULL;
}

static void load(QxInst inst, const QxLoad *l, unsigned id) {
    Boost *b = inst;
    float v[2];
    (void)id;
    int got = l->readFP(l->data, v, 2);
#if defined(QX_FAULT_crash)
    if (got < 2) {
        spare[got] = b->gain;
    }
#endif
    /* A short read or a non-finite float leaves both old settings in place. NaN has to be caught
       here, since it would pass both comparisons of the clamps below. */
    if (got == 2 && isfinite(v[0]) && isfinite(v[1])) {
        b->gain = v[0] < 0 ? 0 : v[0] > 4 ? 4 : v[0];
        b->bias = v[1] < 0 ? 0 : v[1] > 4 ? 4 : v[1];
    }
}

static void evaluate(QxInst inst, QxAccess *sa, QxOutput out, QxValue value) {
    const Boost *b = inst;
    double c[3] = {0, 0, 0};
    (void)out;
    if (qxInputs->check(b->in)) {
        qxInputs->evaluate(b->in, sa, c);
    }
#if defined(QX_FAULT_fp)
    double k = b->gain / b->bias;
#else
    /* A bias of zero takes the cap instead of dividing, so create's 0.5 and 0 give 4 and multiply
       the colour by 5. */
    double k = b->bias > 0 ? b->gain / b->bias : 4.0;
#endif
    k = k > 4.0 ? 4.0 : k;
    for (int i = 0; i < 3; ++i) {
        double v = c[i] * (1.0 + k);
        /* NaN fails both comparisons and ends as 0. */
        c[i] = v > 1.0 ? 1.0 : v >= 0.0 ? v : 0.0;
    }
    qxOutputs->setValue(value, c);
}

/* settings counts the bytes ahead of in, so a new setting must be declared before that field to be
   included. */
const QxNodeClass qxNode = {.describe = "",
                            .noMemory = "QxBoost: no memory",
                            .size = sizeof(Boost),
                            .settings = offsetof(Boost, in),
                            .create = create,
                            .blocks = blocks,
                            .loadBlock = load,
                            .save = save,
                            .evaluate = evaluate};

/* Takes the node class version before 3 too. */
static int handler(int version, QxGlobal global, void *local, void *data) {
    (void)data;
    if (version < 2 || version > QX_NODE_CLASS_VERSION) {
        return QX_BADVERSION;
    }
    if (!qxNodeGlobals(global)) {
        return QX_BADGLOBAL;
    }
    qxNodeInstall(local);
    return QX_OK;
}

static const QxTag tags[] = {{"Quillax/Color", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxBoost", handler, tags},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, qxStartup, qxShutdown, servers};
