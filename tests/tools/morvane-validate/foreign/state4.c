/* QxSteps: posterises a colour input into a number of levels. Its settings
 * are integers, saved and loaded with the 4-byte integer members. */
#include "qxhost.h"

#include <math.h>
#include <stdlib.h>

typedef struct {
    int levels;
    unsigned flags; /* 1: invert */
    int saves;
    QxInput in;
} Steps;

static QxInputFuncs *inputs;
static QxOutputFuncs *outputs;
static const QxBlock blocks[] = {
    {QX_ID('L', 'E', 'V', 'L'), "Levels"}, {QX_ID('F', 'L', 'A', 'G'), "Flags"}, {0, NULL}};

static QxInst create(void *priv, QxNode node, QxError *error) {
    (void)priv;
    Steps *s = calloc(1, sizeof *s);
    if (s == NULL) {
        *error = "QxSteps: no memory";
        return NULL;
    }
    s->levels = 4;
    s->in = inputs->create(node, QX_COLOR, "Color", NULL);
    outputs->create(node, QX_COLOR, "Color");
    return s;
}

static void destroy(QxInst inst) {
    free(inst);
}
static QxError copy(QxInst to, QxInst from) {
    Steps *a = to;
    const Steps *b = from;
    a->levels = b->levels;
    a->flags = b->flags;
    return NULL;
}

static QxError save(QxInst inst, const QxSave *s) {
    Steps *st = inst;
    int levels[2] = {st->levels, 0};
#if defined(QX_FAULT_roundtrip)
    levels[1] = ++st->saves;
#endif
    s->beginBlk(s->data, &blocks[0], 1);
    s->writeI4(s->data, levels, 2);
    s->endBlk(s->data);
    s->beginBlk(s->data, &blocks[1], 1);
    s->writeU4(s->data, &st->flags, 1);
    s->endBlk(s->data);
    return NULL;
}

static QxError load(QxInst inst, const QxLoad *l) {
    Steps *st = inst;
    unsigned id;
    while ((id = l->findBlk(l->data, blocks)) != 0) {
        if (id == blocks[0].id) {
            int levels[2];
            if (l->readI4(l->data, levels, 2) == 2) {
                st->levels = levels[0] < 2 ? 2 : levels[0] > 256 ? 256 : levels[0];
                st->saves = levels[1];
            }
        } else {
            unsigned flags;
            if (l->readU4(l->data, &flags, 1) == 1) {
                st->flags = flags & 1u;
            }
        }
        l->endBlk(l->data);
    }
    return NULL;
}

static const char *describe(QxInst inst) {
    (void)inst;
    return "Steps";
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
    const Steps *st = inst;
    double c[3] = {0, 0, 0};
    (void)out;
    if (inputs->check(st->in)) {
        inputs->evaluate(st->in, sa, c);
    }
    for (int i = 0; i < 3; ++i) {
        double v = c[i] >= 0.0 && c[i] <= 1.0 ? c[i] : c[i] > 1.0 ? 1.0 : 0.0;
        v = floor(v * (st->levels - 1) + 0.5) / (st->levels - 1);
        c[i] = (st->flags & 1u) != 0 && inputs->check(st->in) ? 1.0 - v : v;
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

static const QxTag tags[] = {{"QxSteps", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxSteps", handler, tags},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, startup, shutdown, servers};
