/*
 * Adapts the host's callbacks to the one node class the module defines, filling in a default
 * wherever that class has a NULL member. Activation comes first: qxHandler checks the version,
 * fetches the input and output services into file-wide pointers and then installs the callbacks,
 * which rely on those pointers. Interface activation separately fetches the panel and update
 * services, then shows a kept or new panel tied to the instance. Edits in that panel come back
 * through qxChanged, which reports the instance to the host.
 */
#include "tests/tools/morvane-validate/foreign/qxcommon.h"

#include <stdlib.h>
#include <string.h>

/* The first two are set by qxNodeGlobals, the last two by qxInterfaceActivate. A module whose
   interface was never activated still has NULL in the last two. */
QxInputFuncs *qxInputs;
QxOutputFuncs *qxOutputs;
QxPanelFuncs *qxPanels;
QxInstUpdate qxUpdate;

/* A module serves one node class. */
static const QxNodeClass *const node = &qxNode;

/* NaN fails every comparison and so becomes 0, as does a negative number. */
double qxUnit(double v) {
    return v >= 0.0 && v <= 1.0 ? v : v > 1.0 ? 1.0 : 0.0;
}

/* The panel goes first because it holds the instance as its data and view. A panel that is not
   NULL implies that qxPanels has been set. */
void qxFree(QxInst inst, QxPanel panel) {
    if (panel != NULL) {
        qxPanels->destroy(panel);
    }
    free(inst);
}

QxInput qxColorNode(QxNode n, QxInputEvent event, QxOutput *out) {
    QxInput in = qxInputs->create(n, QX_COLOR, "Color", event);
    QxOutput made = qxOutputs->create(n, QX_COLOR, "Color");
    if (out != NULL) {
        *out = made;
    }
    return in;
}

/* May be called before any interface activation, when there is neither a panel nor a panel
   service. */
int qxRefresh(QxPanel panel) {
    if (panel != NULL && qxPanels != NULL) {
        qxPanels->viewRefresh(panel);
    }
    return 0;
}

/* Also runs when a node's create fails, so a node's own destroy must cope with a partly built
   instance whose remaining members are zero. */
static void destroy(QxInst inst) {
    if (node->destroy != NULL) {
        node->destroy(inst);
    } else {
        free(inst);
    }
}

static QxInst create(void *priv, QxNode n, QxError *error) {
    (void)priv;
    /* Zeroed memory lets a node's create set only what differs from zero; kept panels start as
       NULL. */
    void *inst = calloc(1, node->size);
    if (inst == NULL) {
        *error = node->noMemory;
        return NULL;
    }
    QxError failed = node->create(inst, n);
    if (failed != NULL) {
        destroy(inst);
        *error = failed;
        return NULL;
    }
    return inst;
}

static QxError copy(QxInst to, QxInst from) {
    if (node->copy != NULL) {
        return node->copy(to, from);
    }
    /* Only the leading settings are copied. The target's input, output and panel handles lie
       beyond them and stay its own. */
    memcpy(to, from, node->settings);
    return NULL;
}

static QxError load(QxInst inst, const QxLoad *l) {
    unsigned id;
    /* Goes on until no listed block is found. Each block is closed here, so loadBlock must not
       close it, and it may return without having read everything. */
    while (node->loadBlock != NULL && (id = l->findBlk(l->data, node->blocks)) != 0) {
        node->loadBlock(inst, l, id);
        l->endBlk(l->data);
    }
    return NULL;
}

static QxError save(QxInst inst, const QxSave *s) {
    return node->save != NULL ? node->save(inst, s) : NULL;
}

static const char *describe(QxInst inst) {
    (void)inst;
    return node->describe;
}

static QxError init(QxInst inst, int mode) {
    (void)inst, (void)mode;
    return NULL;
}
static void cleanup(QxInst inst) {
    (void)inst;
}
static QxError newTime(QxInst inst, int frame, double time) {
    return node->newTime != NULL ? node->newTime(inst, frame, time) : NULL;
}

int qxNodeGlobals(QxGlobal global) {
    qxInputs = global("NodeInputFuncs 2", QX_TRANSIENT);
    qxOutputs = global("NodeOutputFuncs", QX_TRANSIENT);
    return qxInputs != NULL && qxOutputs != NULL;
}

/* Fills the host's tables in place. The item table is left alone, as these callbacks refer to no
   other items. */
void qxNodeInstall(QxHandler *h) {
    h->inst->create = create;
    h->inst->destroy = destroy;
    h->inst->copy = copy;
    h->inst->load = load;
    h->inst->save = save;
    h->inst->descln = describe;
    h->rend->init = init;
    h->rend->cleanup = cleanup;
    h->rend->newTime = newTime;
    h->evaluate = node->evaluate;
}

int qxHandler(int version, QxGlobal global, void *local, void *data) {
    (void)data;
    /* The version is checked before local is used, since its layout depends on it. */
    if (version != QX_NODE_CLASS_VERSION) {
        return QX_BADVERSION;
    }
    if (!qxNodeGlobals(global)) {
        return QX_BADGLOBAL;
    }
    qxNodeInstall(local);
    return QX_OK;
}

/* Writes one leaf block holding n values. The kind must match the real element type behind v, as
   the void pointer hides a mismatch; an unlisted kind is written as unsigned. */
void qxSaveLeaf(const QxSave *s, const QxBlock *block, int kind, const void *v, int n) {
    s->beginBlk(s->data, block, 1);
    switch (kind) {
    case QX_SAVE_DP:
        s->writeDP(s->data, v, n);
        break;
    case QX_SAVE_FP:
        s->writeFP(s->data, v, n);
        break;
    case QX_SAVE_I4:
        s->writeI4(s->data, v, n);
        break;
    default:
        s->writeU4(s->data, v, n);
        break;
    }
    s->endBlk(s->data);
}

int qxChanged(QxPanel panel, unsigned cid, unsigned vid, int event) {
    (void)cid, (void)vid;
    if (event == QX_EVENT_TRACK || event == QX_EVENT_VALUE) {
        /* Slot 0 holds the instance that qxInterfaceActivate stored there. */
        void *inst = qxPanels->getData(panel, 0);
        if (inst != NULL) {
            qxUpdate("NodeHandler", inst);
        }
    }
    return QX_REFRESH_NONE;
}

int qxInterfaceActivate(int version, QxGlobal global, QxInterface *ui, size_t keptAt, int fresh,
                        const QxPanelTables *tables, QxHint *hints) {
    if (version != QX_INTERFACE_VERSION) {
        return QX_BADVERSION;
    }
    qxPanels = global("LWXPanel", QX_TRANSIENT);
    qxUpdate = (QxInstUpdate)global("Instance Update", QX_TRANSIENT);
    if (qxPanels == NULL || qxUpdate == NULL) {
        return QX_BADGLOBAL;
    }
    /* The offset must be that of a QxPanel member within the instance, as the cast cannot be
       checked. */
    QxPanel *kept = (QxPanel *)((char *)ui->inst + keptAt);
    QxPanel panel = *kept;
    if (fresh || panel == NULL) {
        panel = qxPanels->create(QX_VIEW, tables->controls);
        /* The slot is written only for a panel that was really made, so a failed attempt is tried
           again on the next activation. */
        if (panel != NULL) {
            qxPanels->describe(panel, tables->values, tables->get, tables->set);
            qxPanels->hint(panel, 0, hints);
            qxPanels->viewInst(panel, ui->inst);
            qxPanels->setData(panel, 0, ui->inst);
            *kept = panel;
        }
    }
    ui->panel = panel;
    ui->options = NULL;
    ui->command = NULL;
    return QX_OK;
}

void *qxStartup(void) {
    /* There is no state to set up, so this is just a token that is not NULL. */
    return (void *)1;
}
void qxShutdown(void *data) {
    (void)data;
}
