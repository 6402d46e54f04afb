// `morvane-host fit` and `morvane-host export`: gradients from elsewhere
// fitted into the colour-band node, and the node's gradient taken out.
// Each runs a whole command line of its own (argv[0] is the command's name)
// and returns the tool's exit code.
#ifndef MORVANE_TOOLS_GRADIENTCOMMANDS_H
#define MORVANE_TOOLS_GRADIENTCOMMANDS_H

#include "report.h"
#include "session.h"

#include "hostsim/failure.h"
#include "tools/gradient/fit.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace tool {

// Each takes -q and -v itself too, into verbosity, which the tool's own
// flags have set before.
using CommandEntry = int (*)(int argc, char **argv, const std::string &defaultModule,
                             Verbosity &verbosity);

int fitCommand(int argc, char **argv, const std::string &defaultModule, Verbosity &verbosity);
int exportCommand(int argc, char **argv, const std::string &defaultModule, Verbosity &verbosity);

// Shared by both commands.
namespace gradientcli {

const int failed = 1, misused = 2;
// "morvane-host: message" on stderr, one line.
int fail(const std::string &message, int status = failed);
// --module on the command's own command line.
void addModuleOption(CLI::App &app, std::string &module);
// Adds -q and -v and reads the command line: nothing to go on with, or the
// exit code when help was printed or the line is wrong.
std::optional<int> parseCommandLine(CLI::App &app, int argc, char **argv, Verbosity &verbosity);
// The command's status, failed if the module called a trapped host member.
int checkedStatus(int status);
// The settings as --set takes them: {"key0", "0.35"}, {"curve0", "linear"};
// numbers in the single precision that a scene keeps, shortest form.
std::vector<std::pair<std::string, std::string>> settingPairs(const gradient::NodeSettings &s);
// A failure when the picked node is no colour-band node.
hostsim::Failure colorBandPicked(Session &session);
// The picked node's panel values; a failure for a node that is no
// colour-band node or has a connected setting.
hostsim::Failure nodeSettingsOf(Session &session, gradient::NodeSettings &s);

} // namespace gradientcli

} // namespace tool

#endif
