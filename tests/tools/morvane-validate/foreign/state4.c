/* QxSteps: posterises a colour input into a number of levels. Its settings
 * are integers, saved and loaded with the 4-byte integer members. */
#include "tests/tools/morvane-validate/foreign/qxcommon.h"

#include <math.h>
#include <stddef.h>

typedef struct {
    /* Order matters: a copy takes what lies before saves, so a new setting belongs above that
       member. */
    int levels;
    unsigned flags; /* 1: invert */
    int saves;
    QxInput in;
} Steps;

static const QxBlock blocks[] = {
    {QX_ID('L', 'E', 'V', 'L'), "Levels"}, {QX_ID('F', 'L', 'A', 'G'), "Flags"}, {0, NULL}};

static QxError create(QxInst inst, QxNode node) {
    Steps *s = inst;
    /* The count must be at least 2, because evaluate divides by levels - 1. */
    s->levels = 4;
    s->in = qxColorNode(node, NULL, NULL);
    return NULL;
}

static QxError save(QxInst inst, const QxSave *s) {
    Steps *st = inst;
    /* The block always holds two integers, as load accepts it only when both are read. */
    int levels[2] = {st->levels, 0};
#if defined(QX_FAULT_roundtrip)
    levels[1] = ++st->saves;
#endif
    qxSaveLeaf(s, &blocks[0], QX_SAVE_I4, levels, 2);
    qxSaveLeaf(s, &blocks[1], QX_SAVE_U4, &st->flags, 1);
    return NULL;
}

static void load(QxInst inst, const QxLoad *l, unsigned id) {
    Steps *st = inst;
    /* Only ids from the blocks table arrive here, so anything but the first is the flags block. */
    if (id == blocks[0].id) {
        int levels[2];
        if (l->readI4(l->data, levels, 2) == 2) {
            /* The lower bound of 2 keeps the divisor in evaluate at 1 or more; a stored 0 becomes
               2 and 1000 becomes 256. */
            st->levels = levels[0] < 2 ? 2 : levels[0] > 256 ? 256 : levels[0];
            st->saves = levels[1];
        }
    } else {
        unsigned flags;
        if (l->readU4(l->data, &flags, 1) == 1) {
            /* Bits other than the invert bit are dropped and will not be written back by a later
               save. */
            st->flags = flags & 1u;
        }
    }
}

static void evaluate(QxInst inst, QxAccess *sa, QxOutput out, QxValue value) {
    const Steps *st = inst;
    double c[3] = {0, 0, 0};
    (void)out;
    if (qxInputs->check(st->in)) {
        qxInputs->evaluate(st->in, sa, c);
    }
    for (int i = 0; i < 3; ++i) {
        /* NaN fails the comparisons and becomes 0, so it never reaches the rounding. */
        double v = c[i] >= 0.0 && c[i] <= 1.0 ? c[i] : c[i] > 1.0 ? 1.0 : 0.0;
        /* Rounds to the nearest of the evenly spaced levels, both ends included. With 4 levels,
           0.4 * 3 + 0.5 = 1.7, whose floor of 1 gives 1/3. */
        v = floor(v * (st->levels - 1) + 0.5) / (st->levels - 1);
        /* The second check keeps the output black when there is no input to read; inverting the
           zero default would turn it white. */
        c[i] = (st->flags & 1u) != 0 && qxInputs->check(st->in) ? 1.0 - v : v;
    }
    qxOutputs->setValue(value, c);
}

/* A copy takes the levels and flags, not the count of saves. */
const QxNodeClass qxNode = {.describe = "Steps",
                            .noMemory = "QxSteps: no memory",
                            .size = sizeof(Steps),
                            .settings = offsetof(Steps, saves),
                            .create = create,
                            .blocks = blocks,
                            .loadBlock = load,
                            .save = save,
                            .evaluate = evaluate};

static const QxTag tags[] = {{"QxSteps", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
/* Only a node handler is listed, so this module offers no interface activation. */
static const QxServer servers[] = {{"NodeHandler", "QxSteps", qxHandler, tags},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, qxStartup, qxShutdown, servers};
