/* Scene save and load states: blocks named by an ID (binary scenes) and a
 * token (text scenes), holding unsigned integers, floats and texts. */
#ifndef MORVANE_HOST_LWIO_H
#define MORVANE_HOST_LWIO_H

#include "lwtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct st_LWBlockIdent {
    LWID id;
    const char *token;
} LWBlockIdent;

#define LWIO_OBJECT 0 /* binary scene */
#define LWIO_SCENE 1  /* text scene */

typedef struct st_LWSaveState {
    int ioMode;
    void *writeData;
    void (*beginBlk)(void *writeData, const LWBlockIdent *block, int leaf);
    void (*writeU4)(void *writeData, const uint32_t *values, int count);
    void (*writeFP)(void *writeData, const float *values, int count);
    void (*writeStr)(void *writeData, const char *text);
    void (*endBlk)(void *writeData);
} LWSaveState;

/* findBlk returns the ID of the next block at the current level that the
 * table names, or 0 when none is left. The read functions return how many
 * values they delivered; readStr counts one text, which it leaves terminated
 * and cut to length bytes (empty when it delivered none). */
typedef struct st_LWLoadState {
    int ioMode;
    void *readData;
    LWID (*findBlk)(void *readData, const LWBlockIdent *table);
    int (*readU4)(void *readData, uint32_t *values, int count);
    int (*readFP)(void *readData, float *values, int count);
    int (*readStr)(void *readData, char *text, int length);
    void (*endBlk)(void *readData);
} LWLoadState;

#ifdef __cplusplus
}
#endif

#endif
