/* Panels that the host draws from a control table, a data-description table
 * and a hint table, reading and writing values through get and set. */
#ifndef MORVANE_HOST_LWXPANEL_H
#define MORVANE_HOST_LWXPANEL_H

#include "lwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct st_LWXPanel *LWXPanelID;

#define LWXP_VIEW 1

/* Change-notify event codes. */
#define LWXPEVENT_TRACK 1
#define LWXPEVENT_VALUE 2
#define LWXPEVENT_FOCUS 4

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
typedef int LWXPanelSetFunc(void *inst, uint32_t vid, void *value);
typedef void LWXPanelChangeFunc(LWXPanelID panel, uint32_t cid, uint32_t vid, int event);
typedef int LWXPanelPopCountFunc(void *data);
typedef const char *LWXPanelPopNameFunc(void *data, int index);
typedef void LWXPanelButtonFunc(LWXPanelID panel, int cid);

typedef struct st_LWXPanelFuncs {
    LWXPanelID (*create)(int type, LWXPanelControl *controls);
    void (*destroy)(LWXPanelID panel);
    void (*describe)(LWXPanelID panel, LWXPanelDataDesc *desc, LWXPanelGetFunc *get,
                     LWXPanelSetFunc *set);
    void (*hint)(LWXPanelID panel, uint32_t id, LWXPanelHint *hints);
    void (*viewInst)(LWXPanelID panel, void *inst);
    void (*setData)(LWXPanelID panel, uint32_t id, void *data);
    void *(*getData)(LWXPanelID panel, uint32_t id);
    void (*viewRefresh)(LWXPanelID panel);
} LWXPanelFuncs;

#ifdef __cplusplus
}
#endif

#endif
