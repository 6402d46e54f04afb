/* Variant parameters: a value of one or three doubles that may be animated
 * by envelopes and textured. "LWVParmFuncs 2" (15 members) and the original
 * "LWVParmFuncs" (11, with shorter argument lists). A panel's "-env" types
 * exchange the vparm id itself. */
#ifndef MORVANE_HOST_LWVPARM_H
#define MORVANE_HOST_LWVPARM_H

#include "module/host/lwenvel.h"
#include "module/host/lwio.h"
#include "module/host/lwtypes.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct st_LWVParm *LWVParmID;
typedef struct st_LWTxtrContext *LWTxtrContextID;
/* A micropolygon record of 536 bytes, whose members the facts do not give. */
typedef struct st_LWMicropol LWMicropol;

/* Envelope types of create's first argument; LWVPF_VECTOR adds three
 * channels, and the naming flags pick the channel names. */
#define LWVP_FLOAT 0x10
#define LWVP_PERCENT 0x20
#define LWVP_DIST 0x30
#define LWVP_ANGLE 0x40
#define LWVP_COLOR 0x51
#define LWVP_SIMPLE_COLOR 0x61
#define LWVPF_VECTOR 0x01
#define LWVPF_DEFAULT_NAMES 0x00
#define LWVPF_SUFFIX_ONLY 0x02
#define LWVPF_NAME_SUFFIX 0x04

/* Texture types of create's second argument. */
#define LWVPDT_NOTXTR (-1)
#define LWVPDT_VECTOR 0
#define LWVPDT_COLOR 1
#define LWVPDT_PERCENT 2
#define LWVPDT_SCALAR 3
#define LWVPDT_DISPLACEMENT 4

/* getState and setState bits. */
#define LWVPSF_ENV 1
#define LWVPSF_TEX 2

/* Events of the setup callback; only autosize carries data (6 doubles). */
#define LWVPET_TXTR_TRACK 0
#define LWVPET_TXTR_UPDATE 1
#define LWVPET_TXTR_AUTOSIZE 2
#define LWVPET_ENV_TRACK 3
#define LWVPET_ENV_UPDATE 4
#define LWVPET_ENV_CREATE 5
#define LWVPET_ENV_DESTROY 6
#define LWVPET_TXTR_CREATE 7
#define LWVPET_TXTR_DESTROY 8
#define LWVPET_GROUP_RENAMED 9

typedef int LWVP_EventNotifyFunc(LWVParmID vparm, void *userData, int event, void *eventData);

/* "LWVParmFuncs 2". */
typedef struct st_LWVParmFuncs {
    LWVParmID (*create)(int envType, int texType);
    void (*destroy)(LWVParmID vparm);
    void (*setup)(LWVParmID vparm, const char *channelName, LWChanGroupID group,
                  LWTxtrContextID context, LWVP_EventNotifyFunc *event, const char *pluginName,
                  void *userData);
    LWError (*copy)(LWVParmID to, LWVParmID from);
    LWError (*load)(LWVParmID vparm, const LWLoadState *load);
    LWError (*save)(LWVParmID vparm, const LWSaveState *save);
    /* Always writes three doubles to result. */
    double (*getVal)(LWVParmID vparm, LWTime time, LWMicropol *mp, double *result);
    int (*setVal)(LWVParmID vparm, double *value);
    int (*getState)(LWVParmID vparm);
    void (*setState)(LWVParmID vparm, int state);
    void (*editEnv)(LWVParmID vparm);
    void (*editTex)(LWVParmID vparm);
    void (*initMP)(LWMicropol *mp);
    void (*getEnv)(LWVParmID vparm, LWEnvelopeID envelopes[3]);
    LWTextureID (*getTex)(LWVParmID vparm);
} LWVParmFuncs;

/* The original "LWVParmFuncs". */
typedef struct st_LWVParmFuncsOld {
    LWVParmID (*create)(int envType);
    void (*destroy)(LWVParmID vparm);
    void (*setup)(LWVParmID vparm, const char *channelName, LWChanGroupID group);
    LWError (*copy)(LWVParmID to, LWVParmID from);
    LWError (*load)(LWVParmID vparm, const LWLoadState *load);
    LWError (*save)(LWVParmID vparm, const LWSaveState *save);
    /* Returns how many values it wrote: 0, 1 or 3. */
    int (*getVal)(LWVParmID vparm, LWTime time, double *result);
    int (*setVal)(LWVParmID vparm, double *value);
    int (*hasEnv)(LWVParmID vparm);
    void (*setEnvState)(LWVParmID vparm, int state);
    void (*editEnv)(LWVParmID vparm);
} LWVParmFuncsOld;

#define LWMICROPOL_SIZE 536

#ifdef __cplusplus
}

static_assert(sizeof(LWVParmFuncs) == 120 && offsetof(LWVParmFuncs, setup) == 16 &&
                  offsetof(LWVParmFuncs, getVal) == 48 && offsetof(LWVParmFuncs, setVal) == 56 &&
                  offsetof(LWVParmFuncs, getState) == 64 && offsetof(LWVParmFuncs, initMP) == 96 &&
                  offsetof(LWVParmFuncs, getTex) == 112,
              "LWVParmFuncs layout");
static_assert(sizeof(LWVParmFuncsOld) == 88 && offsetof(LWVParmFuncsOld, getVal) == 48 &&
                  offsetof(LWVParmFuncsOld, hasEnv) == 64 &&
                  offsetof(LWVParmFuncsOld, editEnv) == 80,
              "LWVParmFuncsOld layout");
#endif

#endif
