// What fit, export and the workbench share of the colour-band node's
// gradient: its settings as --set takes them, and the picked node's panel
// values as the gradient library takes them.
#ifndef MORVANE_TOOLS_GRADIENTCOMMANDS_H
#define MORVANE_TOOLS_GRADIENTCOMMANDS_H

#include "common/failure.h"
#include "tools/gradient/fit.h"
#include "tools/morvane-host/session.h"

#include <string>
#include <utility>
#include <vector>

namespace tool {

namespace gradientcli {

// The settings as --set takes them: {"key0", "0.35"}, {"curve0", "linear"};
// numbers in the single precision that a scene keeps, shortest form.
std::vector<std::pair<std::string, std::string>> settingPairs(const gradient::NodeSettings &s);
// A failure when the picked node is no colour-band node.
common::Failure colorBandPicked(Session &session);
// The picked node's panel values; a failure for a node that is no
// colour-band node or has a connected setting.
common::Failure nodeSettingsOf(Session &session, gradient::NodeSettings &s);
// The same of any node of the session.
common::Failure nodeSettingsOf(const NodeRun &run, gradient::NodeSettings &s);

} // namespace gradientcli

} // namespace tool

#endif
