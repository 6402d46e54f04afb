/* The host's records and tables as the Quillax node modules see them,
 * declared from the host's published facts alone: member order, argument
 * lists and constants, nothing taken from another module's headers. Only
 * what these modules use is spelled out; the rest of a table is padding
 * that keeps the published slots where they are. */
#ifndef QXHOST_H
#define QXHOST_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define QX_EXPORT __declspec(dllexport)
/* The machine word goes into each module's descriptor and differs between Windows and the other
   builds. */
#define QX_MACHINE 0x300u
#else
#define QX_EXPORT __attribute__((visibility("default")))
#define QX_MACHINE 0x500u
#endif

/* A layout that drifts from the host's stops the build here instead of misreading memory at run
   time. The sizes checked below assume 8-byte pointers. */
#define QX_STATIC_ASSERT(what, why) _Static_assert(what, why)

/* Activation results and use modes. */
enum { QX_OK = 0, QX_BADVERSION = 1, QX_BADGLOBAL = 2, QX_BADLOCAL = 3, QX_BADAPP = 4 };
/* The shared code asks for its services with QX_TRANSIENT only. */
enum { QX_TRANSIENT = 0, QX_ACQUIRE = 1, QX_RELEASE = 2 };

/* Connection types. */
enum {
    /* The type given when a connection is created also fixes the buffer its value uses: three
       doubles for a colour or vector, one double for a scalar, one int for an integer. */
    QX_COLOR = 1,
    QX_SCALAR = 2,
    QX_VECTOR = 3,
    QX_INTEGER = 4,
    QX_FUNCTION = 5,
    QX_MATERIAL = 6
};

/* NULL means success; anything else is the message text. The text must outlive the call, which
   string literals do. */
typedef const char *QxError;
typedef void *(*QxGlobal)(const char *service, int useMode);
typedef int (*QxActivate)(int version, QxGlobal global, void *local, void *serverData);
/* All the handles are plain void pointers, so the compiler will not notice an input passed where
   an output or a panel belongs. */
typedef void *QxNode, *QxInput, *QxOutput, *QxValue, *QxInst, *QxPanel, *QxVParm, *QxGroup;

/* A list of tags ends with a NULL string. */
typedef struct {
    const char *string;
    unsigned tag;
} QxTag;

/* One activation entry point per row, with an all-NULL row as the end. The class name decides what
   local points to: a QxHandler for the node handler, a QxInterface for its interface. */
typedef struct {
    const char *className;
    const char *name;
    QxActivate activate;
    const QxTag *tags;
} QxServer;

typedef struct {
    unsigned sysSync, sysVersion, sysMachine;
    void *(*startup)(void);
    void (*shutdown)(void *);
    const QxServer *servers;
} QxDescriptor;
/* Three 4-byte words, 4 bytes of padding and three pointers: 12 + 4 + 24 = 40. */
QX_STATIC_ASSERT(sizeof(QxDescriptor) == 40, "descriptor");

/* The sample record, up to the render thread's index. */
typedef struct {
    int sx, sy;
    double oPos[3], wPos[3], gNorm[3], wNorm[3], wNorm0[3], raySource[3];
    double rayLength, spotSize, cosine, bumpHeight;
    double oXfrm[9], wXfrm[9];
    void *hostFunctions[6];
    int bounces;
    void *sourceID, *objID;
    int polNum;
    /* The member before ends at byte 404, so these 116 bytes bring the thread index to 520. A
       member spelled out here must take its size from this gap. */
    char unused[520 - 404];
    int threadIndex;
} QxAccess;
/* The two ints take 8 bytes and the eighteen vector doubles 144, which puts rayLength at 152 and
   spotSize at 160. */
QX_STATIC_ASSERT(offsetof(QxAccess, spotSize) == 160, "spotSize");
QX_STATIC_ASSERT(offsetof(QxAccess, objID) == 392, "objID");
QX_STATIC_ASSERT(offsetof(QxAccess, threadIndex) == 520, "ResourceContextIndex");

/* An id of 0 ends a table, which is also what findBlk returns when no block is left, so no real
   block may use 0. */
typedef struct {
    unsigned id;
    const char *token;
} QxBlock;

/* Every writer takes the data member as its first argument. The order of the members is the
   interface: moving one makes calls land on the wrong function. */
typedef struct {
    int ioMode;
    void *data;
    void (*write)(void *, const char *, int);
    void (*writeI1)(void *, const char *, int);
    void (*writeI2)(void *, const short *, int);
    void (*writeI4)(void *, const int *, int);
    void (*writeU1)(void *, const unsigned char *, int);
    void (*writeU2)(void *, const unsigned short *, int);
    void (*writeU4)(void *, const unsigned *, int);
    void (*writeFP)(void *, const float *, int);
    void (*writeStr)(void *, const char *);
    void (*writeID)(void *, const QxBlock *);
    void (*beginBlk)(void *, const QxBlock *, int leaf);
    void (*endBlk)(void *);
    int (*depth)(void *);
    /* The double writer sits after depth rather than beside the float one, because slots follow
       the host's order. */
    void (*writeDP)(void *, const double *, int);
} QxSave;
/* The mode with its padding and the data pointer take 16 bytes, and fourteen function pointers
   take 112. */
QX_STATIC_ASSERT(sizeof(QxSave) == 128, "save state");

/* Mirrors QxSave slot for slot. The number readers return how many values they got, which the
   nodes compare with the number they asked for before using any. */
typedef struct {
    int ioMode;
    void *data;
    int (*read)(void *, char *, int);
    int (*readI1)(void *, char *, int);
    int (*readI2)(void *, short *, int);
    int (*readI4)(void *, int *, int);
    int (*readU1)(void *, unsigned char *, int);
    int (*readU2)(void *, unsigned short *, int);
    int (*readU4)(void *, unsigned *, int);
    int (*readFP)(void *, float *, int);
    int (*readStr)(void *, char *, int);
    unsigned (*readID)(void *, const QxBlock *);
    unsigned (*findBlk)(void *, const QxBlock *);
    void (*endBlk)(void *);
    int (*depth)(void *);
    int (*readDP)(void *, double *, int);
} QxLoad;
QX_STATIC_ASSERT(sizeof(QxLoad) == 128, "load state");

/* A failing create returns NULL and leaves its message in error; the other fallible calls return
   the message directly. */
typedef struct {
    void *priv;
    QxInst (*create)(void *priv, QxNode node, QxError *error);
    void (*destroy)(QxInst);
    QxError (*copy)(QxInst to, QxInst from);
    QxError (*load)(QxInst, const QxLoad *);
    QxError (*save)(QxInst, const QxSave *);
    const char *(*descln)(QxInst);
} QxInstanceFuncs;

typedef struct {
    void *const *(*useItems)(QxInst);
    void (*changeID)(QxInst, void *const *ids);
} QxItemFuncs;

typedef struct {
    QxError (*init)(QxInst, int mode);
    void (*cleanup)(QxInst);
    QxError (*newTime)(QxInst, int frame, double time);
} QxRenderFuncs;

/* Called for one output at a time. The result goes out through setValue on the given value handle,
   not as a return value. */
typedef void (*QxEvaluate)(QxInst, QxAccess *, QxOutput, QxValue);

/* The first three members point to tables that the module fills in, while evaluate is stored in
   the record itself. */
typedef struct {
    QxInstanceFuncs *inst;
    QxItemFuncs *item;
    QxRenderFuncs *rend;
    QxEvaluate evaluate;
} QxHandler;

/* The instance comes in from the host; the activation fills in the other three members. */
typedef struct {
    QxInst inst;
    QxPanel panel;
    QxError (*options)(QxInst);
    QxError (*command)(QxInst, const char *);
} QxInterface;

/* "NodeFuncs". */
typedef struct {
    const char *(*nodeName)(QxNode);
    const char *(*serverUserName)(QxNode);
    QxGroup (*chanGrp)(QxNode);
    void (*setNodeColor)(QxNode, int rgb[3]);
    void (*setNodeColor3)(QxNode, int r, int g, int b);
    void (*setNodePreviewType)(QxNode, int type);
    void (*UpdateNodePreview)(QxNode);
} QxNodeFuncs;

/* "NodeInputFuncs 2" (9.6 arguments). */
typedef int (*QxInputEvent)(void *data, QxInput, int event, int type);
typedef struct {
    QxInput (*create)(QxNode, int type, const char *name, QxInputEvent);
    void (*destroy)(QxNode, QxInput);
    /* The value buffer must fit the type of the input, since a void pointer carries no size. */
    int (*evaluate)(QxInput, QxAccess *, void *value);
    int (*check)(QxInput);
    /* Holds the place of slots these modules do not call. */
    void *more[8];
} QxInputFuncs;

/* "NodeOutputFuncs". */
typedef struct {
    QxOutput (*create)(QxNode, int type, const char *name);
    void (*destroy)(QxNode, QxOutput);
    /* Takes the address of the data, also for a single number, and reads it by the output's type. */
    void (*setValue)(QxValue, void *value);
    void *(*getValue)(QxValue);
    int (*getType)(QxValue);
    void *more[7];
} QxOutputFuncs;

/* "NodeUtilityFuncs". */
enum { QX_BLEND_NORMAL = 0, QX_BLEND_MULTIPLY = 3, QX_BLEND_SCREEN = 4 };
typedef struct {
    void (*Blend)(double result[3], double bg[3], double fg[3], double alpha, int mode);
    void *more[9];
} QxUtilityFuncs;

/* "LWXPanel". */
typedef struct {
    unsigned id;
    const char *label;
    const char *type;
} QxControl, QxDataDesc;
QX_STATIC_ASSERT(sizeof(QxControl) == 24, "control");
typedef void *QxHint;
/* Returns the address of the value, or NULL for an id it does not know. */
typedef void *(*QxGet)(void *inst, unsigned vid);
/* Takes the address of the new value; the handlers return 1 when they stored it and 0 when they
   did not. */
typedef int (*QxSet)(void *inst, unsigned vid, void *value);
typedef struct {
    int version;
    void *drawf;
    QxPanel (*create)(int type, QxControl *);
    void (*destroy)(QxPanel);
    void (*describe)(QxPanel, QxDataDesc *, QxGet, QxSet);
    void (*hint)(QxPanel, unsigned id, QxHint *);
    void *(*getData)(QxPanel, unsigned id);
    void (*setData)(QxPanel, unsigned id, void *data);
    /* Untyped slots keep the later members in place; they need a real signature before they can be
       called. */
    void *formGet, *formSet;
    void (*viewInst)(QxPanel, void *inst);
    void (*viewRefresh)(QxPanel);
    void *post, *open;
} QxPanelFuncs;
/* Fourteen 8-byte slots, with the version padded to fill the first. */
QX_STATIC_ASSERT(sizeof(QxPanelFuncs) == 112, "panel table");
enum { QX_VIEW = 1 };
enum { QX_REFRESH_NONE = 0, QX_REFRESH_DEFAULT = 1 };
enum { QX_EVENT_TRACK = 1, QX_EVENT_VALUE = 2 };
/* Goes through uintptr_t so that numbers, ids, strings and function addresses can share one array. */
#define QX_HINT(word) ((QxHint)(uintptr_t)(word))
/* The same word as QX_HINT(0), so a zero inside a list and the end of the list differ only by
   position. */
#define QX_END QX_HINT(0)
#define QX_LABEL 0x3D000B03u
#define QX_MIN 0x3D014002u
#define QX_MAX 0x3D014102u
#define QX_STRLIST 0x3D014503u
#define QX_CHGNOTIFY 0x3D000F01u
#define QX_DESTROYNOTIFY 0x3D001302u
#define QX_DIVADD 0x3D021481u
/* A function put in a hint list loses its type, so the compiler cannot check it against this
   signature. */
typedef int (*QxChangeNotify)(QxPanel, unsigned cid, unsigned vid, int event);

typedef void (*QxInstUpdate)(const char *className, void *inst);

/* "LWVParmFuncs 2". */
enum { QX_VP_FLOAT = 0x10, QX_VP_PERCENT = 0x20, QX_VP_COLOR = 0x51 };
enum { QX_TEX_NONE = -1 };
typedef struct {
    QxVParm (*create)(int envType, int texType);
    void (*destroy)(QxVParm);
    void (*setup)(QxVParm, const char *name, QxGroup, void *texContext, void *event,
                  const char *plugin, void *data);
    QxError (*copy)(QxVParm to, QxVParm from);
    QxError (*load)(QxVParm, const QxLoad *);
    QxError (*save)(QxVParm, const QxSave *);
    double (*getVal)(QxVParm, double time, void *micropolygon, double result[3]);
    int (*setVal)(QxVParm, double value[3]);
    int (*getState)(QxVParm);
    void (*setState)(QxVParm, int);
    void *more[5];
} QxVParmFuncs;
/* Ten named functions and five spare slots, 15 * 8 = 120. */
QX_STATIC_ASSERT(sizeof(QxVParmFuncs) == 120, "vparm table");

/* "Product Info": a number, not an address. */
#define QX_MAJOR(info) (((unsigned)(info)&0x00F00000u) >> 20)
/* Each part is one hexadecimal digit: 0x00960000 gives major 9 and minor 6. */
#define QX_MINOR(info) (((unsigned)(info)&0x000F0000u) >> 16)

/* Packs four characters with the first in the highest byte, so 'M', 'I', 'X', 'R' becomes
   0x4D495852. The casts come before the shifts to keep a high first byte from overflowing a signed
   int. */
#define QX_ID(a, b, c, d)                                                                          \
    (((unsigned)(a) << 24) | ((unsigned)(b) << 16) | ((unsigned)(c) << 8) | (unsigned)(d))

#define QX_SYNC 0x04121994u
#define QX_NODE_CLASS_VERSION 3
#define QX_INTERFACE_VERSION 4
#define QX_TAG_USERNAME 0u
#define QX_TAG_GROUP 0x70000u

#endif
