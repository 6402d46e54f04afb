// The process-wide table of host services, filled by the activations and
// read by every other part of the module.
#ifndef MORVANE_MODULE_SERVICES_H
#define MORVANE_MODULE_SERVICES_H

#include "host/lwhost.h"

// Converts a zero-terminated text into a buffer of length bytes, terminator
// included, and returns the buffer.
typedef char *TextConvertFunc(char *destination, const char *source, int length);

struct HostServices {
    NodeFuncs *nodeFuncs;
    NodeInputFuncs *nodeInputFuncs;
    NodeOutputFuncs *nodeOutputFuncs;
    NodeUtilityFuncs *nodeUtilityFuncs;
    LWXPanelFuncs *xpanelFuncs;
    LWInstUpdate *instUpdate;
    GlobalFunc *global;
    LWImageList *imageList;
    TextConvertFunc *nameConvert;
    TextConvertFunc *pathConvert;
};

// Empty when the module is loaded; entries are written only by activations.
extern HostServices hostServices;

// The host's 12-bit build number, bits 4 to 15 of "Product Info".
unsigned hostBuild(GlobalFunc *global);

// Build-dependent service names.
const char *nodeInputFuncsName(unsigned build);
const char *nodeOutputFuncsName(unsigned build);
const char *imageListName(unsigned build);

// Each asks only for the entries still empty, in a fixed order, and stops at
// the first missing service. Nothing acquired is ever released.
int acquireNodeServices(HostServices &table, GlobalFunc *global); // 0 or AFUNC_BADGLOBAL
bool acquirePanelServices(HostServices &table, GlobalFunc *global);
LWImageList *acquireImageList(GlobalFunc *global, unsigned build);

#endif
