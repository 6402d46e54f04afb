/* The scene as the host describes it: its items ("LW Item Info 5"), its
 * objects ("LW Object Info 7"), the scene's settings ("LW Scene Info 7", a
 * record that later versions extend) and the current time ("LW Time
 * Info"). */
#ifndef MORVANE_HOST_LWRENDER_H
#define MORVANE_HOST_LWRENDER_H

#include "module/host/lwtypes.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Gives the module its view of the scene through two tables of host functions and two plain data
   records. Item ids link them: LWItemInfo finds items and answers for every type, while
   LWObjectInfo takes the id of an object and answers only for objects. Values that vary over the
   animation are asked for at a given time, and vectors come back in storage the caller provides.
   Members are found by offset, so their order and sizes must stay as the host has them. */
#define LWITEM_NULL ((LWItemID)0)
/* Fixed numbers cast to the id type, so that they can be compared directly with an LWItemID; they
   are not addresses to follow. */
#define LWITEM_RADIOSITY ((LWItemID)0x21000000)
#define LWITEM_CAUSTICS ((LWItemID)0x22000000)

/* Item types. */
#define LWI_OBJECT 0
/* The LWI_ numbers serve both ways: first takes one to choose which items to walk, and type
   returns one for a given item. */
#define LWI_LIGHT 1
#define LWI_CAMERA 2
#define LWI_BONE 3

/* Vector parameters of an item. */
#define LWIP_POSITION 1
#define LWIP_RIGHT 2
#define LWIP_UP 3
#define LWIP_FORWARD 4
#define LWIP_ROTATION 5
#define LWIP_SCALING 6
#define LWIP_PIVOT 7
/* The four world parameters are their local counterparts plus 7: LWIP_RIGHT is 2 and LWIP_W_RIGHT
   is 9. Rotation, scaling and the pivot parameters have no such partner. */
#define LWIP_W_POSITION 8
#define LWIP_W_RIGHT 9
#define LWIP_W_UP 10
#define LWIP_W_FORWARD 11
#define LWIP_PIVOT_ROT 12

/* Controllers per heading, pitch and bank. */
#define LWMOTCTL_KEYFRAMES 0

/* The structure is not defined here, so the module can hold and pass on this handle but cannot
   look inside it. */
typedef struct st_LWMeshInfo *LWMeshInfoID;
typedef struct st_NodeEditor *LWNodeEditorID;

typedef struct st_LWItemInfo {
    /* Starts a walk that next continues until it returns LWITEM_NULL. boneOwner matters for
       LWI_BONE, where it names the object whose bones are walked. */
    LWItemID (*first)(int type, LWItemID boneOwner);
    LWItemID (*next)(LWItemID item);
    LWItemID (*firstChild)(LWItemID parent);
    /* Needs the parent as well as the child returned last, unlike next, which goes on from the
       item alone. */
    LWItemID (*nextChild)(LWItemID parent, LWItemID previous);
    LWItemID (*parent)(LWItemID item);
    LWItemID (*target)(LWItemID item);
    LWItemID (*goal)(LWItemID item);
    int (*type)(LWItemID item);
    const char *(*name)(LWItemID item);
    /* Takes one of the LWIP_ numbers and writes three doubles to vector, so the caller must
       provide room for all three. */
    void (*param)(LWItemID item, int param, LWTime time, LWDVector vector);
    unsigned int (*limits)(LWItemID item, int param, LWDVector min, LWDVector max);
    const char *(*getTag)(LWItemID item, int n);
    void (*setTag)(LWItemID item, int n, const char *tag);
    LWChanGroupID (*chanGroup)(LWItemID item);
    const char *(*server)(LWItemID item, const char *className, int index);
    unsigned int (*serverFlags)(LWItemID item, const char *className, int index);
    /* Writes one controller number for each of heading, pitch and bank, to be compared with
       LWMOTCTL_KEYFRAMES. The 3 in the parameter is not enforced by the language, so the caller
       must pass room for three ints. */
    void (*controller)(LWItemID item, int param, int type[3]);
    /* Motion and IK settings, whose argument lists the facts do not give. */
    LWHostSlot flags;
    /* Each slot from flags to sameItemFlags keeps its place in the table. Removing an unused one
       would move those after it and break the size check. */
    LWHostSlot lookAhead;
    LWHostSlot goalStrength;
    LWHostSlot stiffness;
    LWHostSlot axisLocks;
    LWHostSlot maxLookSteps;
    LWHostSlot reliableDistance;
    LWHostSlot goalObjective;
    LWHostSlot ikfkBlending;
    LWHostSlot ikInitialState;
    LWHostSlot ikInitialStateFrame;
    LWHostSlot ikSoft;
    LWHostSlot pole;
    LWHostSlot sameItem;
    LWHostSlot sameItemBlend;
    LWHostSlot sameItemBlendMethod;
    LWHostSlot sameItemFlags;
} LWItemInfo;

/* Every member takes the object item first. */
typedef struct st_LWObjectInfo {
    const char *(*filename)(LWItemID object);
    int (*numPoints)(LWItemID object);
    int (*numPolygons)(LWItemID object);
    unsigned int (*shadowOpts)(LWItemID object);
    double (*dissolve)(LWItemID object, LWTime time);
    LWMeshInfoID (*meshInfo)(LWItemID object, int frozen);
    unsigned int (*flags)(LWItemID object);
    double (*fog)(LWItemID object, LWTime time);
    LWTextureID (*dispMap)(LWItemID object);
    LWTextureID (*clipMap)(LWItemID object);
    /* Returns two levels through the pointers, one for display and one for rendering, as
       metaballRes does with doubles. */
    void (*patchLevel)(LWItemID object, int *display, int *render);
    void (*metaballRes)(LWItemID object, double *display, double *render);
    LWItemID (*boneSource)(LWItemID object);
    LWItemID (*morphTarget)(LWItemID object);
    double (*morphAmount)(LWItemID object, LWTime time);
    unsigned int (*edgeOpts)(LWItemID object);
    void (*edgeColor)(LWItemID object, LWTime time, LWDVector color);
    int (*subdivOrder)(LWItemID object);
    double (*polygonSize)(LWItemID object, LWTime time);
    int (*excluded)(LWItemID object, LWItemID light);
    void (*matteColor)(LWItemID object, LWTime time, LWDVector color);
    double (*thickness)(LWItemID object, LWTime time, int type);
    double (*edgeZScale)(LWItemID object, LWTime time);
    double (*shrinkEdgesNominalDistance)(LWItemID object, LWTime time);
    double (*maxDissolveDistance)(LWItemID object);
    double (*bumpDistance)(LWItemID object);
    unsigned int (*getGroupIndex)(LWItemID object);
    int (*dispMapOrder)(LWItemID object);
    int (*bumpOrder)(LWItemID object);
    LWNodeEditorID (*getNodeEditor)(LWItemID object);
    int (*nodeOrder)(LWItemID object);
    void (*bounds)(LWItemID object, LWDVector min, LWDVector max);
    double (*shadowoffsetdistance)(LWItemID object);
} LWObjectInfo;

/* "LW Scene Info 7" is the first 344 bytes; "9" appends up to 368 and "11"
 * up to 424. */
typedef struct st_LWSceneInfo {
    const char *name;
    const char *filename;
    int numPoints;
    int numPolygons;
    int renderType; /* wire 0, quick 1, realistic 2 */
    int renderOpts;
    LWFrame frameStart;
    LWFrame frameEnd;
    /* Ends at byte 44; the compiler then leaves 4 bytes so that the double after it starts at 48,
       as the host has it. */
    LWFrame frameStep;
    double framesPerSecond;
    int frameWidth;
    int frameHeight;
    double pixelAspect;
    int minSamplesPerPixel;
    int maxSamplesPerPixel;
    /* Four ints held in the record itself, bytes 80 to 95, not a pointer to them. */
    int limitedRegion[4];
    int recursionDepth;
    /* The one function in a record otherwise made of data. It takes a time, so ask again for each
       time instead of keeping one answer. */
    LWItemID (*renderCamera)(LWTime time);
    int numThreads;
    const char *animFilename;
    const char *RGBPrefix;
    const char *alphaPrefix;
    int antialiasing;
    int enhancedAA;
    int adaptiveSampling;
    float adaptiveThreshold;
    int filter;
    int dblSidedAreaLights;
    int loadInProgress;
    int radiosityType;
    int radiosityIndirectBounceCount;
    int radiosityRaysPerEvaluation1;
    int radiosityRaysPerEvaluation2;
    double radiosityIntensity;
    double radiosityAngularTolerance;
    double radiosityMinimumPixelSpacing;
    double radiosityMaximumPixelSpacing;
    double radiosityMultiplier;
    const char *radiosityFileName;
    double causticsIntensity;
    int causticsAccuracy;
    int causticsSoftness;
    int radiosityFlags;
    double dynamicsRangeMin;
    double dynamicsRangeMax;
    double saturation;
    int pixelFilterForceMT;
    int has_multithreaded_filters;
    int useZminmax;
    double zmin;
    double zmax;
    int rendermode;
    int calculateallnormals;
    int enableLenseFlares;
    double lenseFlareIntensity;
    /* "LW Scene Info 9" */
    int *buffersInUse;
    /* Lies at byte 352, beyond the 344 of "LW Scene Info 7", so read it only from a record
       obtained as version 9 or later. */
    int animationPass;
    float raycutoff;
    unsigned int shadingsamples;
    unsigned int lightsamples;
    /* "LW Scene Info 11" */
    float lightthreshold;
    /* Lies at byte 372, beyond the 368 of version 9, so this and the members after it need a
       record obtained as version 11. */
    int rangeType;
    const char *rangeFrames;
    LWItemID rangeObject;
    int rangeChannel;
    int transparencyDepth;
    int reflectionDepth;
    int refractionDepth;
    unsigned int reflectionsamples;
    unsigned int refractionsamples;
    unsigned int scatteringsamples;
    float mipmapMultiplier;
} LWSceneInfo;

/* An 8-byte time and a 4-byte frame, which alignment pads to 16 bytes. */
typedef struct st_LWTimeInfo {
    LWTime time;
    LWFrame frame;
} LWTimeInfo;

#ifdef __cplusplus
}

/* 17 typed functions and 17 slots make 34 pointers of 8 bytes, 272 in all. The last,
   sameItemFlags, therefore starts at 264. */
static_assert(sizeof(LWItemInfo) == 272 && offsetof(LWItemInfo, name) == 64 &&
                  offsetof(LWItemInfo, param) == 72 && offsetof(LWItemInfo, chanGroup) == 104 &&
                  offsetof(LWItemInfo, controller) == 128 &&
                  offsetof(LWItemInfo, sameItemFlags) == 264,
              "LWItemInfo layout");
/* 33 pointers of 8 bytes give 264. When a member gets a full signature, its size stays the same,
   so these numbers do not change. */
static_assert(sizeof(LWObjectInfo) == 264 && offsetof(LWObjectInfo, dissolve) == 32 &&
                  offsetof(LWObjectInfo, excluded) == 152 &&
                  offsetof(LWObjectInfo, getNodeEditor) == 232 &&
                  offsetof(LWObjectInfo, bounds) == 248 &&
                  offsetof(LWObjectInfo, shadowoffsetdistance) == 256,
              "LWObjectInfo layout");
/* This record mixes ints, floats, doubles and pointers, so its offsets depend on padding as well
   as order. The offsets 344 and 368 mark where the version 9 and version 11 members begin, and
   must hold for the shorter records to be read correctly. */
static_assert(
    offsetof(LWSceneInfo, numPoints) == 16 && offsetof(LWSceneInfo, frameStart) == 32 &&
        offsetof(LWSceneInfo, framesPerSecond) == 48 && offsetof(LWSceneInfo, pixelAspect) == 64 &&
        offsetof(LWSceneInfo, limitedRegion) == 80 && offsetof(LWSceneInfo, renderCamera) == 104 &&
        offsetof(LWSceneInfo, numThreads) == 112 &&
        offsetof(LWSceneInfo, adaptiveThreshold) == 156 &&
        offsetof(LWSceneInfo, loadInProgress) == 168 &&
        offsetof(LWSceneInfo, radiosityIntensity) == 192 &&
        offsetof(LWSceneInfo, radiosityFileName) == 232 &&
        offsetof(LWSceneInfo, radiosityFlags) == 256 &&
        offsetof(LWSceneInfo, dynamicsRangeMin) == 264 && offsetof(LWSceneInfo, zmin) == 304 &&
        offsetof(LWSceneInfo, rendermode) == 320 &&
        offsetof(LWSceneInfo, lenseFlareIntensity) == 336 &&
        offsetof(LWSceneInfo, buffersInUse) == 344 && offsetof(LWSceneInfo, lightsamples) == 364 &&
        offsetof(LWSceneInfo, lightthreshold) == 368 && offsetof(LWSceneInfo, rangeObject) == 384 &&
        offsetof(LWSceneInfo, mipmapMultiplier) == 420 && sizeof(LWSceneInfo) == 424,
    "LWSceneInfo layout");
/* The size includes 4 bytes of padding after frame, which ends at byte 12. */
static_assert(sizeof(LWTimeInfo) == 16 && offsetof(LWTimeInfo, frame) == 8, "LWTimeInfo layout");
#endif

#endif
