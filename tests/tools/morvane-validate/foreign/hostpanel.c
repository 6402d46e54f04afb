/* QxMixer: mixes a colour input towards white by a strength. Its panels are
 * left to the host: each interface activation makes a new one, and the
 * module never destroys one; the instance only keeps the latest to redraw. */
#include "tests/tools/morvane-validate/foreign/qxcommon.h"

#include <stddef.h>

typedef struct {
    /* The two settings must stay ahead of the handles. A copy takes the bytes before in, so a
       member placed after it is not copied and a handle placed before it would end up shared by
       two instances. */
    double mix, strength;
    QxInput in;
    QxPanel latest;
} Mixer;

enum { VID_MIX = 0x8501, VID_STRENGTH = 0x8502 };
static const QxBlock blocks[] = {{QX_ID('M', 'I', 'X', 'R'), "Mixer"}, {0, NULL}};

/* Bound to the colour input by create. Until an interface activation fills latest it is NULL,
   since instances start zeroed, and qxRefresh then does nothing. */
static int inputEvent(void *data, QxInput input, int event, int type) {
    (void)input, (void)event, (void)type;
    return qxRefresh(((Mixer *)data)->latest);
}

static QxError create(QxInst inst, QxNode node) {
    Mixer *m = inst;
    /* With these defaults the share of white is 0.25 * 1.0 = 0.25, so a black input comes out as
       0.25 grey. */
    m->mix = 0.25;
    m->strength = 1.0;
    m->in = qxColorNode(node, inputEvent, NULL);
    return NULL;
}

static QxError save(QxInst inst, const QxSave *s) {
    const Mixer *m = inst;
    double v[2] = {m->mix, m->strength};
    /* The order mix, strength is the stored format; load reads the pair back in the same order. */
    qxSaveLeaf(s, blocks, QX_SAVE_DP, v, 2);
    return NULL;
}

static void load(QxInst inst, const QxLoad *l, unsigned id) {
    Mixer *m = inst;
    double v[2];
    (void)id;
    /* Both numbers must arrive before either setting changes, so a short block leaves the instance
       as it was. Clamping on the way in keeps stored values outside 0 to 1 from reaching evaluate. */
    if (l->readDP(l->data, v, 2) == 2) {
        m->mix = qxUnit(v[0]);
        m->strength = qxUnit(v[1]);
    }
}

static void evaluate(QxInst inst, QxAccess *sa, QxOutput out, QxValue value) {
    const Mixer *m = inst;
    double c[3] = {0, 0, 0};
    (void)out;
    /* When check gives zero the output stays plain black; the mix towards white is skipped as
       well. */
    if (qxInputs->check(m->in)) {
        qxInputs->evaluate(m->in, sa, c);
        double k = m->mix * m->strength;
        for (int i = 0; i < 3; ++i) {
            /* The clamped input and the share k both lie in 0 to 1, so the result does too. For an
               input of 0.5 and k of 0.25 it is 0.5 * 0.75 + 0.25 = 0.625. */
            c[i] = qxUnit(c[i]) * (1.0 - k) + k;
        }
    }
    qxOutputs->setValue(value, c);
}

const QxNodeClass qxNode = {.describe = "Mixer",
                            .noMemory = "QxMixer: no memory",
                            .size = sizeof(Mixer),
                            .settings = offsetof(Mixer, in),
                            .create = create,
                            .blocks = blocks,
                            .loadBlock = load,
                            .save = save,
                            .evaluate = evaluate};

/* Hands out a pointer into the instance itself, so the value lives only as long as the instance
   does. An unknown id gives NULL. */
static void *get(void *inst, unsigned vid) {
    Mixer *m = inst;
#if defined(QX_FAULT_getset)
    return vid == VID_MIX || vid == VID_STRENGTH ? &m->strength : NULL;
#else
    return vid == VID_MIX ? &m->mix : vid == VID_STRENGTH ? &m->strength : NULL;
#endif
}

/* The value is read before the id is looked at, so it must point to a double for every id. Returns
   1 when a setting was stored and 0 for an unknown id. */
static int set(void *inst, unsigned vid, void *value) {
    Mixer *m = inst;
    double v = qxUnit(*(const double *)value);
    if (vid == VID_MIX) {
        m->mix = v;
    } else if (vid == VID_STRENGTH) {
        m->strength = v;
    } else {
        return 0;
    }
    return 1;
}

/* The ids here and in values must be ones that get and set know; the zero row ends each table. */
static QxControl controls[] = {
    {VID_MIX, "Mix", "percent"}, {VID_STRENGTH, "Strength", "float"}, {0, NULL, NULL}};
static QxDataDesc values[] = {
    {VID_MIX, "Mix", "percent"}, {VID_STRENGTH, "Strength", "float"}, {0, NULL, NULL}};
static const QxPanelTables panel = {controls, values, get, set};

/* A new panel on each activation, left to the host. */
static int iface(int version, QxGlobal global, void *local, void *data) {
    QxHint hints[] = {QX_HINT(QX_LABEL),  QX_HINT(0),
                      QX_HINT("Mixer"),   QX_HINT(0),
                      QX_HINT(QX_DIVADD), QX_HINT(VID_MIX),
                      QX_HINT(0),         QX_HINT(QX_CHGNOTIFY),
                      QX_HINT(qxChanged), QX_END};
    (void)data;
    /* The 1 asks for a fresh panel, so one already in latest is not reused. If creation fails,
       latest keeps the earlier panel. */
    return qxInterfaceActivate(version, global, local, offsetof(Mixer, latest), 1, &panel, hints);
}

static const QxTag tags[] = {{"QxMixer", QX_TAG_USERNAME}, {"Quillax", QX_TAG_GROUP}, {NULL, 0}};
static const QxServer servers[] = {{"NodeHandler", "QxMixer", qxHandler, tags},
                                   {"NodeInterface", "QxMixer", iface, NULL},
                                   {NULL, NULL, NULL, NULL}};

QX_EXPORT QxDescriptor _mod_descrip = {QX_SYNC, 3, QX_MACHINE, qxStartup, qxShutdown, servers};
