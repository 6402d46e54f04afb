/* Scene save and load states: blocks named by an ID (binary scenes) and a
 * token (text scenes), holding integers of 1, 2 and 4 bytes, floats,
 * doubles, texts, IDs and raw bytes. */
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
#define LWIO_BINARY LWIO_OBJECT
#define LWIO_ASCII LWIO_SCENE

/* Both states hold 16 words: two of data, then the functions. Integers,
 * floats and doubles go as arrays of count elements. In a text scene, write
 * takes its bytes as a terminated text and makes a line of it. depth is the
 * number of blocks open, 0 outside all of them. */
typedef struct st_LWSaveState {
    int ioMode;
    void *writeData;
    void (*write)(void *writeData, const char *bytes, int length);
    void (*writeI1)(void *writeData, const char *values, int count);
    void (*writeI2)(void *writeData, const short *values, int count);
    void (*writeI4)(void *writeData, const int *values, int count);
    void (*writeU1)(void *writeData, const unsigned char *values, int count);
    void (*writeU2)(void *writeData, const unsigned short *values, int count);
    void (*writeU4)(void *writeData, const uint32_t *values, int count);
    void (*writeFP)(void *writeData, const float *values, int count);
    void (*writeStr)(void *writeData, const char *text);
    void (*writeID)(void *writeData, const LWBlockIdent *id);
    void (*beginBlk)(void *writeData, const LWBlockIdent *block, int leaf);
    void (*endBlk)(void *writeData);
    int (*depth)(void *writeData);
    void (*writeDP)(void *writeData, const double *values, int count);
} LWSaveState;

/* findBlk returns the ID of the next block at the current level that the
 * table names, or 0 when none is left. The read functions return how many
 * values they delivered; readStr counts one text, which it leaves terminated
 * and cut to length bytes (empty when it delivered none). read returns the
 * bytes it delivered (of the current line in a text scene), -1 when none are
 * left; readID the ID that the table gives the one read, 0 for none. */
typedef struct st_LWLoadState {
    int ioMode;
    void *readData;
    int (*read)(void *readData, char *buffer, int length);
    int (*readI1)(void *readData, char *values, int count);
    int (*readI2)(void *readData, short *values, int count);
    int (*readI4)(void *readData, int *values, int count);
    int (*readU1)(void *readData, unsigned char *values, int count);
    int (*readU2)(void *readData, unsigned short *values, int count);
    int (*readU4)(void *readData, uint32_t *values, int count);
    int (*readFP)(void *readData, float *values, int count);
    int (*readStr)(void *readData, char *text, int length);
    LWID (*readID)(void *readData, const LWBlockIdent *table);
    LWID (*findBlk)(void *readData, const LWBlockIdent *table);
    void (*endBlk)(void *readData);
    int (*depth)(void *readData);
    int (*readDP)(void *readData, double *values, int count);
} LWLoadState;

#ifdef __cplusplus
}

static_assert(sizeof(LWBlockIdent) == 16, "LWBlockIdent layout");
static_assert(sizeof(LWSaveState) == 128 && offsetof(LWSaveState, writeData) == 8 &&
                  offsetof(LWSaveState, write) == 16 && offsetof(LWSaveState, writeI1) == 24 &&
                  offsetof(LWSaveState, writeI2) == 32 && offsetof(LWSaveState, writeI4) == 40 &&
                  offsetof(LWSaveState, writeU1) == 48 && offsetof(LWSaveState, writeU2) == 56 &&
                  offsetof(LWSaveState, writeU4) == 64 && offsetof(LWSaveState, writeFP) == 72 &&
                  offsetof(LWSaveState, writeStr) == 80 && offsetof(LWSaveState, writeID) == 88 &&
                  offsetof(LWSaveState, beginBlk) == 96 && offsetof(LWSaveState, endBlk) == 104 &&
                  offsetof(LWSaveState, depth) == 112 && offsetof(LWSaveState, writeDP) == 120,
              "LWSaveState layout");
static_assert(sizeof(LWLoadState) == 128 && offsetof(LWLoadState, readData) == 8 &&
                  offsetof(LWLoadState, read) == 16 && offsetof(LWLoadState, readI1) == 24 &&
                  offsetof(LWLoadState, readI2) == 32 && offsetof(LWLoadState, readI4) == 40 &&
                  offsetof(LWLoadState, readU1) == 48 && offsetof(LWLoadState, readU2) == 56 &&
                  offsetof(LWLoadState, readU4) == 64 && offsetof(LWLoadState, readFP) == 72 &&
                  offsetof(LWLoadState, readStr) == 80 && offsetof(LWLoadState, readID) == 88 &&
                  offsetof(LWLoadState, findBlk) == 96 && offsetof(LWLoadState, endBlk) == 104 &&
                  offsetof(LWLoadState, depth) == 112 && offsetof(LWLoadState, readDP) == 120,
              "LWLoadState layout");
static_assert(sizeof(short) == 2 && sizeof(int) == 4 && sizeof(double) == 8,
              "the states' element sizes");
#endif

#endif
