/* The scene's image list, and the host's file requester, directory and
 * command services used when choosing and editing an image. */
#ifndef MORVANE_HOST_LWIMAGE_H
#define MORVANE_HOST_LWIMAGE_H

#include "module/host/lwio.h"
#include "module/host/lwtypes.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct st_LWImage *LWImageID;

/* "LW Image List 3" to "6": every member up to saverNotifyMarkUsage, as the
 * newest has them; older versions end earlier, after every member the module
 * calls. */
typedef struct st_LWImageList {
    LWImageID (*first)(void);
    LWImageID (*next)(LWImageID image);
    LWImageID (*load)(const char *path);
    const char *(*name)(LWImageID image);
    const char *(*filename)(LWImageID image, LWFrame frame);
    LWHostSlot isColor;
    LWHostSlot needAA;
    LWHostSlot size;
    LWHostSlot luma;
    LWHostSlot RGB;
    LWHostSlot lumaSpot;
    /* Fills rgb with the image's colour at (x, y), both 0..1. */
    void (*RGBSpot)(LWImageID image, double x, double y, double spotSize, int blend, double rgb[3]);
    LWHostSlot clear;
    LWImageID (*sceneLoad)(const LWLoadState *load);
    void (*sceneSave)(const LWSaveState *save, LWImageID image);
    LWHostSlot hasAlpha;
    LWHostSlot alpha;
    LWHostSlot alphaSpot;
    LWHostSlot evaluate;
    LWHostSlot changeEvent;
    LWHostSlot replace;
    LWHostSlot create;
    LWHostSlot saverNotifyAttach;
    LWHostSlot saverNotifyDetach;
    LWHostSlot saverNotifyMarkUsage;
} LWImageList;

#define FREQ_LOAD 1

typedef struct st_LWFileReqLocal {
    int reqType;
    int result;
    const char *title;
    const char *fileType;
    char *path;
    char *baseName;
    char *fullName;
    int bufLen;
    int (*pickName)(void);
} LWFileReqLocal;

/* The request record's version that "File Request 2" is called with. */
#define LWFREQ_VERSION 3

/* "File Request 2": returns 0 when the requester ran. */
typedef int LWFileActivateFunc(int version, LWFileReqLocal *request);
/* "Directory Info": the directory for a kind of file, or null. */
typedef const char *LWDirInfoFunc(const char *kind);
/* "LW Command Interface": runs a host command. */
typedef int LWCommandFunc(const char *command);

#ifdef __cplusplus
}

static_assert(sizeof(LWImageList) == 200 && offsetof(LWImageList, next) == 8 &&
                  offsetof(LWImageList, load) == 16 && offsetof(LWImageList, name) == 24 &&
                  offsetof(LWImageList, RGBSpot) == 88 && offsetof(LWImageList, sceneLoad) == 104 &&
                  offsetof(LWImageList, sceneSave) == 112,
              "LWImageList layout");
static_assert(sizeof(LWFileReqLocal) == 64, "LWFileReqLocal layout");
#endif

#endif
