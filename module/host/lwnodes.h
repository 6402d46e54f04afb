/* Node editor records: nodes, their inputs and outputs, the per-sample
 * access record and the handler records a node server fills. */
#ifndef MORVANE_HOST_LWNODES_H
#define MORVANE_HOST_LWNODES_H

#include "module/host/lwio.h"
#include "module/host/lwtypes.h"
#include "module/host/lwxpanel.h"

#include <stddef.h>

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
#define NOT_VECTOR 3
#define NOT_INTEGER 4
#define NOT_FUNCTION 5
#define NOT_MATERIAL 6

/* Node preview types. */
#define NPT_RENDER 0
#define NPT_CUSTOM 1
#define NPT_OFF 2

/* Input events. */
#define NIE_CONNECT 0
#define NIE_DISCONNECT 1
#define NIE_INPUTNODEDESTROY 2

/* One shading sample, as the host fills it: the spot's positions and
 * normals, its size and the rendering thread that asks. The host's record is
 * 656 bytes in the checked version and longer in newer ones; the module
 * reads only spotSize. Padding keeps the host's offsets where members are
 * not named. */
typedef struct st_LWNodalAccess {
    int sx, sy;             /* 0, 4: pixel of the sample */
    double oPos[3];         /* 8: object-space position */
    double wPos[3];         /* 32: world position */
    double gNorm[3];        /* 56: geometric normal */
    double wNorm[3];        /* 80: interpolated normal */
    double wNorm0[3];       /* 104: interpolated normal before bump */
    double raySource[3];    /* 128 */
    double rayLength;       /* 152 */
    double spotSize;        /* 160: size of the spot being shaded */
    double cosine;          /* 168 */
    double bumpHeight;      /* 176 */
    double oXfrm[9];        /* 184 */
    double wXfrm[9];        /* 256 */
    LWHostSlot services[6]; /* 328..368: the host's ray and light functions */
    int bounces;            /* 376 */
    int reserved380;
    LWItemID sourceID; /* 384 */
    LWItemID objID;    /* 392 */
    int polNum;        /* 400 */
    char reserved404[116];
    int ResourceContextIndex; /* 520: the rendering thread's index */
    char reserved524[132];
} LWNodalAccess;

/* Called by the host on the node's instance when the input is connected
 * (type: the connected output's connection type) or disconnected (type 0). */
typedef int NodeInputEvent(void *inst, NodeInputID input, int event, int type);

/* A node's own menu, handed to the host by SetNodeMenuFuncs: four words,
 * whose callbacks' argument lists the module neither knows nor calls. */
typedef struct st_NodeMenuFuncs {
    void *userData;
    LWHostSlot count;
    LWHostSlot name;
    LWHostSlot event;
} NodeMenuFuncs;

/* Menu input types. */
#define NMT_NODE 1
#define NMT_INPUT 2
#define NMT_OUTPUT 3

/* "NodeFuncs": seven members, and an eighth from 2015 hosts on, under the
 * same name. */
typedef struct st_NodeFuncs {
    const char *(*nodeName)(NodeID node);
    const char *(*serverUserName)(NodeID node);
    LWChanGroupID (*chanGrp)(NodeID node);
    void (*setNodeColor)(NodeID node, int rgb[3]);
    void (*setNodeColor3)(NodeID node, int r, int g, int b);
    void (*setNodePreviewType)(NodeID node, int type);
    void (*UpdateNodePreview)(NodeID node);
    void (*SetNodeMenuFuncs)(NodeID node, NodeMenuFuncs *menu);
} NodeFuncs;

/* Blend modes of NodeUtilityFuncs.Blend. */
#define NBM_NORMAL 0
#define NBM_ADDITIVE 1
#define NBM_SUBTRACTIVE 2
#define NBM_MULTIPLY 3
#define NBM_SCREEN 4
#define NBM_DARKEN 5
#define NBM_LIGHTEN 6
#define NBM_DIFFERENCE 7
#define NBM_NEGATIVE 8
#define NBM_COLORDODGE 9
#define NBM_COLORBURN 10
#define NBM_RED 11
#define NBM_GREEN 12
#define NBM_BLUE 13

/* "NodeUtilityFuncs": held but never called by the module. Axes are 0, 1, 2
 * for X, Y, Z; the camera matrix of FrontMapping is BuildCameraMatrix's. */
typedef struct st_NodeUtilityFuncs {
    void (*Blend)(LWDVector result, LWDVector background, LWDVector foreground, double alpha,
                  int mode);
    void (*NodeAutosize)(NodeID node, LWDVector scale, LWDVector position);
    void (*PlanarMapping)(LWDVector position, int axis, double *u, double *v);
    void (*SphericalMapping)(LWDVector position, int axis, double *u, double *v);
    void (*CylindricalMapping)(LWDVector position, int axis, double *u, double *v);
    void (*CubicMapping)(LWDVector position, int axis, double *u, double *v);
    void (*FrontMapping)(LWDVector position, double pixelAspect, double *u, double *v,
                         double camera[4][4]);
    void (*ReflectionMapping)(double seamAngle, LWDVector direction, double *u, double *v);
    int (*UVMapping)(const char *uvMap, LWNodalAccess *access, double *u, double *v);
    void (*BuildCameraMatrix)(LWTime time, LWItemID camera, double matrix[4][4]);
} NodeUtilityFuncs;

/* "NodeInputFuncs" and its numbered versions. The first twelve members are
 * those of every version; only the newest has the last seven. */
typedef struct st_NodeInputFuncs {
    NodeInputID (*create)(NodeID node, int type, const char *name, NodeInputEvent *event);
    void (*destroy)(NodeID node, NodeInputID input);
    /* Writes one double (scalar) or three doubles (colour) to value. */
    int (*evaluate)(NodeInputID input, LWNodalAccess *access, void *value);
    /* Non-zero while something is connected. */
    int (*check)(NodeInputID input);
    LWHostSlot first;
    LWHostSlot next;
    LWHostSlot previous;
    LWHostSlot numInputs;
    LWHostSlot byIndex;
    LWHostSlot getIndex;
    LWHostSlot disconnect;
    LWHostSlot node;
    LWHostSlot connectedOutput;
    LWHostSlot name;
    LWHostSlot rename;
    LWHostSlot createCustom;
    LWHostSlot type;
    LWHostSlot vendorID;
    LWHostSlot typeID;
} NodeInputFuncs;

/* "NodeOutputFuncs" and its numbered versions: twelve members in every
 * version; the newest appends seven more. */
typedef struct st_NodeOutputFuncs {
    NodeOutputID (*create)(NodeID node, int type, const char *name);
    LWHostSlot destroy;
    /* Takes three doubles for a colour output. */
    void (*setValue)(NodeValue value, void *data);
    LWHostSlot getValue;
    LWHostSlot getType;
    LWHostSlot first;
    LWHostSlot next;
    LWHostSlot previous;
    LWHostSlot numInputs; /* counts outputs */
    LWHostSlot byIndex;
    LWHostSlot getIndex;
    LWHostSlot node;
    LWHostSlot newer[7];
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
    LWHostSlot changeName; /* left as the host set it */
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
    void (*evaluate)(LWInstance inst, LWNodalAccess *access, NodeOutputID output, NodeValue value);
    LWHostSlot customPreview;
    unsigned int flags;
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

/* The host's offsets and sizes on 64-bit systems, as numbers. */
static_assert(sizeof(NodeFuncs) == 64 && offsetof(NodeFuncs, nodeName) == 0 &&
                  offsetof(NodeFuncs, serverUserName) == 8 && offsetof(NodeFuncs, chanGrp) == 16 &&
                  offsetof(NodeFuncs, setNodeColor) == 24 &&
                  offsetof(NodeFuncs, setNodeColor3) == 32 &&
                  offsetof(NodeFuncs, setNodePreviewType) == 40 &&
                  offsetof(NodeFuncs, UpdateNodePreview) == 48 &&
                  offsetof(NodeFuncs, SetNodeMenuFuncs) == 56,
              "NodeFuncs layout");
static_assert(sizeof(NodeMenuFuncs) == 32, "NodeMenuFuncs layout");
static_assert(sizeof(NodeUtilityFuncs) == 80 && offsetof(NodeUtilityFuncs, Blend) == 0 &&
                  offsetof(NodeUtilityFuncs, NodeAutosize) == 8 &&
                  offsetof(NodeUtilityFuncs, PlanarMapping) == 16 &&
                  offsetof(NodeUtilityFuncs, SphericalMapping) == 24 &&
                  offsetof(NodeUtilityFuncs, CylindricalMapping) == 32 &&
                  offsetof(NodeUtilityFuncs, CubicMapping) == 40 &&
                  offsetof(NodeUtilityFuncs, FrontMapping) == 48 &&
                  offsetof(NodeUtilityFuncs, ReflectionMapping) == 56 &&
                  offsetof(NodeUtilityFuncs, UVMapping) == 64 &&
                  offsetof(NodeUtilityFuncs, BuildCameraMatrix) == 72,
              "NodeUtilityFuncs layout");
static_assert(sizeof(NodeInputFuncs) == 152 && offsetof(NodeInputFuncs, create) == 0 &&
                  offsetof(NodeInputFuncs, evaluate) == 16 &&
                  offsetof(NodeInputFuncs, check) == 24 && offsetof(NodeInputFuncs, typeID) == 144,
              "NodeInputFuncs layout");
static_assert(sizeof(NodeOutputFuncs) == 152 && offsetof(NodeOutputFuncs, create) == 0 &&
                  offsetof(NodeOutputFuncs, setValue) == 16 &&
                  offsetof(NodeOutputFuncs, node) == 88,
              "NodeOutputFuncs layout");
static_assert(sizeof(LWNodalAccess) == 656 && offsetof(LWNodalAccess, spotSize) == 160 &&
                  offsetof(LWNodalAccess, oPos) == 8 && offsetof(LWNodalAccess, wPos) == 32 &&
                  offsetof(LWNodalAccess, services) == 328 &&
                  offsetof(LWNodalAccess, polNum) == 400 &&
                  offsetof(LWNodalAccess, ResourceContextIndex) == 520,
              "LWNodalAccess layout");
static_assert(offsetof(LWNodeHandler, evaluate) == 24 &&
                  offsetof(LWNodeHandler, customPreview) == 32 &&
                  offsetof(LWNodeHandler, flags) == 40,
              "LWNodeHandler layout");
static_assert(sizeof(LWItemFuncs) == 24 && offsetof(LWItemFuncs, changeName) == 16,
              "LWItemFuncs layout");
#endif

#endif
