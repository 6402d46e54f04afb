/* QxFacet: shades one of four palette colours, picked by an integer input,
 * by how far a vector input faces up. */
#include "tests/tools/morvane-validate/foreign/qxcommon.h"

#include <math.h>

typedef struct {
    QxInput index, facing;
} Facet;

/* The palette follows a row a band index must never reach. */
static const struct {
    /* An index of -1 would land on this row, and its NaNs would survive the multiplication by the
       shade and show up in the output instead of passing for a colour. */
    double beforePalette[3];
    double palette[4][3];
} colors = {{NAN, NAN, NAN}, {{0.9, 0.2, 0.1}, {0.2, 0.8, 0.3}, {0.1, 0.3, 0.9}, {0.8, 0.8, 0.7}}};

/* The output handle is not kept: there is only one output, so evaluate need not ask which is
   wanted. */
static QxError create(QxInst inst, QxNode node) {
    Facet *f = inst;
    f->index = qxInputs->create(node, QX_INTEGER, "Index", NULL);
    f->facing = qxInputs->create(node, QX_VECTOR, "Facing", NULL);
    qxOutputs->create(node, QX_COLOR, "Color");
    return NULL;
}

static void evaluate(QxInst inst, QxAccess *sa, QxOutput out, QxValue value) {
    const Facet *f = inst;
    /* These defaults stand when check gives zero: palette entry 0, and a zero vector that ends in
       black. */
    int index = 0;
    double v[3] = {0, 0, 0}, c[3];
    (void)out;
    if (qxInputs->check(f->index)) {
        qxInputs->evaluate(f->index, sa, &index);
    }
    if (qxInputs->check(f->facing)) {
        qxInputs->evaluate(f->facing, sa, v);
    }
    double shade = 0.0;
    /* One NaN or infinite component leaves the shade at 0, so the result is black rather than NaN. */
    if (isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2])) {
        /* Scaled by the largest component first, so that no square overflows. */
        double big = fmax(fabs(v[0]), fmax(fabs(v[1]), fabs(v[2])));
        /* A zero vector has no direction, and scaling it would divide by zero. */
        if (big > 0.0) {
            double x = v[0] / big, y = v[1] / big, z = v[2] / big;
            /* The y component of the unit vector. For (3, 4, 0) the largest is 4, the scaled
               vector is (0.75, 1, 0) with length 1.25, and the shade is 0.8, which the next step
               lifts to 0.9. */
            shade = y / sqrt(x * x + y * y + z * z);
            /* Sideways and downward vectors are black; the least upward tilt starts just above
               0.5, so the shade jumps at the horizon. */
            shade = shade > 0.0 ? 0.5 + 0.5 * shade : 0.0;
        }
    }
#if defined(QX_FAULT_index)
    const double *pick = colors.palette[index % 4];
#else
    /* Keeping the low two bits gives 0 to 3 for negative numbers too: 5 picks entry 1 and -1 picks
       entry 3. */
    const double *pick = colors.palette[index & 3];
#endif
    for (int i = 0; i < 3; ++i) {
        c[i] = pick[i] * shade;
    }
    qxOutputs->setValue(value, c);
}

/* With settings left at zero a copy moves no bytes, so each instance keeps its own input handles.
   Nothing is saved or loaded. */
const QxNodeClass qxNode = {.describe = "Facet",
                            .noMemory = "QxFacet: no memory",
                            .size = sizeof(Facet),
                            .create = create,
                            .evaluate = evaluate};

static const QxTag tags[] = {{"QxFacet", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxFacet", qxHandler, tags},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, qxStartup, qxShutdown, servers};
