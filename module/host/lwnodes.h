/* Node editor records: nodes, their inputs and outputs, the per-sample
 * access record and the handler records a node server fills. */
#ifndef MORVANE_HOST_LWNODES_H
#define MORVANE_HOST_LWNODES_H

#include "lwio.h"
#include "lwtypes.h"
#include "lwxpanel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct st_Node *NodeID;
typedef struct st_NodeInput *NodeInputID;
typedef struct st_NodeOutput *NodeOutputID;
typedef struct st_NodeValue *NodeValue;

/* Connection types. */
#define NOT_COLOR 1
#define NOT_SCALAR 2

/* Preview type 2 shows the node's colour output. */
#define NPT_RGB 2

/* One shading sample. */
typedef struct st_LWNodalAccess {
    int sx, sy;       /* pixel of the sample */
    double wPos[3];   /* world position of the spot */
    double uv[2];     /* surface coordinates */
    double spotSize;  /* size of the spot being shaded */
    int threadNum;    /* rendering thread that asks */
} LWNodalAccess;

/* Called by the host on the node's instance whenever the input is connected
 * or disconnected. */
typedef int NodeInputEvent(void *inst, NodeInputID input, int event);

typedef struct st_NodeFuncs {
    void (*setNodeColor)(NodeID node, int rgb[3]);
    void (*setNodePreviewType)(NodeID node, int type);
} NodeFuncs;

/* Held but never called by the module. */
typedef struct st_NodeUtilityFuncs NodeUtilityFuncs;

typedef struct st_NodeInputFuncs {
    NodeInputID (*create)(NodeID node, int type, const char *name, NodeInputEvent *event);
    int (*check)(NodeInputID input);
    /* Writes one double (scalar) or three doubles (colour) to value. */
    int (*evaluate)(NodeInputID input, LWNodalAccess *access, void *value);
} NodeInputFuncs;

typedef struct st_NodeOutputFuncs {
    NodeOutputID (*create)(NodeID node, int type, const char *name);
    /* Takes three doubles for a colour output. */
    void (*setValue)(NodeValue value, void *data);
} NodeOutputFuncs;

typedef struct st_LWInstanceFuncs {
    void *priv;
    LWInstance (*create)(void *priv, void *context, LWError *err);
    void (*destroy)(LWInstance inst);
    LWError (*copy)(LWInstance to, LWInstance from);
    LWError (*load)(LWInstance inst, const LWLoadState *load);
    LWError (*save)(LWInstance inst, const LWSaveState *save);
    const char *(*descln)(LWInstance inst);
} LWInstanceFuncs;

typedef struct st_LWItemFuncs {
    const LWItemID *(*useItems)(LWInstance inst);
    void (*changeID)(LWInstance inst, const LWItemID *ids);
} LWItemFuncs;

typedef struct st_LWRenderFuncs {
    LWError (*init)(LWInstance inst, int mode);
    void (*cleanup)(LWInstance inst);
    LWError (*newTime)(LWInstance inst, LWFrame frame, LWTime time);
} LWRenderFuncs;

typedef struct st_LWNodeHandler {
    LWInstanceFuncs *inst;
    LWItemFuncs *item;
    LWRenderFuncs *rend;
    void (*evaluate)(LWInstance inst, LWNodalAccess *access, NodeOutputID output,
                     NodeValue value);
} LWNodeHandler;

typedef struct st_LWInterface {
    LWInstance inst;
    LWXPanelID panel;
    LWError (*options)(LWInstance inst);
    LWError (*command)(LWInstance inst, const char *command);
} LWInterface;

/* "Instance Update": tells the host that an instance of a class changed. */
typedef void LWInstUpdate(const char *className, LWInstance inst);

#ifdef __cplusplus
}
#endif

#endif
