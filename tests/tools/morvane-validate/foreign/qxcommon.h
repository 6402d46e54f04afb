/* What every Quillax node module does alike: the host's services, the
 * instance and render callbacks a node has no use of, the save and load
 * walks, and the panel an interface activation shows. Compiled into each
 * module, so each keeps its own copy of the services it was handed. */
#ifndef QXCOMMON_H
#define QXCOMMON_H

#include "tests/tools/morvane-validate/foreign/qxhost.h"

extern QxInputFuncs *qxInputs;
extern QxOutputFuncs *qxOutputs;
extern QxPanelFuncs *qxPanels;
extern QxInstUpdate qxUpdate;

/* A node class: what differs from one module to the next, in this order.
 * A NULL member means the node has nothing of its own there. */
typedef struct {
    const char *describe;
    const char *noMemory;                    /* the error when no instance can be allocated */
    size_t size;                             /* of an instance, allocated zeroed */
    size_t settings;                         /* the instance's leading bytes a copy takes */
    QxError (*create)(QxInst, QxNode);       /* an error: the instance is destroyed */
    void (*destroy)(QxInst);                 /* NULL: freed */
    QxError (*copy)(QxInst to, QxInst from); /* NULL: the settings copied */
    const QxBlock *blocks;
    void (*loadBlock)(QxInst, const QxLoad *, unsigned id); /* each block found */
    QxError (*save)(QxInst, const QxSave *);
    QxError (*newTime)(QxInst, int frame, double time);
    QxEvaluate evaluate;
} QxNodeClass;

double qxUnit(double v);
/* Frees an instance after the panel it kept, if any. */
void qxFree(QxInst inst, QxPanel panel);
/* The colour input and output most nodes have; out may be NULL. */
QxInput qxColorNode(QxNode node, QxInputEvent event, QxOutput *out);
int qxRefresh(QxPanel panel);

/* The input and output services, all asked for before any is judged. */
int qxNodeGlobals(QxGlobal global);
/* Each module's own node class. */
extern const QxNodeClass qxNode;
void qxNodeInstall(QxHandler *h);
/* A handler of node class version 3 that needs no other service. */
int qxHandler(int version, QxGlobal global, void *local, void *data);

enum { QX_SAVE_DP, QX_SAVE_FP, QX_SAVE_I4, QX_SAVE_U4 };
void qxSaveLeaf(const QxSave *s, const QxBlock *block, int kind, const void *v, int n);

typedef struct {
    QxControl *controls;
    QxDataDesc *values;
    QxGet get;
    QxSet set;
} QxPanelTables;
/* Tells the host an instance changed whenever its panel is edited. */
int qxChanged(QxPanel panel, unsigned cid, unsigned vid, int event);
/* An interface activation of version 4: shows the panel the instance keeps
 * at keptAt, made on the first call, or a new one on each call when fresh. */
int qxInterfaceActivate(int version, QxGlobal global, QxInterface *ui, size_t keptAt, int fresh,
                        const QxPanelTables *tables, QxHint *hints);

void *qxStartup(void);
void qxShutdown(void *data);

#endif
