/*
 * Holds the constant tables through which the host finds the module's two nodes. The descriptor
 * leads to the server list, where each record before the end entry ties a class and server name to
 * an activation function. A node's handler and interface records share one server name, and only
 * the handler records carry tags. The server and tag lists end with a null entry, so new entries
 * go before it.
 */
#include "module/descriptor.h"

#include "module/activation.h"

#include <stdint.h>

const ServerTagInfo colorBandTags[4] = {
    {"Morvane", SRVTAG_USERNAME},
    {"KvTool/Shader/Tool", SRVTAG_NODEGROUP},
    {"All", SRVTAG_ALL},
    {nullptr, 0},
};

const ServerTagInfo imageBandTags[4] = {
    {"Morvane2", SRVTAG_USERNAME},
    {"KvTool/Shader/Tool", SRVTAG_NODEGROUP},
    {"All", SRVTAG_ALL},
    {nullptr, 0},
};

// The host's records take non-const pointers but only read through them.
const ServerRecord serverList[SERVER_COUNT + 1] = {
    {"NodeHandler", "KvM_MORV", colorBandHandlerActivate,
     const_cast<ServerTagInfo *>(colorBandTags)},
    {"NodeHandler", "KvM_MOR2", imageBandHandlerActivate,
     const_cast<ServerTagInfo *>(imageBandTags)},
    {"NodeInterface", "KvM_MORV", colorBandInterfaceActivate, nullptr},
    {"NodeInterface", "KvM_MOR2", imageBandInterfaceActivate, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// Any non-null value will do; nothing reads it back.
void *moduleStartup(void) {
    return reinterpret_cast<void *>(uintptr_t(4));
}

void moduleShutdown(void *) {}

// C linkage keeps the symbol's name undecorated, so the host can look it up as written.
extern "C" const ModuleDescriptor _mod_descrip = {
    MOD_SYSSYNC,                            // sysSync
    MOD_SYSVER,                             // sysVersion
    MOD_MACHINE,                            // sysMachine
    moduleStartup,                          // startup
    moduleShutdown,                         // shutdown
    const_cast<ServerRecord *>(serverList), // serverDefs
};
