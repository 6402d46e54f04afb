/* "MultiThreading Utilities 2": mutex sets, thread groups, per-thread data
 * and read-write locks. The original "MultiThreading Utilities" has the
 * first four members and ten mutexes. */
#ifndef MORVANE_HOST_LWMTUTIL_H
#define MORVANE_HOST_LWMTUTIL_H

#include "module/host/lwtypes.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Describes the host's table of functions for running threads and guarding what they share. Mutex
   sets, thread groups, threads and read-write locks are known here only as opaque pointers, which
   one call returns and others take back. A group is created, given its threads and started before
   results are read from it by index. The host fixes the order of the members, since callers reach
   each one by its offset. */
typedef struct st_LWMTUtil *LWMTUtilID;
typedef struct st_LWMTGroup *LWMTGroupID;
typedef struct st_LWMTThread *LWMTThreadID;
typedef struct st_LWMTRWLock *LWMTRWLockID;

/* A function type, not a pointer, hence the star in groupAddThread. When argSize is 0, arg is the
   caller's own pointer, so its target must outlast the thread's use of it. */
typedef int LWMTThreadFunc(void *arg);

/* Lock 0 is a set's or group's thread lock, 1 to 128 are generic; other ids
 * map to 1 + ((id - 1) & 127). */
#define LWMT_LOCKS 129
#define LWMT_FOREVER 0xFFFFFFFFu

typedef struct st_LWMTUtilFuncs {
    LWMTUtilID (*create)(void);
    void (*destroy)(LWMTUtilID set);
    /* Two ids can share one mutex: 129 maps to 1 + (128 & 127) = 1, the same as id 1. */
    int (*lock)(LWMTUtilID set, int lock);
    int (*unlock)(LWMTUtilID set, int lock);

    LWMTGroupID (*groupCreate)(int count);
    void (*groupDestroy)(LWMTGroupID group);
    int (*groupLockMutex)(LWMTGroupID group, int lock);
    int (*groupUnlockMutex)(LWMTGroupID group, int lock);
    /* An argSize above 0 copies that many bytes of arg; 0 passes arg. */
    LWMTThreadID (*groupAddThread)(LWMTGroupID group, LWMTThreadFunc *func, int argSize, void *arg);
    LWMTThreadID (*groupGetThreadID)(LWMTGroupID group, int index);
    int (*groupGetThreadCount)(LWMTGroupID group);
    int (*groupRun)(LWMTGroupID group);
    int (*groupBegin)(LWMTGroupID group);
    void (*groupSync)(LWMTGroupID group);
    void (*groupAbort)(LWMTGroupID group);
    void (*groupKill)(LWMTGroupID group);
    int (*groupIsDone)(LWMTGroupID group);
    int (*groupIsAborted)(LWMTGroupID group);
    int (*groupThreadResult)(LWMTGroupID group, int index);

    LWMTThreadID (*threadGetID)(void);
    void (*threadSetData)(void *data);
    void *(*threadGetData)(void);
    void *(*threadGetArg)(void);
    void *(*threadGetArgByID)(LWMTThreadID thread);
    int (*threadGetIndex)(void);
    int (*threadGetIndexByID)(LWMTThreadID thread);
    int (*threadGetThreadCount)(LWMTThreadID thread);
    LWMTGroupID (*threadGetGroupID)(LWMTThreadID thread);
    int (*threadCheckAbort)(void);
    int (*threadCheckAbortByID)(LWMTThreadID thread);
    void (*threadSleep)(int milliseconds);
    void (*threadSetArg)(void *arg);
    void (*threadSetIndex)(int index);
    /* Stands apart from the other group calls because its place is its offset: 33 pointers of 8
       bytes precede it, giving 264. */
    int (*groupWait)(LWMTGroupID group, unsigned int milliseconds);

    LWMTRWLockID (*rwlockCreate)(void);
    void (*rwlockDestroy)(LWMTRWLockID lock);
    void (*rwlockReadLock)(LWMTRWLockID lock);
    /* The limit counts tries, not milliseconds as in groupWait. */
    int (*rwlockReadLockTimeout)(LWMTRWLockID lock, unsigned int tries);
    void (*rwlockReadUnlock)(LWMTRWLockID lock);
    void (*rwlockWriteLock)(LWMTRWLockID lock);
    void (*rwlockWriteUnlock)(LWMTRWLockID lock);
    void (*rwlockWriteToReadLock)(LWMTRWLockID lock);
} LWMTUtilFuncs;

#ifdef __cplusplus
}

/* The record is 42 pointers of 8 bytes, so adding or dropping a member changes the 336 and stops a
   C++ build. */
static_assert(sizeof(LWMTUtilFuncs) == 336 && offsetof(LWMTUtilFuncs, unlock) == 24 &&
                  offsetof(LWMTUtilFuncs, groupAddThread) == 64 &&
                  offsetof(LWMTUtilFuncs, groupRun) == 88 &&
                  offsetof(LWMTUtilFuncs, threadGetID) == 152 &&
                  offsetof(LWMTUtilFuncs, threadGetIndex) == 192 &&
                  offsetof(LWMTUtilFuncs, threadSetIndex) == 256 &&
                  offsetof(LWMTUtilFuncs, groupWait) == 264 &&
                  offsetof(LWMTUtilFuncs, rwlockCreate) == 272 &&
                  offsetof(LWMTUtilFuncs, rwlockWriteToReadLock) == 328,
              "LWMTUtilFuncs layout");
#endif

#endif
