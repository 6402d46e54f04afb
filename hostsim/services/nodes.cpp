/*
 * Plays the host's side of a node: keeps nodes, inputs and outputs, gives a handler their
 * addresses as ids, and logs calls made on them. A handler's create adds inputs and outputs
 * through the function tables, and connect then gives an input its source. evaluateOutput passes
 * the handler the address of a Value on its stack; the handler reads inputs through inputEvaluate
 * and hands its result to outputSetValue, which fills that Value. The type of an input or output
 * decides how many bytes are copied. The log may be written from several threads and has its own
 * mutex.
 */
#include "hostsim/services/nodes.h"

#include "hostsim/services/hostcalls.h"
#include "hostsim/services/nodeutility.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace hostsim {

namespace {

// The value a node's evaluate fills: what setValue receives, as the type of
// the output being evaluated holds it.
struct Value {
    // Carried along so that outputSetValue, which gets nothing but this record and the data, can
    // reach the log.
    NodeServices *services;
    TypedValue value;
};

// Where a value of the type lies in a TypedValue.
void *storageOf(TypedValue &value) {
    return value.type == NOT_INTEGER ? static_cast<void *>(&value.integer)
                                     : static_cast<void *>(value.number.data());
}

Input &inputOf(NodeInputID id) {
    return *reinterpret_cast<Input *>(id);
}

// The pointer leads into the node's own string, so it holds only while the node lives and the name
// stays unchanged.
const char *nodeName(NodeID id) {
    return NodeServices::nodeOf(id).name.c_str();
}

const char *nodeServerUserName(NodeID id) {
    return NodeServices::nodeOf(id).userName.c_str();
}

LWChanGroupID nodeChanGrp(NodeID id) {
    return reinterpret_cast<LWChanGroupID>(&NodeServices::nodeOf(id).channels);
}

// Stores the same colour as nodeSetColor but logs under its own name, so the log shows which of
// the two was called.
void nodeSetColor3(NodeID id, int r, int g, int b) {
    Node &node = NodeServices::nodeOf(id);
    node.color = {r, g, b};
    // Asking recording() first saves building the text when the log is off; record() checks again
    // by itself.
    if (node.services->recording()) {
        node.services->record("setNodeColor3 " + std::to_string(r) + " " + std::to_string(g) + " " +
                              std::to_string(b));
    }
}

void nodeUpdatePreview(NodeID id) {
    Node &node = NodeServices::nodeOf(id);
    ++node.previewUpdates;
    if (node.services->recording()) {
        node.services->record("UpdateNodePreview");
    }
}

// The host keeps the record and calls its functions from its menus, which
// the stand-in has none of.
void nodeSetMenuFuncs(NodeID id, NodeMenuFuncs *menu) {
    Node &node = NodeServices::nodeOf(id);
    // Only the pointer is kept, so the record must stay alive for as long as anyone reads
    // node.menu. Null takes the menu away and is logged as none.
    node.menu = menu;
    if (node.services->recording()) {
        node.services->record(menu != nullptr ? "SetNodeMenuFuncs" : "SetNodeMenuFuncs none");
    }
}

void nodeSetColor(NodeID id, int rgb[3]) {
    Node &node = NodeServices::nodeOf(id);
    node.color = {rgb[0], rgb[1], rgb[2]};
    if (node.services->recording()) {
        node.services->record("setNodeColor " + std::to_string(rgb[0]) + " " +
                              std::to_string(rgb[1]) + " " + std::to_string(rgb[2]));
    }
}

void nodeSetPreviewType(NodeID id, int type) {
    Node &node = NodeServices::nodeOf(id);
    node.previewType = type;
    if (node.services->recording()) {
        node.services->record("setNodePreviewType " + std::to_string(type));
    }
}

// The name must not be null, as a string is made from it. The event may be null; connect and
// disconnect then tell nobody.
NodeInputID inputCreate(NodeID id, int type, const char *name, NodeInputEvent *event) {
    Node &node = NodeServices::nodeOf(id);
    auto input = std::make_unique<Input>();
    input->services = node.services;
    input->node = &node;
    input->type = type;
    input->name = name;
    input->event = event;
    node.inputs.push_back(std::move(input));
    if (node.services->recording()) {
        node.services->record("input.create " + std::string(name) + " " + std::to_string(type));
    }
    // The id is the address of the Input on the heap, so it stays good when more inputs make the
    // vector grow.
    return reinterpret_cast<NodeInputID>(node.inputs.back().get());
}

int inputCheck(NodeInputID id) {
    Input &input = inputOf(id);
    if (input.services->recording()) {
        input.services->record("check " + input.name);
    }
    return input.connected ? 1 : 0;
}

// Returns 0 for an unconnected input and leaves the caller's value as it was, so a default put
// there beforehand survives.
int inputEvaluate(NodeInputID id, LWNodalAccess *access, void *value) {
    Input &input = inputOf(id);
    if (input.services->recording()) {
        input.services->record("evaluate " + input.name);
    }
    if (!input.connected) {
        return 0;
    }
    // Written as the input's own type holds it: no more bytes than that.
    TypedValue typed = inputValue(input.type, input.source(*access));
    // The caller's buffer must hold valueBytes of the input's type: 8 bytes for a scalar, 24 for a
    // colour, 104 for a material.
    std::memcpy(value, storageOf(typed), valueBytes(input.type));
    return 1;
}

NodeOutputID outputCreate(NodeID id, int type, const char *name) {
    Node &node = NodeServices::nodeOf(id);
    auto output = std::make_unique<Output>();
    output->services = node.services;
    output->type = type;
    output->name = name;
    node.outputs.push_back(std::move(output));
    if (node.services->recording()) {
        node.services->record("output.create " + std::string(name) + " " + std::to_string(type));
    }
    return reinterpret_cast<NodeOutputID>(node.outputs.back().get());
}

// May be called more than once in an evaluate: the last value stays and sets counts the calls. For
// a type of 0 bytes nothing is copied, but the call still counts.
void outputSetValue(NodeValue id, void *data) {
    Value &value = *reinterpret_cast<Value *>(id);
    // Read as the output's type holds it: no more bytes than that.
    std::memcpy(storageOf(value.value), data, valueBytes(value.value.type));
    ++value.value.sets;
    if (value.services->recording()) {
        value.services->record("setValue");
    }
}

} // namespace

// An integer gives 0 here because it lies in its own field, not among the doubles; valueBytes
// therefore treats it apart.
size_t TypedValue::valueDoubles(int type) {
    switch (type) {
    case NOT_COLOR:
    case NOT_VECTOR:
        return 3;
    case NOT_SCALAR:
    case NOT_FUNCTION:
        return 1;
    case NOT_MATERIAL:
        return materialDoubles;
    }
    return 0;
}

size_t valueBytes(int type) {
    return type == NOT_INTEGER ? sizeof(int32_t) : TypedValue::valueDoubles(type) * sizeof(double);
}

// A scalar or function takes c[0] alone and a colour or vector all three numbers. A type of no
// doubles leaves the value at zero.
TypedValue inputValue(int type, const Color &c) {
    TypedValue value;
    value.type = type;
    if (type == NOT_INTEGER) {
        // Clamped first, because rounding a number that does not fit has no defined result. 3e9
        // becomes 2147483647, and 2.5 becomes 3, since lround takes halves away from zero. NaN is
        // sorted out before, as fmax would turn it into INT32_MIN.
        double v = std::isnan(c[0]) ? 0.0 : std::fmin(std::fmax(c[0], INT32_MIN), INT32_MAX);
        value.integer = int32_t(std::lround(v));
    } else if (type == NOT_MATERIAL) {
        // Stops one short of the end: the first twelve doubles repeat c four times, and the
        // thirteenth is set after the loop.
        for (size_t i = 0; i + 1 < materialDoubles; ++i) {
            value.number[i] = c[i % 3];
        }
        value.number[materialDoubles - 1] = c[0];
    } else {
        for (size_t i = 0; i < value.doubles(); ++i) {
            value.number[i] = c[i];
        }
    }
    return value;
}

// The pieces agree with each other: the ray comes straight down the normal from one unit above,
// hence a length and a cosine of 1.
LWNodalAccess sampleAt(double x, double y, double spotSize, int thread) {
    LWNodalAccess access{};
    for (int i = 0; i < 3; ++i) {
        access.gNorm[i] = access.wNorm[i] = access.wNorm0[i] = i == 2 ? 1.0 : 0.0;
    }
    placeSample(access, x, y);
    access.rayLength = 1.0;
    access.spotSize = spotSize;
    access.cosine = 1.0;
    // Steps of 4 hit entries 0, 4 and 8, the diagonal of a 3 by 3 matrix; the rest are zero from
    // the initialisation.
    for (int i = 0; i < 9; i += 4) {
        access.oXfrm[i] = access.wXfrm[i] = 1.0; // the identity
    }
    access.ResourceContextIndex = thread;
    armTraps(access);
    return access;
}

// For (2, 3) the positions become (2, 3, 0) and the ray source (2, 3, 1). The ray length needs no
// change, since source and spot move together.
void placeSample(LWNodalAccess &access, double x, double y) {
    // The normal is +z, so the ray starts one unit above the spot.
    const double position[3] = {x, y, 0.0};
    for (int i = 0; i < 3; ++i) {
        access.oPos[i] = access.wPos[i] = position[i];
        access.raySource[i] = position[i] + (i == 2 ? 1.0 : 0.0);
    }
}

// Compares the whole name, case included. If two inputs share a name, the one created first is
// found; null means there is none.
Input *Node::input(const std::string &name) const {
    for (const auto &input : inputs) {
        if (input->name == name) {
            return input.get();
        }
    }
    return nullptr;
}

// Each of the four tables gets its traps first and its functions after, so the members not served
// here stay trapped.
NodeServices::NodeServices() {
    armTraps(&nodeFuncs_, nodeFuncsLayout);
    serve<nodeName>(nodeFuncs_, &NodeFuncs::nodeName, nodeFuncsLayout);
    serve<nodeServerUserName>(nodeFuncs_, &NodeFuncs::serverUserName, nodeFuncsLayout);
    serve<nodeChanGrp>(nodeFuncs_, &NodeFuncs::chanGrp, nodeFuncsLayout);
    serve<nodeSetColor>(nodeFuncs_, &NodeFuncs::setNodeColor, nodeFuncsLayout);
    serve<nodeSetColor3>(nodeFuncs_, &NodeFuncs::setNodeColor3, nodeFuncsLayout);
    serve<nodeSetPreviewType>(nodeFuncs_, &NodeFuncs::setNodePreviewType, nodeFuncsLayout);
    serve<nodeUpdatePreview>(nodeFuncs_, &NodeFuncs::UpdateNodePreview, nodeFuncsLayout);
    serve<nodeSetMenuFuncs>(nodeFuncs_, &NodeFuncs::SetNodeMenuFuncs, nodeFuncsLayout);
    armTraps(&utilityFuncs_, nodeUtilityLayout);
    serveUtilityFuncs(utilityFuncs_);
    armTraps(&inputFuncs_, nodeInputLayout);
    serve<inputCreate>(inputFuncs_, &NodeInputFuncs::create, nodeInputLayout);
    serve<inputEvaluate>(inputFuncs_, &NodeInputFuncs::evaluate, nodeInputLayout);
    serve<inputCheck>(inputFuncs_, &NodeInputFuncs::check, nodeInputLayout);
    armTraps(&outputFuncs_, nodeOutputLayout);
    serve<outputCreate>(outputFuncs_, &NodeOutputFuncs::create, nodeOutputLayout);
    serve<outputSetValue>(outputFuncs_, &NodeOutputFuncs::setValue, nodeOutputLayout);
}

Node &NodeServices::addNode(const std::string &serverName, const std::string &userName) {
    auto node = std::make_unique<Node>();
    node->services = this;
    node->serverName = serverName;
    node->userName = userName.empty() ? serverName : userName;
    const std::string shown = node->userName.empty() ? "Node" : node->userName;
    int same = 1;
    for (const auto &other : nodes_) {
        // Counts on the user name, not on the numbered name: with two nodes called Key already
        // there, the third becomes Key (3).
        same += other->userName == node->userName ? 1 : 0;
    }
    node->name = shown + " (" + std::to_string(same) + ")";
    node->channels.name = node->name;
    nodes_.push_back(std::move(node));
    // The reference stays good while more nodes are added, because the list holds pointers.
    return *nodes_.back();
}

// The node is added before create runs, since create needs its id to add inputs and outputs.
// During create the instance is still null. The node stays in the list whatever create returns,
// and err receives the error it set, or null.
Node &NodeServices::createNode(LWInstance (*create)(void *, void *, LWError *), LWError *err) {
    Node &node = addNode();
    LWError error = nullptr;
    node.instance = create(nullptr, node.id(), &error);
    if (err != nullptr) {
        *err = error;
    }
    return node;
}

// Throws where Node::input gives null, so a misspelt name in connect or disconnect shows at once.
static Input &namedInput(Node &node, const std::string &name) {
    Input *input = node.input(name);
    if (input == nullptr) {
        throw std::invalid_argument("the node has no input \"" + name + "\"");
    }
    return *input;
}

// One number fills all three channels: a scalar input reads it from the first, and a colour input
// gets a grey.
void NodeServices::connect(Node &node, const std::string &name, double value) {
    connect(node, name, InputFunction([value](const LWNodalAccess &) {
                return Color{value, value, value};
            }));
}

void NodeServices::connect(Node &node, const std::string &name, Color value) {
    connect(node, name, InputFunction([value](const LWNodalAccess &) { return value; }));
}

void NodeServices::connect(Node &node, const std::string &name, InputFunction source) {
    Input &input = namedInput(node, name);
    // The state is complete before the event fires, so a handler that checks or evaluates the
    // input inside its event already sees the new source. Connecting a connected input replaces
    // the source and fires again.
    input.connected = true;
    input.source = std::move(source);
    if (input.event != nullptr) {
        // The connected output is taken to be of the input's own type.
        input.event(node.instance, reinterpret_cast<NodeInputID>(&input), NIE_CONNECT, input.type);
    }
}

void NodeServices::disconnect(Node &node, const std::string &name) {
    Input &input = namedInput(node, name);
    input.connected = false;
    input.source = nullptr;
    if (input.event != nullptr) {
        input.event(node.instance, reinterpret_cast<NodeInputID>(&input), NIE_DISCONNECT, 0);
    }
}

Color NodeServices::evaluate(Node &node,
                             void (*evaluate)(LWInstance, LWNodalAccess *, NodeOutputID, NodeValue),
                             const LWNodalAccess &access) {
    // Works on a copy, because arming the traps writes to the record and the caller's is const.
    LWNodalAccess sample = access;
    return evaluateIn(node, evaluate, sample);
}

Color NodeServices::evaluateIn(Node &node,
                               void (*evaluate)(LWInstance, LWNodalAccess *, NodeOutputID,
                                                NodeValue),
                               LWNodalAccess &record) {
    // The colour is the first three doubles: a scalar output of 0.5 comes back as (0.5, 0, 0). An
    // integer output is kept elsewhere and reads as zeros, so use evaluateOutput for it.
    return evaluateOutput(node, evaluate, record, 0).color();
}

TypedValue NodeServices::evaluateOutput(Node &node,
                                        void (*evaluate)(LWInstance, LWNodalAccess *, NodeOutputID,
                                                         NodeValue),
                                        LWNodalAccess &record, size_t index) {
    // Starts at zero, so an evaluate that never calls setValue returns zeros with sets at 0. It
    // lives on the stack, so the handler must not keep the NodeValue after it returns.
    Value value{this, {}};
    armTraps(record);
    NodeOutputID output = nullptr;
    if (index < node.outputs.size()) {
        output = reinterpret_cast<NodeOutputID>(node.outputs[index].get());
        // The type must be known before evaluate runs, as outputSetValue takes the number of bytes
        // to read from it.
        value.value.type = node.outputs[index]->type;
    } else {
        value.value.type = NOT_COLOR; // a node without outputs, read as before
    }
    evaluate(node.instance, &record, output, reinterpret_cast<NodeValue>(&value));
    return value.value;
}

// Returns a copy made under the lock, so a caller can go through it while other threads go on
// logging.
std::vector<std::string> NodeServices::calls() const {
    std::lock_guard<std::mutex> hold(logLock_);
    return calls_;
}

void NodeServices::clearCalls() {
    std::lock_guard<std::mutex> hold(logLock_);
    calls_.clear();
}

void NodeServices::record(const std::string &call) {
    // Looked at before the lock, so samples running with the log off do not wait for each other. A
    // call already past this test when recording is switched off is still logged.
    if (!recording_) {
        return;
    }
    std::lock_guard<std::mutex> hold(logLock_);
    calls_.push_back(call);
}

} // namespace hostsim
