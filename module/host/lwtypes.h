/* Basic host types shared by every host record: identifiers, errors, the
 * global function and the module descriptor with its server records. */
#ifndef MORVANE_HOST_LWTYPES_H
#define MORVANE_HOST_LWTYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A four-character code, first character in the most significant byte. */
typedef uint32_t LWID;
#define LWID_(a, b, c, d)                                                                          \
    (((LWID)(unsigned char)(a) << 24) | ((LWID)(unsigned char)(b) << 16) |                         \
     ((LWID)(unsigned char)(c) << 8) | (LWID)(unsigned char)(d))

/* Null means success; otherwise a static text the host shows. */
typedef const char *LWError;

/* A host table slot whose argument list the module neither knows nor calls.
 * Declared so that every later member keeps its place. */
typedef void (*LWHostSlot)(void);

typedef double LWDVector[3];

typedef void *LWInstance;
typedef void *LWItemID;
typedef int LWFrame;
typedef double LWTime;
/* A group of animation channels: a node's, an item's, or one made for a
 * plug-in's envelopes. */
typedef struct st_LWChanGroup *LWChanGroupID;
typedef struct st_LWTexture *LWTextureID;
typedef double LWDVector[3];

/* Service lookup by name. Use mode 0 asks for a service that need not be released. */
typedef void *GlobalFunc(const char *serviceName, int useMode);
#define GFUSE_TRANSIENT 0

typedef int ActivateFunc(int version, GlobalFunc *global, void *local, void *serverData);

/* Activation result codes. */
#define AFUNC_OK 0
#define AFUNC_BADVERSION 1
#define AFUNC_BADGLOBAL 2

typedef struct st_ServerTagInfo {
    const char *string;
    uint32_t tag;
} ServerTagInfo;

/* Tag codes of a server's tag list; the low 16 bits are always 0. */
#define SRVTAG_USERNAME 0u
#define SRVTAG_NODEGROUP 0x70000u
#define SRVTAG_ALL 0x80000u

typedef struct st_ServerRecord {
    const char *className;
    const char *name;
    ActivateFunc *activate;
    ServerTagInfo *tagInfo;
} ServerRecord;

typedef struct st_ModuleDescriptor {
    uint32_t sysSync;
    uint32_t sysVersion;
    uint32_t sysMachine;
    void *(*startup)(void);
    void (*shutdown)(void *serverData);
    ServerRecord *serverDefs;
} ModuleDescriptor;

#define MOD_SYSSYNC 0x04121994u
#define MOD_SYSVER 3u
#define MOD_MACHINE 0x300u
/* The machine codes of modules built for Unix (X) and for Linux. */
#define MOD_MACHINE_XGL 0x200u
#define MOD_MACHINE_LINUX 0x500u

#ifdef __cplusplus
}
#endif

#endif
