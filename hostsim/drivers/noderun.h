// A node driven as the host drives it, written once for the tools and the
// tests: the node types a module file lists, a type activated through its
// handler, instances that destroy themselves (and so their panels) when they
// go, a panel opened through the interface, and panel values read and set
// as the panel's own data description types them.
#ifndef MORVANE_HOSTSIM_NODERUN_H
#define MORVANE_HOSTSIM_NODERUN_H

#include "common/failure.h"
#include "hostsim/drivers/loader.h"
#include "hostsim/services/host.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace hostsim {

// A node type of a module: a NodeHandler server and, if there is one, the
// NodeInterface server of the same name.
struct NodeServer {
    std::string name;     // "KvM_MORV"
    std::string userName; // the user-name tag, or the server name
    const ServerRecord *handler = nullptr;
    const ServerRecord *iface = nullptr;
};

// The longest server list and tag list read: a list that runs on ends here.
constexpr size_t serverListLimit = 256;

// An activation as the host makes it: what the module answered to the last
// call, and that call's version.
struct Activation {
    int result;
    int version;
};
// A handler: at the release's node class version, then at each lower one
// down to 1 while the module answers AFUNC_BADVERSION.
Activation activateHandler(const ServerRecord &server, const HostRelease &release,
                           GlobalFunc *global, void *local);
// An interface: from version 1, counting up to the release's interface
// version while the module answers AFUNC_BADVERSION.
Activation activateInterface(const ServerRecord &server, const HostRelease &release,
                             GlobalFunc *global, void *local);

// The tags of a server's list before its end, which is a zero tag code (or
// a null text). Our own headers give the user name code 0: a first entry
// of code 0 with a text is read as that. A list that runs on stops at
// serverListLimit, which is then the count.
size_t serverTagCount(const ServerRecord &server);
// The text of a server's tag, or empty.
std::string serverTag(const ServerRecord &server, uint32_t tag);
// Every NodeHandler of the descriptor, in its order, with its interface.
std::vector<NodeServer> nodeServers(const ModuleDescriptor &descriptor);

class NodeType;

// One instance on a node of the host. It destroys itself when it goes, and
// the module destroys its panel with it; destroy() does so sooner.
class Instance {
public:
    Instance() = default;
    ~Instance() { destroy(); }
    Instance(Instance &&other) noexcept { *this = std::move(other); }
    Instance &operator=(Instance &&other) noexcept;
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    // False when create gave no instance, and after destroy.
    explicit operator bool() const { return inst_ != nullptr; }
    LWInstance inst() const { return inst_; }
    Node *node() const { return node_; }
    // Null until openPanel made it. The record stays readable after destroy
    // (marked destroyed) until the panel service releases it.
    Panel *panel() const { return panel_; }
    NodeType *type() const { return type_; }

    // The panel through the interface activation, as the host makes it,
    // once; later calls give the same panel.
    common::Failure openPanel();
    Color evaluate(const LWNodalAccess &access = sampleAt(0.0, 0.0));
    // On the caller's record itself, which the module may change.
    Color evaluateIn(LWNodalAccess &record);
    // The output of that index, as its type holds it.
    TypedValue evaluateOutput(size_t output, const LWNodalAccess &access = sampleAt(0.0, 0.0));
    TypedValue evaluateOutputIn(size_t output, LWNodalAccess &record);
    void destroy();

private:
    friend class NodeType;
    NodeType *type_ = nullptr;
    Node *node_ = nullptr;
    LWInstance inst_ = nullptr;
    Panel *panel_ = nullptr;
};

// A node type activated through its handler server. Its records stay where
// the module wrote its functions: it neither moves nor copies.
class NodeType {
public:
    NodeType(Host &host, NodeServer server) : host_(host), server_(std::move(server)) {}
    NodeType(const NodeType &) = delete;
    NodeType &operator=(const NodeType &) = delete;

    // The handler activation as the host makes it; the reason names the
    // server and the result code, or the function the handler did not
    // install.
    common::Failure activate();
    // What the last activation returned: AFUNC_OK also when it installed
    // too little; and the version it answered.
    int activationResult() const { return activationResult_; }
    int activationVersion() const { return activationVersion_; }

    const NodeServer &server() const { return server_; }
    Host &host() const { return host_; }
    const LWInstanceFuncs &funcs() const { return inst_; }
    const LWNodeHandler &handler() const { return handler_; }

    // An instance on a fresh node, or on reuse, whose inputs and outputs are
    // dropped first. When create fails the instance is empty and err, when
    // given, holds what create said.
    Instance create(LWError *err = nullptr, Node *reuse = nullptr);

private:
    Host &host_;
    NodeServer server_;
    LWInstanceFuncs inst_{};
    LWItemFuncs item_{};
    LWRenderFuncs rend_{};
    LWNodeHandler handler_{};
    int activationResult_ = AFUNC_OK;
    int activationVersion_ = 0;
};

// A panel value as the data description types it: "float", "percent",
// "distance", "angle" and "time" are one double; "color", "float3",
// "distance3", "percent3" and "angle3" three doubles; "integer" and "axis"
// an int32. Text and the "-env" types' vparm ids are none of these.
enum class ValueKind { Number, Color, Integer };
using PanelValue = std::variant<double, Color, int32_t>;

// The kind of a data type, or none for text, a vparm, or a type the host
// does not publish.
std::optional<ValueKind> kindOfDatatype(const std::string &datatype);
// The kind the panel's data description gives vid, or none when it
// describes no such value.
std::optional<ValueKind> valueKind(const Panel &panel, uint32_t vid);
// The value as the panel reads it; none when the plug-in shows none (an
// input stands in for it) or the description has no such value.
std::optional<PanelValue> panelValue(const Panel &panel, uint32_t vid);
// A user's entry, with the event that follows it; what set returned. A
// value of another kind than the description's is the caller's mistake
// (std::logic_error).
int setPanelValue(Panel &panel, uint32_t vid, const PanelValue &value, int event = LWXPEVENT_VALUE);

} // namespace hostsim

#endif
