/* "Info Messages 3" (2015): the lines a plug-in shows the user, and its
 * questions. "Info Messages 2" has the first seven members, the original
 * "Info Messages" the first three. The second line may be null. Also the
 * "System ID" word. */
#ifndef MORVANE_HOST_LWMESSAGE_H
#define MORVANE_HOST_LWMESSAGE_H

#include "module/host/lwtypes.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct st_LWMessageFuncs {
    void (*info)(const char *line1, const char *line2);
    void (*error)(const char *line1, const char *line2);
    void (*warning)(const char *line1, const char *line2);
    int (*okCancel)(const char *title, const char *line1, const char *line2); /* 1 OK, 0 cancel */
    int (*yesNo)(const char *title, const char *line1, const char *line2);    /* 1 yes, 0 no */
    /* 2 yes, 1 no, 0 cancel */
    int (*yesNoCan)(const char *title, const char *line1, const char *line2);
    /* 3 yes to all, 2 yes, 1 no, 0 cancel */
    int (*yesNoAll)(const char *title, const char *line1, const char *line2);
    const char *(*askName)(const char *title, const char *label, const char *initial);
} LWMessageFuncs;

/* "System ID": a number returned as the pointer-sized result, the context
 * in bits 28 to 31 and the licence serial number (or a render node's
 * number) below. */
#define LWSYS_TYPEBITS 0xF0000000u
#define LWSYS_SERIALBITS 0x0FFFFFFFu
#define LWSYS_LAYOUT 0x00000000u
#define LWSYS_MODELER 0x10000000u
#define LWSYS_SCREAMERNET 0x20000000u
#define LWSYS_OTHER 0x80000000u

#ifdef __cplusplus
}

static_assert(sizeof(LWMessageFuncs) == 64 && offsetof(LWMessageFuncs, okCancel) == 24 &&
                  offsetof(LWMessageFuncs, yesNoAll) == 48 &&
                  offsetof(LWMessageFuncs, askName) == 56,
              "LWMessageFuncs layout");
#endif

#endif
