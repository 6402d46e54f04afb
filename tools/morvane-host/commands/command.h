// A command of morvane-host: one row of the tool's table, in a file of its
// own, with what the commands share: the options the command line gives,
// the builders every command makes its options with, and how a command
// prints, fails and sets up its session.
#ifndef MORVANE_TOOLS_COMMANDS_COMMAND_H
#define MORVANE_TOOLS_COMMANDS_COMMAND_H

#include "tools/morvane-host/report.h"
#include "tools/morvane-host/session.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool::cli {

// A current build, above every build that changes a service name.
constexpr unsigned defaultBuild = 3000;
// Exit codes: a command that failed, and a command line that is wrong.
constexpr int failed = 1, misused = 2;
extern const char *const exitCodes;

// What the command line gives, typed as far as the options allow, for
// every command. Integers are decimal only (CLI11 would also read 0x10), and
// so are read by decimal() below.
struct Options {
    std::string module;
    std::string node; // empty: the command's own choice
    std::string scene;
    std::vector<std::string> images, sets, connects, addNodes;
    unsigned build = defaultBuild;
    std::string host; // a host release; empty: the one the module's names fit
    bool json = false;
    bool noInput = false;
    // The input eval and render drive and the output they read; empty: the
    // session's default.
    std::string input, output;
    bool force = false;
    std::vector<std::string> ts; // strictly as tool::parseNumber reads them
    std::string out;
    std::string size = "256x64";
    std::string pattern = "ramp";
    int threads = 0; // 0: one per core
    hostsim::SceneForm format = hostsim::SceneForm::Text;
    std::string helpTopic;
    int port = 8642;
    size_t maxUpload = size_t(32) << 20;
    bool restore = false, fresh = false; // serve's kept session
    uint64_t maxPixels = hostsim::defaultMaxPixels;
    // fit and export.
    std::string source, rowImage, row, picture, as, name = "Morvane";
    std::string samples = "256"; // read as fit reads it, with its own message
    bool linear = false;
    bool card = false; // fit and show: the panel card
};

// What every command is run with.
struct Run {
    CLI::App &app;
    const Options &o;
    std::string modulePath;
    const char *argv0;
};

// A row of the tool's table: the help and the dispatch both read it.
struct Command {
    const char *name;
    const char *help;
    void (*addOptions)(CLI::App &cmd, Options &o);
    int (*run)(const Run &r);
};

extern const Command infoCommand, settingsCommand, evalCommand, showCommand, renderCommand,
    saveCommand, serveCommand, fitCommand, exportCommand, helpCommand, completionCommand,
    manPageCommand;
// The table's row of that name, or null.
const Command *findCommand(const std::string &name);

// -q and -v: warnings and progress silenced, or the time each step took.
extern Verbosity verbosity;
using Clock = std::chrono::steady_clock;

// "morvane-host: message" on stderr, one line.
void printError(const std::string &message);
int failWith(const std::string &message);
// Everything the commands print goes through here, so that a failed write
// is known at exit, whatever its errno by then.
void emit(const std::string &text);
// A command whose output did not reach standard output (a full disk, a
// closed pipe) failed, however it ended.
int checkedOutput(int status);
// A module that calls into host slots it must not gave results that cannot
// be trusted, whatever the command made of them.
int untrusted(const std::string &trapSummary, int status);
void printTiming(const char *step, Clock::time_point since, Clock::time_point until = Clock::now());
void printWarnings(const Session &session);
// The file beside the tool's own executable.
std::string besideTool(const char *argv0, const char *file);

// The builders of the options: each command that takes one makes it here,
// the help text given where the commands word it differently.
// An integer option's check: a decimal integer from low to high; otherwise
// the message ("--build: needs ...") says what it needs.
CLI::Validator decimal(long long low, long long high, std::string needs);
void addModuleOption(CLI::App &cmd, Options &o);
void addJsonFlag(CLI::App &cmd, Options &o,
                 const char *help = "print one JSON document, with exact values");
void addNodeOption(CLI::App &cmd, Options &o, const char *help);
void addSceneOption(CLI::App &cmd, Options &o, const char *help);
void addSetOption(CLI::App &cmd, Options &o, const char *help);
void addMaxPixelsOption(CLI::App &cmd, Options &o);
CLI::Option *addOutOption(CLI::App &cmd, Options &o, const char *help);
void addForceFlag(CLI::App &cmd, Options &o);
void addCardFlag(CLI::App &cmd, Options &o);
// What eval, show, render, save and serve take to make their session.
void addNodeOptions(CLI::App &cmd, Options &o);
// --input and --output, which eval and render take.
void addInputOutputOptions(CLI::App &cmd, Options &o);

// One --image given for a new node that takes one, and no --set of it:
// that image is chosen, as the workbench chooses it.
common::Failure chooseLoneImage(Session &session, const Options &o);
// The session the command line asks for, or none after printing why: the
// --set and --connect pairs must be NAME=VALUE.
std::optional<SessionRequest> sessionRequest(const Options &o);
// The session with the module open and the command line's request set up;
// false after printing why, with the exit code in status.
bool setUp(Session &session, const Run &r, int &status);
// An image-ramp node with no image gives black, which is no fault of the
// values asked for; a missing image file has been warned about already.
void hintNoImage(Session &session);
// Whether --connect names the input that eval and render drive (--input,
// else "Input").
bool connectsInput(const Options &o);
// Binary data is not written to a terminal unless forced, as gzip does.
bool binaryOutputAllowed(const Options &o, const char *what);

// What a command writes, for the one rule every output follows.
enum class FileKind { Scene, Picture, Program, Gradient };
struct OutputKind {
    const char *what;               // "a scene", "a PNG picture"
    FileKind kind;                  // what its bytes are
    std::vector<std::string> names; // its extensions, in lower case
};
extern const OutputKind sceneOutput;
// A picture of one of the types render writes, or of one of those given.
OutputKind pictureOutput(std::vector<std::string> names = {});
// One of export's forms: ggr, css, png or csv.
OutputKind exportOutput(const std::string &form);
// The rule: nothing is written under a name for another kind of file, nor
// over a file whose bytes are of another kind, nor over a scene that --scene
// does not name, unless --force. False after printing why, with the path and
// what lets it be written. Standard output is always allowed here.
bool outputAllowed(const Options &o, const std::string &path, const OutputKind &output);

} // namespace tool::cli

#endif
