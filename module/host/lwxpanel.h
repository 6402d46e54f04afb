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
#define LWXP_FORM 2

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

/* The host's hint tags. Bits 0-6 count the fixed argument words after the
 * tag, bit 7 adds a 0-ended id list, bits 8-23 number the tag. */
enum {
    XPTAG_END = 0x00000000,
    XPTAG_CALL = 0x000DD002,          /* id (0 = the hinted id), hint array */
    XPTAG_NEST = 0x00000101,          /* id */
    XPTAG_LABEL = 0x3D000B03,         /* id (0 = the panel's title), text, 0 */
    XPTAG_CLASS = 0x3D000C02,         /* id, class */
    XPTAG_ADD = 0x3D000D03,           /* cid, class, vid */
    XPTAG_DELETE = 0x3D000E01,        /* id */
    XPTAG_CHGNOTIFY = 0x3D000F01,     /* change-notify function */
    XPTAG_FOCUS = 0x3D001201,         /* cid (0 = default) */
    XPTAG_DESTROYNOTIFY = 0x3D001302, /* destroy-notify function, 0 */
    XPTAG_AUTORESTORE = 0x3D001481,   /* flag; vids */
    XPTAG_VALUE = 0x3D006502,         /* cid, vid */
    XPTAG_LINK = 0x3D006681,          /* vid; the vids it depends on */
    XPTAG_IMMUPD = 0x3D006781,        /* cid; dependants */
    XPTAG_TRACK = 0x3D006802,         /* cid, flag */
    XPTAG_ORIENT = 0x3D00CB02,        /* cid, 0 horizontal / 1 vertical */
    XPTAG_MIN = 0x3D014002,           /* cid, int */
    XPTAG_MAX = 0x3D014102,           /* cid, int */
    XPTAG_STEP = 0x3D014202,          /* cid, int */
    XPTAG_RANGE = 0x3D014304,         /* cid, int min, int max, int step */
    XPTAG_SENS = 0x3D014402,          /* cid, int delta */
    XPTAG_STRLIST = 0x3D014503,       /* cid, null-ended text list, 0 */
    XPTAG_HARDMINMAX = 0x3D014703,    /* cid, flag min, flag max */
    XPTAG_CLRMINMAX = 0x3D014803,     /* cid, flag min, flag max */
    XPTAG_BUTNOTIFY = 0x3D015F02,     /* cid, button function */
    XPTAG_POPCMDFUNC = 0x3D016002,    /* cid, popup-command function */
    XPTAG_POPFUNCS = 0x3D016203,      /* cid, count function, name function */
    XPTAG_INTXFORM = 0x3D016303,      /* cid, int count, int map array */
    XPTAG_DRAWCBFUNC = 0x3D016502,    /* cid, draw function */
    XPTAG_ZOOMCBFUNC = 0x3D016603,    /* cid, zoom function, rect flag */
    XPTAG_TEXTXFORMFUNC = 0x3D016802, /* cid, text-transform function */
    XPTAG_VECLABEL = 0x3D017202,      /* cid, array of 3 texts */
    XPTAG_CTRLFRONT = 0x3D017301,     /* cid */
    XPTAG_CTRLCFG = 0x3D017403,       /* cid, 0, option bits */
    XPTAG_XREQCFG = 0x3D019105,       /* cid, mode, title, file type, 0 */
    XPTAG_ALIAS = 0x3D01F481,         /* id; member ids */
    XPTAG_UNALIAS = 0x3D01F581,       /* id; ids to remove */
    XPTAG_ENABLE = 0x3D01F984,        /* vid, message or 0, 0, int map or 0; dependent vids */
    XPTAG_GROUP = 0x3D01FE81,         /* gid; members */
    XPTAG_ORDER = 0x3D01FF81,         /* gid (0 = panel); the new order */
    XPTAG_STACK = 0x3D020983,         /* gid, integer vid, map or 0; members */
    XPTAG_TABS = 0x3D020A81,          /* gid; tab ids */
    XPTAG_LEFT = 0x3D021280,          /* ids */
    XPTAG_NARROW = 0x3D021380,        /* ids */
    XPTAG_DIVADD = 0x3D021481,        /* id (0 = top, -1 = bottom); ids */
    XPTAG_BORDER = 0x3D021501,        /* none 0, up 1, down 2 */
    XPTAG_DIVREM = 0x3D021581,        /* id; ids */
    XPTAG_DLOGTYPE = 0x3D02BD01       /* dialog type */
};

/* The tags the module's tables use. The roles of the first four follow from
 * their arguments; the notes of the other five give the words the module's
 * tables put after them. */
enum {
    HINT_CHANGE_NOTIFY = XPTAG_CHGNOTIFY, /* change-notify function */
    HINT_CHOICE_LIST = XPTAG_STRLIST,     /* id, null-ended text list, 0 */
    HINT_POPUP = XPTAG_POPFUNCS,          /* id, item count function, item name function */
    HINT_BUTTON = XPTAG_BUTNOTIFY,        /* id, button function */
    HINT_RAMP_MEMBER = XPTAG_TRACK,       /* id, 0: each key and colour of the colour band */
    HINT_RANGE = XPTAG_RANGE,             /* id, 0, 1, 5: each setting held as one double */
    HINT_SLIDER = XPTAG_HARDMINMAX,       /* id, 1, 1: the same settings */
    HINT_GROUP = XPTAG_LEFT,              /* no arguments; a 0-ended id list */
    HINT_DISABLED_BY = XPTAG_ENABLE       /* curve id, 0, 0, 0; the ids used only off step */
};

typedef void *LWXPanelGetFunc(void *inst, uint32_t vid);
/* Returns a refresh code. */
typedef int LWXPanelSetFunc(void *inst, uint32_t vid, void *value);
/* Returns a refresh code. */
typedef int LWXPanelChangeFunc(LWXPanelID panel, uint32_t cid, uint32_t vid, int event);
typedef int LWXPanelPopCountFunc(void *data);
typedef const char *LWXPanelPopNameFunc(void *data, int index);
typedef void LWXPanelButtonFunc(LWXPanelID panel, int cid);
typedef void LWXPanelPopCmdFunc(LWXPanelID panel, int cid, int command);
/* Runs after the panel is destroyed, with what was set for id 0. */
typedef void LWXPanelDestroyNotifyFunc(void *data);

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
