// The native module file has no version resource; this text, which the host
// tool looks for, gives its version instead. The Windows file carries its
// version in version.rc.
#ifndef _WIN32
#include "morvane_version.h"

__attribute__((used)) static const char morvaneVersionMark[] =
    "KV_Morvane_Node version " MORVANE_VERSION;
#endif
