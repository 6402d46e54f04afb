// NodeUtilityFuncs as the stand-in host serves it: blending, the node's
// automatic size, the texture projections, and the UV maps that a test sets.
#ifndef MORVANE_HOSTSIM_NODEUTILITY_H
#define MORVANE_HOSTSIM_NODEUTILITY_H

#include "module/host/lwhost.h"

#include <functional>
#include <string>
#include <utility>

namespace hostsim {

// Fills every slot of table with the stand-in's functions, counted.
void serveUtilityFuncs(NodeUtilityFuncs &table);

// A UV map of the surface being shaded: u and v at a sample. The stand-in's
// surfaces have none unless a test sets one; UVMapping finds maps by name.
using UVMapFunction = std::function<std::pair<double, double>(const LWNodalAccess &)>;
void setUVMap(const std::string &name, UVMapFunction map);
void clearUVMaps();

} // namespace hostsim

#endif
