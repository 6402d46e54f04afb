// The host side of one check: the stand-in host with everything it offers,
// the module file opened through it, and the node servers the descriptor
// lists, each with what its panel and its create tell about it.
#ifndef MORVANE_VALIDATE_HARNESS_H
#define MORVANE_VALIDATE_HARNESS_H

#include "common/failure.h"
#include "hostsim/drivers/loader.h"
#include "hostsim/drivers/noderun.h"
#include "hostsim/scene/scenestate.h"
#include "hostsim/services/host.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace validate {

using Color = std::array<double, 3>;
using hostsim::TypedValue;
// What each output of a node gives for one sample, in the node's order.
using Outputs = std::vector<TypedValue>;

// The strictness levels: a check's trials are counted at the base level.
const int lowestStrictness = 1, baseStrictness = 5, highestStrictness = 10;

// The server list and a server's tag list are read no further than this.
using hostsim::serverListLimit;
// Nor a panel's data description and controls.
const size_t panelTableLimit = 1024;

// How one check runs: from the command line.
struct RunOptions {
    std::string modulePath;
    int strictness = baseStrictness;
    uint64_t seed = 1;
    double timeLimit = 0; // seconds per check; 0 takes the default
    // The host release played (--host); empty takes the one the module
    // file's names fit.
    std::string host;
    // Our own conventions fail rather than warn: for our module, or
    // --conventions.
    bool conventions = false;
    // The share of a check's trials that this process runs, of shares.
    unsigned share = 0, shares = 1;
    // Only this trial of each node (--trial), or every trial when negative.
    long trial = -1;
    // Every check and part in the validator's own process (--in-process),
    // for a debugger.
    bool inProcess = false;
};

// Scales a count by the strictness: the base level gives base, each level
// above doubles it, each level below roughly halves it; never below 1.
size_t scaled(const RunOptions &options, size_t base);
// The threads a threaded check uses: all cores from the base level, else 2.
unsigned threadCount(const RunOptions &options);

// One panel value, as the data description, controls and hints give it.
struct Setting {
    uint32_t vid;
    std::string label; // the control's, else the id
    std::string datatype;
    std::string control; // control class, "" when no control shows it
    hostsim::ValueKind kind;
    double min = 0, max = 1; // Number and Integer
    bool popup = false;      // items asked of the popup functions
    int choices = 0;         // choice-list entries, 0 when none
};

struct InputInfo {
    std::string name;
    int type;
};

// A value given to one setting, by kind.
struct SettingValue {
    double number = 0;
    Color color{};
    int32_t integer = 0;
};

class Harness;

// An instance that destroys itself, and its panel with it, when it goes.
using hostsim::Instance;

// A node type activated through its handler server, with what its panel and
// its create tell about it.
class NodeType : public hostsim::NodeType {
public:
    NodeType(Harness &harness, const hostsim::NodeServer &server);

    // The handler activation with every service offered, in the validator's
    // words.
    common::Failure activateOffered();

    // What the node's panel and create tell, learned once from an instance.
    common::Failure learn();
    const std::vector<Setting> &settings() const { return settings_; }
    const std::vector<InputInfo> &inputs() const { return inputs_; }
    // Whether connecting the input hides no panel value: it carries the
    // sample, as a main input does, rather than standing in for a setting.
    bool carries(const std::string &input) const;

    // Random settings drawn from the settings' ranges, as single-precision
    // values (what the scene states carry), each set through the panel.
    // Settings the panel refuses are left as they were.
    void randomize(Instance &instance, std::mt19937_64 &random);
    SettingValue randomValue(const Setting &setting, Instance &instance,
                             std::mt19937_64 &random) const;
    int set(Instance &instance, const Setting &setting, const SettingValue &value);

    // Saves the instance's state in a framing.
    std::vector<unsigned char> save(Instance &instance, hostsim::SceneForm form);
    void load(Instance &instance, hostsim::SceneForm form, const std::vector<unsigned char> &data);

private:
    bool learned_ = false;
    std::vector<Setting> settings_;
    std::vector<InputInfo> inputs_;
    std::vector<std::string> carriers_;
};

// What connected inputs deliver: numbers in and a little outside 0..1; also
// finite numbers far outside it; also NaN and the infinities.
enum class InputValues { Ordinary, Finite, Wild };
double randomInputValue(std::mt19937_64 &random, InputValues kind);

// A sample at a random spot; sx picks which of an input's values it sees.
LWNodalAccess randomSample(std::mt19937_64 &random, int thread = 0);

// Connects inputs to values chosen per sample (by the sample's sx) and
// disconnects the others: each input that carries the sample (hides no
// setting) with probability 7/8, each other input with probability 1/2.
void connectRandomInputs(Harness &harness, Instance &instance, const NodeType &node,
                         std::mt19937_64 &random, InputValues kind);
void disconnectAll(Harness &harness, Instance &instance);

// Every output of the instance for the sample, each read as its type holds
// it; a node without outputs is still evaluated once.
Outputs evaluateAll(Instance &instance, const LWNodalAccess &access);
// A value within its type's range: a colour in 0..1, a scalar, vector,
// function or material finite, any integer.
bool validValue(const TypedValue &value);
// The first output outside its type's range, named with its value ("the
// output Color (nan, 0, 0)"); empty when each is valid.
std::string invalidOutput(const Instance &instance, const Outputs &outputs);
// Each output named with its value: "Color (0, 0, 0), Alpha 0".
std::string formatOutputs(const Instance &instance, const Outputs &outputs);
std::string formatValue(const TypedValue &value);
std::string formatColor(const Color &color);
std::string formatNumber(double value);
bool sameBits(const Color &a, const Color &b);
// The bytes of the type alike.
bool sameBits(const TypedValue &a, const TypedValue &b);
bool sameBits(const Outputs &a, const Outputs &b);

// What a check is doing, for the report of a crash: the node and trial
// that run, the settings randomize gave, the inputs connectRandomInputs
// connected and the sample they were last asked for on the crashing thread.
// Read by the crash handlers, which may not allocate.
void noteTrial(const std::string &node, size_t trial, uint64_t seed);
void noteNoTrial();
// "NODE\tDETAILS\t (seed S, trial T)" into buffer, ended; gives its length,
// 0 when no trial runs. Safe in a signal handler.
size_t writeNote(char *buffer, size_t size);

class Harness {
public:
    explicit Harness(const RunOptions &options);
    ~Harness();

    const RunOptions &options() const { return options_; }
    hostsim::Host &host() { return host_; }
    const hostsim::HostRelease &release() { return host_.registry().release(); }
    hostsim::ModuleFile &module() { return module_; }

    // Opens the module, unless the host refuses it.
    common::Failure open();
    const std::vector<hostsim::NodeServer> &servers() const { return servers_; }

    // Activates every node type, unless one fails.
    common::Failure activateAll();
    std::vector<std::unique_ptr<NodeType>> &nodes() { return nodes_; }

    // Keeps the host's logs from growing over long runs.
    void clearLogs();

    // Hint tables the panel service refused: they did not end.
    const std::vector<std::string> &unendedHints() const { return unendedHints_; }
    // The tags of every hint table handed to the panel service.
    void noteUnendedHints(const std::string &what) { unendedHints_.push_back(what); }

private:
    RunOptions options_;
    hostsim::Host host_;
    hostsim::ModuleFile module_;
    std::vector<hostsim::NodeServer> servers_;
    std::vector<std::unique_ptr<NodeType>> nodes_;
    LWXPanelFuncs panelFuncs_{};
    std::vector<std::string> unendedHints_;
};

} // namespace validate

#endif
