/* QxSplit: one scalar input split into four outputs of four types: a grey
 * colour, its fraction as a scalar, a vector and a band number. */
#include "tests/tools/morvane-validate/foreign/qxcommon.h"

#include <math.h>

typedef struct {
    QxInput in;
    /* The handles are kept because evaluate tells the outputs apart by comparing them with the one
       it is asked for. */
    QxOutput color, alpha, vector, band;
} Split;

static QxError create(QxInst inst, QxNode node) {
    Split *s = inst;
    s->in = qxInputs->create(node, QX_SCALAR, "Value", NULL);
    s->color = qxOutputs->create(node, QX_COLOR, "Color");
    s->alpha = qxOutputs->create(node, QX_SCALAR, "Fraction");
    s->vector = qxOutputs->create(node, QX_VECTOR, "Vector");
    s->band = qxOutputs->create(node, QX_INTEGER, "Band");
    return NULL;
}

/* Each call answers for one output, and the buffer given to setValue has the type that output was
   created with: three doubles, one double or one int. An unknown output sets nothing. */
static void evaluate(QxInst inst, QxAccess *sa, QxOutput out, QxValue value) {
    const Split *s = inst;
    double v = 0.0;
    if (qxInputs->check(s->in)) {
        qxInputs->evaluate(s->in, sa, &v);
    }
#if !defined(QX_FAULT_nan)
    /* This has to come before the branches: the floor of an infinity, or a NaN turned into an int,
       would give no usable result. */
    v = isfinite(v) ? v : 0.0;
#endif
    double clamped = v > 1.0 ? 1.0 : v >= 0.0 ? v : 0.0;
    if (out == s->color) {
        double c[3] = {clamped, clamped, clamped};
        qxOutputs->setValue(value, c);
    } else if (out == s->alpha) {
        /* Taken from the unclamped value, so it repeats over every unit: 2.25 gives 0.25 and -0.25
           gives 0.75. */
        double fraction = v - floor(v);
        qxOutputs->setValue(value, &fraction);
    } else if (out == s->vector) {
        /* The first two components add up to 1: an input of 0.25 gives (0.25, 0.75, 0). */
        double w[3] = {clamped, 1.0 - clamped, 0.0};
        qxOutputs->setValue(value, w);
    } else if (out == s->band) {
        /* Truncation gives bands 0 to 7, with 7 reached only at a full 1.0; 0.5 gives 3.5 and so
           band 3. */
        int band = (int)(clamped * 7.0);
        qxOutputs->setValue(value, &band);
    }
}

/* No settings size is given, so a copy leaves the new instance's own handles untouched. */
const QxNodeClass qxNode = {.describe = "Split",
                            .noMemory = "QxSplit: no memory",
                            .size = sizeof(Split),
                            .create = create,
                            .evaluate = evaluate};

static const QxTag tags[] = {{"QxSplit", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxSplit", qxHandler, tags},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, qxStartup, qxShutdown, servers};
