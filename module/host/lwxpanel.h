/* Panels that the host draws from a control table, a data-description table
 * and a hint table, reading and writing values through get and set. */
#ifndef MORVANE_HOST_LWXPANEL_H
#define MORVANE_HOST_LWXPANEL_H

#include "module/host/lwtypes.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct st_LWXPanel *LWXPanelID;

#define LWXP_VIEW 1

/* Change-notify event codes. */
#define LWXPEVENT_TRACK 1
#define LWXPEVENT_VALUE 2
#define LWXPEVENT_HIT 3
#define LWXPEVENT_FOCUS 4
#define LWXPEVENT_LOSEFOCUS 5

/* Refresh codes that set and change-notify functions return. */
#define LWXPRC_NONE 0
#define LWXPRC_DFLT 1
#define LWXPRC_DRAW 2
#define LWXPRC_FULL 3

typedef struct st_LWXPanelControl {
    uint32_t cid;
    const char *label;
    const char *ctrlclass;
} LWXPanelControl;

typedef struct st_LWXPanelDataDesc {
    uint32_t vid;
    const char *name;
    const char *datatype;
} LWXPanelDataDesc;

/* One pointer-sized word of a hint table: a tag whose low seven bits count
 * its argument words, the arguments, and where the tag's 0x80 bit is set a
 * 0-ended id list. A 0 tag ends the table. */
typedef void *LWXPanelHint;

/* Hint tags. The roles of the first four follow from their arguments; what
 * the host makes of the other five is its own, and the notes give the words
 * the module's tables put after them. */
enum {
    HINT_CHANGE_NOTIFY = 0x3D000F01, /* change-notify function */
    HINT_CHOICE_LIST = 0x3D014503,   /* id, null-ended text list, 0 */
    HINT_POPUP = 0x3D016203,         /* id, item count function, item name function */
    HINT_BUTTON = 0x3D015F02,        /* id, button function */
    HINT_RAMP_MEMBER = 0x3D006802,   /* id, 0: each key and colour of the colour band */
    HINT_RANGE = 0x3D014304,         /* id, 0, 1, 5: each setting held as one double */
    HINT_SLIDER = 0x3D014703,        /* id, 1, 1: the same settings */
    HINT_GROUP = 0x3D021280,         /* no arguments; a 0-ended id list */
    HINT_DISABLED_BY = 0x3D01F984    /* curve id, 0, 0, 0; the ids used only off step */
};

typedef void *LWXPanelGetFunc(void *inst, uint32_t vid);
/* Returns a refresh code. */
typedef int LWXPanelSetFunc(void *inst, uint32_t vid, void *value);
/* Returns a refresh code. */
typedef int LWXPanelChangeFunc(LWXPanelID panel, uint32_t cid, uint32_t vid, int event);
typedef int LWXPanelPopCountFunc(void *data);
typedef const char *LWXPanelPopNameFunc(void *data, int index);
typedef void LWXPanelButtonFunc(LWXPanelID panel, int cid);

/* The host's drawing functions, which the module never calls. */
typedef struct st_LWXPDrawFuncs LWXPDrawFuncs;

/* "LWXPanel". The first two members are data. */
typedef struct st_LWXPanelFuncs {
    int version;
    LWXPDrawFuncs *drawf;
    LWXPanelID (*create)(int type, LWXPanelControl *controls);
    void (*destroy)(LWXPanelID panel);
    void (*describe)(LWXPanelID panel, LWXPanelDataDesc *desc, LWXPanelGetFunc *get,
                     LWXPanelSetFunc *set);
    void (*hint)(LWXPanelID panel, uint32_t id, LWXPanelHint *hints);
    void *(*getData)(LWXPanelID panel, uint32_t id);
    void (*setData)(LWXPanelID panel, uint32_t id, void *data);
    LWHostSlot formGet;
    LWHostSlot formSet;
    void (*viewInst)(LWXPanelID panel, void *inst);
    void (*viewRefresh)(LWXPanelID panel);
    LWHostSlot post;
    LWHostSlot open;
} LWXPanelFuncs;

#ifdef __cplusplus
}

static_assert(sizeof(LWXPanelFuncs) == 112 && offsetof(LWXPanelFuncs, drawf) == 8 &&
                  offsetof(LWXPanelFuncs, create) == 16 && offsetof(LWXPanelFuncs, destroy) == 24 &&
                  offsetof(LWXPanelFuncs, describe) == 32 && offsetof(LWXPanelFuncs, hint) == 40 &&
                  offsetof(LWXPanelFuncs, getData) == 48 &&
                  offsetof(LWXPanelFuncs, setData) == 56 &&
                  offsetof(LWXPanelFuncs, viewInst) == 80 &&
                  offsetof(LWXPanelFuncs, viewRefresh) == 88,
              "LWXPanelFuncs layout");
static_assert(sizeof(LWXPanelControl) == 24 && sizeof(LWXPanelDataDesc) == 24,
              "panel table records");

/* Hint words: a tag, id or count as an integer, a function, a null-ended text
 * list. Each is an address constant, so that hint tables written with them
 * are initialised statically. */
#define LWXP_HINT(n) reinterpret_cast<LWXPanelHint>(static_cast<uintptr_t>(n))
#define LWXP_HINT_FN(f) reinterpret_cast<LWXPanelHint>(&(f))
#define LWXP_HINT_LIST(l) reinterpret_cast<LWXPanelHint>(const_cast<char **>(l))
#endif

#endif
