/* The scene's image list, and the host's file requester, directory and
 * command services used when choosing and editing an image. */
#ifndef MORVANE_HOST_LWIMAGE_H
#define MORVANE_HOST_LWIMAGE_H

#include "lwio.h"
#include "lwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct st_LWImage *LWImageID;

typedef struct st_LWImageList {
    LWImageID (*first)(void);
    LWImageID (*next)(LWImageID image);
    const char *(*name)(LWImageID image);
    LWImageID (*load)(const char *path);
    /* Fills rgb with the image's colour at (x, y), both 0..1. */
    void (*RGBSpot)(LWImageID image, double x, double y, double spotSize, int blend,
                    double rgb[3]);
    void (*sceneSave)(const LWSaveState *save, LWImageID image);
    LWImageID (*sceneLoad)(const LWLoadState *load);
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

/* "File Request 2": returns 0 when the requester ran. */
typedef int LWFileActivateFunc(int version, LWFileReqLocal *request);
/* "Directory Info": the directory for a kind of file, or null. */
typedef const char *LWDirInfoFunc(const char *kind);
/* "LW Command Interface": runs a host command. */
typedef int LWCommandFunc(const char *command);

#ifdef __cplusplus
}
#endif

#endif
