// What the host reads first: the module descriptor, its server list and
// the servers' tags.
#ifndef MORVANE_MODULE_DESCRIPTOR_H
#define MORVANE_MODULE_DESCRIPTOR_H

#include "module/host/lwhost.h"

#if defined(_WIN32)
#define MORVANE_EXPORT __declspec(dllexport)
#else
#define MORVANE_EXPORT __attribute__((visibility("default")))
#endif

// The module file's one exported symbol.
extern "C" MORVANE_EXPORT const ModuleDescriptor _mod_descrip;

enum { SERVER_COUNT = 4 };

// Four servers, then an all-null entry.
extern const ServerRecord serverList[SERVER_COUNT + 1];
// Name, menu group and "All", then (null, 0).
extern const ServerTagInfo colorBandTags[4];
extern const ServerTagInfo imageBandTags[4];

// Keep no state: the host's plug-in loader calls them once each.
void *moduleStartup(void);
void moduleShutdown(void *serverData);

#endif
