// The host builds after which the host wants text in another code page.
// Shared with the tools (tools/morvane-host), which show the node's text as a
// host of a given build does; keep it free of the module's other headers.
#ifndef MORVANE_IMAGERAMP_HOSTBUILDS_H
#define MORVANE_IMAGERAMP_HOSTBUILDS_H

// Up to this build the host loads a path as the file requester gave it;
// later builds want it converted from the ANSI code page to UTF-8.
constexpr unsigned lastBuildWithRequesterPaths = 1554;

// Up to this build the panel shows an image name in the host's own form;
// later builds want it converted from UTF-8 to the ANSI code page.
constexpr unsigned lastBuildWithHostNames = 1555;

#endif
