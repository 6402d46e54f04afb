/* Animation envelopes, the channels they animate and the groups that hold
 * them: "Animation Envelopes" (the same 20 members in every version) and
 * "Channel Info 2" (15 members; the original "Channel Info" has the first
 * ten). */
#ifndef MORVANE_HOST_LWENVEL_H
#define MORVANE_HOST_LWENVEL_H

#include "module/host/lwio.h"
#include "module/host/lwtypes.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The structs are never defined here, so the handles are opaque; their distinct types let the
   compiler reject a channel passed as an envelope. */
typedef struct st_LWEnvelope *LWEnvelopeID;
typedef struct st_LWEnvKey *LWEnvKeyframeID;
typedef struct st_LWChannel *LWChannelID;

/* Envelope types. */
#define LWET_FLOAT 2
#define LWET_DISTANCE 3
#define LWET_PERCENT 4
#define LWET_ANGLE 5

/* Key tags: the value and time are doubles, the shape an int. */
#define LWKEY_VALUE 0
#define LWKEY_TIME 1
#define LWKEY_SHAPE 2
/* Tension, continuity and bias shape the curve of SHAPE_TCB keys. */
#define LWKEY_TENSION 3
#define LWKEY_CONTINUITY 4
#define LWKEY_BIAS 5
#define LWKEY_PARAM_0 6
#define LWKEY_PARAM_1 7
#define LWKEY_PARAM_2 8
#define LWKEY_PARAM_3 9

/* Key shapes. */
#define SHAPE_TCB 0
/* A key's shape governs the span that leads up to it from the key before, not the span after it. */
#define SHAPE_HERM 1
#define SHAPE_BEZI 2
#define SHAPE_LINE 3
/* The earlier key's value holds through the span and jumps at this key. */
#define SHAPE_STEP 4
#define SHAPE_BEZ2 5

/* Envelope tags, all ints; the key count is get-only. */
#define LWENVTAG_VISIBLE 0
/* The values of PREBEHAVE and POSTBEHAVE are the BEH_ codes below. */
#define LWENVTAG_PREBEHAVE 1
#define LWENVTAG_POSTBEHAVE 2
#define LWENVTAG_KEYCOUNT 3

/* Behaviours before the first key and after the last. */
#define BEH_RESET 0
#define BEH_CONSTANT 1
#define BEH_REPEAT 2
#define BEH_OSCILLATE 3
/* Repeats the keys but shifts each cycle by the difference between last and first value: keys
   rising from 0 to 10 go on from 10 to 20. */
#define BEH_OFFSET 4
#define BEH_LINEAR 5

/* Envelope events; 5 and above are the 9.6 header's. Key events carry the
 * key as their data. */
#define LWEEVNT_DESTROY 0
#define LWEEVNT_KEY_INSERT 1
#define LWEEVNT_KEY_DELETE 2
#define LWEEVNT_KEY_VALUE 3
#define LWEEVNT_KEY_TIME 4
#define LWEEVNT_CHANNEL_VALUE 5
#define LWEEVNT_CHANNEL_TRACK 6
#define LWEEVNT_CHANNEL_CREATE 7
#define LWEEVNT_CHANNEL_EDIT_TEST 8
#define LWEEVNT_GROUP_RENAMED 9

/* data is the pointer handed to setEnvEvent, so what it leads to must outlive the registration. */
typedef int LWEnvEventFunc(void *data, LWEnvelopeID env, int event, void *eventData);

/* The host supplies this table and calls go by a member's place in it, so members must not be
   moved, dropped or given another signature. */
typedef struct st_LWEnvelopeFuncs {
    LWEnvelopeID (*create)(LWChanGroupID group, const char *name, int type);
    void (*destroy)(LWEnvelopeID env);
    LWChanGroupID (*createGroup)(LWChanGroupID parent, const char *name);
    void (*destroyGroup)(LWChanGroupID group);
    /* copy, load and save report failure through the returned text; null means success. */
    LWError (*copy)(LWEnvelopeID to, LWEnvelopeID from);
    LWError (*load)(LWEnvelopeID env, const LWLoadState *load);
    LWError (*save)(LWEnvelopeID env, const LWSaveState *save);
    double (*evaluate)(LWEnvelopeID env, LWTime time);
    int (*edit)(LWChanGroupID group, LWEnvelopeID env, int flags, void *data);
    /* A caller can keep the returned number and compare it later to learn whether the envelope was
       edited in between. */
    int (*envAge)(LWEnvelopeID env);
    LWEnvKeyframeID (*createKey)(LWEnvelopeID env, LWTime time, double value);
    void (*destroyKey)(LWEnvelopeID env, LWEnvKeyframeID key);
    LWEnvKeyframeID (*findKey)(LWEnvelopeID env, LWTime time);
    LWEnvKeyframeID (*nextKey)(LWEnvelopeID env, LWEnvKeyframeID key);
    LWEnvKeyframeID (*prevKey)(LWEnvelopeID env, LWEnvKeyframeID key);
    /* The compiler cannot check value against tag: LWKEY_TIME needs the address of a double,
       LWKEY_SHAPE that of an int. An int's address with a double tag would have eight bytes read
       from four. */
    int (*keySet)(LWEnvelopeID env, LWEnvKeyframeID key, int tag, void *value);
    int (*keyGet)(LWEnvelopeID env, LWEnvKeyframeID key, int tag, void *value);
    int (*setEnvEvent)(LWEnvelopeID env, LWEnvEventFunc *callback, void *data);
    /* value leads to an int here, even though keySet takes doubles for some of its tags. */
    int (*egSet)(LWEnvelopeID env, LWChanGroupID group, int tag, void *value);
    int (*egGet)(LWEnvelopeID env, LWChanGroupID group, int tag, void *value);
} LWEnvelopeFuncs;

typedef int LWChanEventFunc(void *data, LWChannelID channel, int event, void *eventData);

/* A channel's filters, servers of a class numbered from 1. */
typedef struct st_LWChannelInfo {
    /* A null group asks for the first one under parent, and a null parent stands for the top
       level; each result is passed back in to get the next. */
    LWChanGroupID (*nextGroup)(LWChanGroupID parent, LWChanGroupID group);
    LWChannelID (*nextChannel)(LWChanGroupID group, LWChannelID channel);
    const char *(*groupName)(LWChanGroupID group);
    const char *(*channelName)(LWChannelID channel);
    LWChanGroupID (*groupParent)(LWChanGroupID group);
    LWChanGroupID (*channelParent)(LWChannelID channel);
    int (*channelType)(LWChannelID channel);
    double (*channelEvaluate)(LWChannelID channel, LWTime time);
    LWEnvelopeID (*channelEnvelope)(LWChannelID channel);
    int (*setChannelEvent)(LWChannelID channel, LWChanEventFunc *callback, void *data);
    /* From here on the members lie past the ten of the older table, at byte 80 and beyond, so they
       may be called only on a table obtained as "Channel Info 2". */
    const char *(*server)(LWChannelID channel, const char *className, int index);
    unsigned int (*serverFlags)(LWChannelID channel, const char *className, int index);
    LWInstance (*serverInstance)(LWChannelID channel, const char *className, int index);
    /* Applying and removing go by server name, whereas the three lookups above go by index. */
    int (*serverApply)(LWChannelID channel, const char *className, const char *name, int flags);
    void (*serverRemove)(LWChannelID channel, const char *className, const char *name,
                         LWInstance inst);
} LWChannelInfo;

#ifdef __cplusplus
}

/* Twenty pointers of 8 bytes make 160, and evaluate, the eighth, lies at 7 * 8 = 56. The build
   therefore stops on a target without 8-byte pointers, or when an added member shifts the rest. */
static_assert(sizeof(LWEnvelopeFuncs) == 160 && offsetof(LWEnvelopeFuncs, evaluate) == 56 &&
                  offsetof(LWEnvelopeFuncs, createKey) == 80 &&
                  offsetof(LWEnvelopeFuncs, keyGet) == 128 &&
                  offsetof(LWEnvelopeFuncs, egGet) == 152,
              "LWEnvelopeFuncs layout");
/* Fifteen pointers make 120 bytes; setChannelEvent, the tenth, lies at 72 and closes the part
   shared with the older table. */
static_assert(sizeof(LWChannelInfo) == 120 && offsetof(LWChannelInfo, channelEvaluate) == 56 &&
                  offsetof(LWChannelInfo, setChannelEvent) == 72 &&
                  offsetof(LWChannelInfo, serverRemove) == 112,
              "LWChannelInfo layout");
#endif

#endif
