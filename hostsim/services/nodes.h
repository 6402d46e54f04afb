// The host's node services: nodes with their inputs and output, inputs that
// a test connects to constants or to functions of the sample, and a log of
// every node call in order.
#ifndef MORVANE_HOSTSIM_NODES_H
#define MORVANE_HOSTSIM_NODES_H

#include "hostsim/services/envelopes.h"
#include "module/host/lwhost.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hostsim {

using Color = std::array<double, 3>;
// An upstream network: the value an input delivers for a sample, which the
// input's evaluate writes as its own type holds it (inputValue).
using InputFunction = std::function<Color(const LWNodalAccess &)>;

// The doubles of the material record: four colours, then the transparency.
constexpr size_t materialDoubles = 13;

// A value as its connection type holds it: a colour or vector in three
// doubles, a scalar or function in one, the material record in thirteen, an
// integer in four bytes.
struct TypedValue {
    int type = 0;
    int sets = 0; // the setValue calls that gave it
    std::array<double, materialDoubles> number{};
    int32_t integer = 0;

    // The doubles of the type; 0 for an integer or a type the host does not
    // publish.
    size_t doubles() const { return valueDoubles(type); }
    Color color() const { return {number[0], number[1], number[2]}; }
    static size_t valueDoubles(int type);
};
// The bytes a value of the connection type takes; 0 for a type the host
// does not publish.
size_t valueBytes(int type);
// What an input of the type receives from a connected network that gives
// c: an integer the nearest one to c[0] (NaN as 0; the host publishes no
// conversion), a material c in each colour and c[0] as its transparency.
TypedValue inputValue(int type, const Color &c);

class NodeServices;

// A sample as the host fills it, for the spot at object and world position
// (x, y, 0) on a plane facing +z, seen from one unit above: positions,
// normals, the ray, the spot's size and the thread index. The host's
// functions in it are traps.
LWNodalAccess sampleAt(double x, double y, double spotSize = 0.001, int thread = 0);
// Moves a sample that sampleAt made to the spot at (x, y, 0): what depends
// on the position, and nothing else.
void placeSample(LWNodalAccess &access, double x, double y);

struct Input {
    NodeServices *services = nullptr;
    struct Node *node = nullptr;
    int type = 0;
    std::string name;
    NodeInputEvent *event = nullptr;
    bool connected = false;
    InputFunction source;
};

struct Output {
    NodeServices *services = nullptr;
    int type = 0;
    std::string name;
};

struct Node {
    NodeServices *services = nullptr;
    LWInstance instance = nullptr; // what the handler's create returned
    std::string name;              // "Morvane (1)": the user name and a count
    std::string serverName;        // "KvM_MORV"
    std::string userName;          // the server's user name, else its name
    ChannelGroup channels;         // NodeFuncs.chanGrp: named as the node, and an envelope
                                   // group, so that envelopes can be made in it
    std::array<int, 3> color{};
    int previewType = 0;
    int previewUpdates = 0;        // calls of UpdateNodePreview
    NodeMenuFuncs *menu = nullptr; // what SetNodeMenuFuncs handed over
    std::vector<std::unique_ptr<Input>> inputs;
    std::vector<std::unique_ptr<Output>> outputs;

    NodeID id() { return reinterpret_cast<NodeID>(this); }
    Input *input(const std::string &name) const;
};

class NodeServices {
public:
    NodeServices();
    NodeServices(const NodeServices &) = delete;
    NodeServices &operator=(const NodeServices &) = delete;

    NodeFuncs *nodeFuncs() { return &nodeFuncs_; }
    NodeInputFuncs *inputFuncs() { return &inputFuncs_; }
    NodeOutputFuncs *outputFuncs() { return &outputFuncs_; }
    NodeUtilityFuncs *utilityFuncs() { return &utilityFuncs_; }

    // The bounding box that NodeUtilityFuncs.NodeAutosize fits, as low x,
    // high x, low y, high y, low z, high z: the object the nodes shade. A
    // unit cube about the origin unless a test sets another.
    using Bounds = std::array<double, 6>;
    void setBounds(const Bounds &bounds) { bounds_ = bounds; }
    const Bounds &bounds() const { return bounds_; }

    // A node with no instance yet; the handler's create receives node->id().
    // It is named after the user name (else the server name, else "Node")
    // and how many nodes of that name were added before it, from 1.
    Node &addNode(const std::string &serverName = "", const std::string &userName = "");
    // Adds a node and gives it the instance that create returns.
    Node &createNode(LWInstance (*create)(void *, void *, LWError *), LWError *err = nullptr);
    static Node &nodeOf(NodeID id) { return *reinterpret_cast<Node *>(id); }

    // Each connect and disconnect fires the input's event on the instance.
    void connect(Node &node, const std::string &input, double value);
    void connect(Node &node, const std::string &input, Color value);
    void connect(Node &node, const std::string &input, InputFunction source);
    void disconnect(Node &node, const std::string &input);

    // Runs evaluate of the first output for one sample and returns the
    // colour it handed to setValue. The sample's host functions are traps,
    // whatever access holds there.
    Color evaluate(Node &node,
                   void (*evaluate)(LWInstance, LWNodalAccess *, NodeOutputID, NodeValue),
                   const LWNodalAccess &access = sampleAt(0.0, 0.0));

    // The same with the caller's record itself, its host functions armed as
    // traps, for a record that must sit where the caller put it.
    Color evaluateIn(Node &node,
                     void (*evaluate)(LWInstance, LWNodalAccess *, NodeOutputID, NodeValue),
                     LWNodalAccess &record);

    // Evaluates the node's output of that index (none when there is no such
    // output) and returns what setValue received, read as the output's type
    // holds it.
    TypedValue evaluateOutput(Node &node,
                              void (*evaluate)(LWInstance, LWNodalAccess *, NodeOutputID,
                                               NodeValue),
                              LWNodalAccess &record, size_t output);

    // The log: "setNodeColor 100 110 113", "input.create Input 2",
    // "check Key 0", "evaluate Col 1", "output.create Color 1", "setValue".
    void setRecording(bool on) { recording_ = on; }
    std::vector<std::string> calls() const;
    void clearCalls();
    void record(const std::string &call);
    bool recording() const { return recording_; }

private:
    NodeFuncs nodeFuncs_;
    NodeInputFuncs inputFuncs_;
    NodeOutputFuncs outputFuncs_;
    NodeUtilityFuncs utilityFuncs_;
    Bounds bounds_{-0.5, 0.5, -0.5, 0.5, -0.5, 0.5};
    std::vector<std::unique_ptr<Node>> nodes_;
    std::atomic<bool> recording_{true}; // may change while samples run
    mutable std::mutex logLock_;
    std::vector<std::string> calls_;
};

} // namespace hostsim

#endif
