// What the commands print: lines for people, or one JSON document for
// scripts with exact values (shortest round-trip doubles).
#ifndef MORVANE_TOOLS_REPORT_H
#define MORVANE_TOOLS_REPORT_H

#include "tools/gradient/fit.h"
#include "tools/morvane-host/session.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tool {

// -q and -v, which every command takes, before its name or after it.
struct Verbosity {
    bool quiet = false;   // no warnings, and no progress on a terminal
    bool verbose = false; // the time each step took
};
// "morvane-host: warning: MESSAGE" on stderr, unless quiet.
void printWarning(const Verbosity &verbosity, const std::string &message);
// "morvane-host: 0.012 s STEP" on stderr, when verbose: the time from
// since to until.
void printStepTime(const Verbosity &verbosity, const char *step,
                   std::chrono::steady_clock::time_point since,
                   std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now());

// One evaluated sample: the input value (none for --no-input) and the
// output's value as its type holds it.
struct EvalResult {
    std::optional<double> input;
    hostsim::TypedValue value;
};

std::string infoText(Session &session, const std::string &modulePath, bool json);
std::string settingsText(Session &session, bool json);
// Every node of the session when all is set, else the picked one.
std::string showText(Session &session, bool all, bool json);
// A colour output's values as "r g b" lines, and "color" in JSON, as for our
// nodes; another type's under its own name ("scalar", "vector", "integer",
// "function", "material"), a line each. JSON names the output when it is
// not a colour.
std::string evalText(Session &session, const std::vector<EvalResult> &results, bool json);

// The panel card: the node's controls from top to bottom as its panel shows
// them, each with the label the panel's table gives it ("-" for none), what
// it sets, and its value as a person types it into the host's panel: Ext in
// %, colours 0 to 255 in the colour control's three fields, curves by name.
// A colour-band node's values are rounded as far as its colours stay within
// cardDeltaE of the exact values (through the gradient library's band rule,
// at cardSamples values of Input; linear: its colours are linear light).
constexpr double cardDeltaE = 0.5;
constexpr int cardSamples = 256;
struct PanelCard {
    std::string text;
    bool colorBand = false;             // and then:
    gradient::NodeSettings settings{};  // the values as the card gives them
    gradient::ErrorSummary fromExact{}; // ΔE of those from the exact values
};
PanelCard panelCard(const NodeRun &run, unsigned build, bool linear);
// "[Morvane#1] the panel from top to bottom; ...", the line above a card.
std::string cardTitle(const NodeRun &run);
// The cards of every node of the session when all is set, else the picked
// one's, each with the line of its ΔE from the exact values.
std::string cardText(Session &session, bool all);

// An image name as the panel shows it, in the terminal's encoding (UTF-8).
std::string terminalText(const std::string &panelText, unsigned build);

} // namespace tool

#endif
