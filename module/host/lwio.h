/* Scene save and load states: blocks named by an ID (binary scenes) and a
 * token (text scenes), holding unsigned integers, floats and texts. */
#ifndef MORVANE_HOST_LWIO_H
#define MORVANE_HOST_LWIO_H

#include "module/host/lwtypes.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct st_LWBlockIdent {
    LWID id;
    const char *token;
} LWBlockIdent;

#define LWIO_OBJECT 0 /* binary scene */
#define LWIO_SCENE 1  /* text scene */

/* Both states hold 16 words: two of data, then the functions. */
typedef struct st_LWSaveState {
    int ioMode;
    void *writeData;
    void (*write)(void *writeData, const char *bytes, int length);
    LWHostSlot writeI1;
    LWHostSlot writeI2;
    LWHostSlot writeI4;
    LWHostSlot writeU1;
    LWHostSlot writeU2;
    void (*writeU4)(void *writeData, const uint32_t *values, int count);
    void (*writeFP)(void *writeData, const float *values, int count);
    void (*writeStr)(void *writeData, const char *text);
    LWHostSlot writeID;
    void (*beginBlk)(void *writeData, const LWBlockIdent *block, int leaf);
    void (*endBlk)(void *writeData);
    LWHostSlot depth;
    LWHostSlot writeDP;
} LWSaveState;

/* findBlk returns the ID of the next block at the current level that the
 * table names, or 0 when none is left. The read functions return how many
 * values they delivered; readStr counts one text, which it leaves terminated
 * and cut to length bytes (empty when it delivered none). */
typedef struct st_LWLoadState {
    int ioMode;
    void *readData;
    int (*read)(void *readData, char *buffer, int length);
    LWHostSlot readI1;
    LWHostSlot readI2;
    LWHostSlot readI4;
    LWHostSlot readU1;
    LWHostSlot readU2;
    int (*readU4)(void *readData, uint32_t *values, int count);
    int (*readFP)(void *readData, float *values, int count);
    int (*readStr)(void *readData, char *text, int length);
    LWHostSlot readID;
    LWID (*findBlk)(void *readData, const LWBlockIdent *table);
    void (*endBlk)(void *readData);
    LWHostSlot depth;
    LWHostSlot readDP;
} LWLoadState;

#ifdef __cplusplus
}

static_assert(sizeof(LWBlockIdent) == 16, "LWBlockIdent layout");
static_assert(sizeof(LWSaveState) == 128 && offsetof(LWSaveState, writeData) == 8 &&
                  offsetof(LWSaveState, writeU4) == 64 && offsetof(LWSaveState, writeFP) == 72 &&
                  offsetof(LWSaveState, writeStr) == 80 && offsetof(LWSaveState, beginBlk) == 96 &&
                  offsetof(LWSaveState, endBlk) == 104,
              "LWSaveState layout");
static_assert(sizeof(LWLoadState) == 128 && offsetof(LWLoadState, readData) == 8 &&
                  offsetof(LWLoadState, readU4) == 64 && offsetof(LWLoadState, readFP) == 72 &&
                  offsetof(LWLoadState, readStr) == 80 && offsetof(LWLoadState, findBlk) == 96 &&
                  offsetof(LWLoadState, endBlk) == 104,
              "LWLoadState layout");
#endif

#endif
