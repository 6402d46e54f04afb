// The module's four servers: a node handler and a panel interface for each
// node, and the trivial callbacks both nodes share.
#ifndef MORVANE_MODULE_ACTIVATION_H
#define MORVANE_MODULE_ACTIVATION_H

#include "module/host/lwhost.h"

// Handler activations accept every version; local is an LWNodeHandler.
int colorBandHandlerActivate(int version, GlobalFunc *global, void *local, void *serverData);
int imageBandHandlerActivate(int version, GlobalFunc *global, void *local, void *serverData);

// Interface activations want version 4 or later; local is an LWInterface.
// The instance's panel is made on first use and kept in the instance.
int colorBandInterfaceActivate(int version, GlobalFunc *global, void *local, void *serverData);
int imageBandInterfaceActivate(int version, GlobalFunc *global, void *local, void *serverData);

// Shared by both nodes.
const char *sharedDescln(LWInstance inst);
const LWItemID *sharedUseItems(LWInstance inst);
void sharedChangeID(LWInstance inst, const LWItemID *ids);
LWError sharedInit(LWInstance inst, int mode);
void sharedCleanup(LWInstance inst);
LWError sharedNewTime(LWInstance inst, LWFrame frame, LWTime time);

#endif
