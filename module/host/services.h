// The process-wide table of host services, filled by the activations and
// read by every other part of the module.
#ifndef MORVANE_MODULE_SERVICES_H
#define MORVANE_MODULE_SERVICES_H

#include "lwhost.h"

// Converts a zero-terminated text into a buffer of length bytes, terminator
// included, and returns the buffer.
typedef char *TextConvertFunc(char *destination, const char *source, int length);

// Who writes what. Only the activations write the table, on the host's main
// thread, one call at a time; everything else reads it. Evaluate reads the
// node tables and the image list on many render threads at once, while no
// activation runs.
struct HostServices {
    NodeFuncs *nodeFuncs;               // either handler activation, once; read by create
    NodeInputFuncs *nodeInputFuncs;     // as nodeFuncs; read by create, evaluate, panel get
    NodeOutputFuncs *nodeOutputFuncs;   // as nodeFuncs; read by create, evaluate
    NodeUtilityFuncs *nodeUtilityFuncs; // as nodeFuncs; held, never called
    LWXPanelFuncs *xpanelFuncs;         // either interface activation, once; read by panel code
    LWInstUpdate *instUpdate;           // as xpanelFuncs; read by change notify
    GlobalFunc *global;                 // rewritten by every image-ramp handler activation,
                                        // even one that fails; read by the image choice
    LWImageList *imageList;             // image-ramp handler activation, once; read by
                                        // evaluate, the image choice, load and save
    TextConvertFunc *nameConvert;       // rewritten by every image-ramp handler activation
                                        // that gets the node services, for the host's build;
                                        // read by the image popup
    TextConvertFunc *pathConvert;       // as nameConvert; read by the file request
};

// Empty when the module is loaded; entries are written only by activations.
// "Once" above: an entry is asked for only while it is still empty.
extern HostServices hostServices;

// The host's 12-bit build number, bits 4 to 15 of "Product Info".
unsigned hostBuild(GlobalFunc *global);

// Build-dependent service names.
const char *nodeInputFuncsName(unsigned build);
const char *nodeOutputFuncsName(unsigned build);
const char *imageListName(unsigned build);

// Each asks only for the entries still empty, in a fixed order, and stops at
// the first missing service. Nothing acquired is ever released.
bool acquireNodeServices(HostServices &table, GlobalFunc *global);
bool acquirePanelServices(HostServices &table, GlobalFunc *global);
LWImageList *acquireImageList(GlobalFunc *global, unsigned build);

#endif
