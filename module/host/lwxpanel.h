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
