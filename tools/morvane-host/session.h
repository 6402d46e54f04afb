// The nodes of a module file, run in the stand-in host as the host would:
// the module opened, each node's handler and interface activated, an
// instance created on a node, its panel made, and the scene's images. One of
// the nodes is picked; the commands act on it.
#ifndef MORVANE_TOOLS_SESSION_H
#define MORVANE_TOOLS_SESSION_H

#include "tools/morvane-host/catalog.h"

#include "common/failure.h"
#include "hostsim/drivers/loader.h"
#include "hostsim/drivers/noderun.h"
#include "hostsim/drivers/panelmodel.h"
#include "hostsim/scene/scenefile.h"
#include "hostsim/services/host.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tool {

// What a command line asks of a session; Session::setUp applies it.
struct SessionRequest {
    std::string scene; // empty: a new node of the type `node` names
    std::string node;  // "NAME" or "NAME#N", as pick takes it
    std::vector<std::string> addNodes, images;
    std::vector<std::pair<std::string, std::string>> sets, connects;
};

// One node of the session, its instance with its panel, when its type has
// an interface to make one.
struct NodeRun {
    std::string server;   // "KvM_MORV"
    std::string userName; // "Morvane"
    int number = 1;       // among the session's nodes of its type, from 1
    hostsim::Instance instance;
    bool fromScene = false;
    bool panelless = false;     // its type has no interface: it never gets a panel
    std::set<uint32_t> userSet; // value ids set on the command line

    hostsim::Node &node() const { return *instance.node(); }
    bool hasPanel() const { return instance.panel() != nullptr; }
    // Only when hasPanel.
    hostsim::Panel &panel() const { return *instance.panel(); }
    // "Morvane#2"
    std::string label() const { return userName + "#" + std::to_string(number); }
    bool hasSetting(const Setting &setting) const;
    // The value still as the scene's single-precision field held it.
    bool fromFloatField(uint32_t vid) const { return fromScene && userSet.count(vid) == 0; }
};

// The values the panel gives the control, as text ("0 to 1"), when value is
// none of them; nothing when it is one. The command line and the workbench
// refuse such a value alike, each naming the control its own way.
std::optional<std::string> outsideRange(const hostsim::Panel &panel,
                                        const hostsim::ControlModel &control,
                                        const hostsim::PanelValue &value);

class Session {
public:
    // A release of hostsim::hostReleases() by name; empty takes the newest
    // whose node table names the module file holds, when it is opened.
    explicit Session(unsigned build, const std::string &release = "");
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Each gives the reason on failure, naming the file or value at fault.
    common::Failure openModule(const std::string &path);
    // Loads every node of the scene; missing images and unknown node types
    // become warnings.
    common::Failure loadScene(const std::string &path);
    // A new node, by its user-visible or server name.
    common::Failure useNode(const std::string &node);
    // Picks a node of the scene: "NAME" or "NAME#N" (the N-th node of that
    // type); empty picks the first node.
    common::Failure pick(const std::string &wanted);
    common::Failure addImage(const std::string &path);
    // Setting names and input names are matched either way, in any case.
    common::Failure set(const std::string &name, const std::string &value);
    common::Failure connect(const std::string &input, const std::string &value);
    // The scene's nodes, or a new node of the requested type (Morvane when
    // none is named and the module has it, else its first type); then the added nodes, the pick (a
    // bare NAME of an added type picks the newest added node of it), the images, the settings and
    // the connections. Stops at the first failure. A scene of
    // "-" is read from standard input.
    common::Failure setUp(const SessionRequest &request);
    // Whether the failure of setUp (or of useNode or pick) was the command
    // line's own: a node, setting or input it names that is not there, or a
    // value they do not take. A file that cannot be read is not.
    bool usageFault() const { return usageFault_; }

    // Warnings gathered so far, each one line.
    const std::vector<std::string> &warnings() const { return warnings_; }
    hostsim::Host &host() { return host_; }
    const hostsim::ModuleFile &module() const { return module_; }
    LWImageList *images() const { return images_; }
    // The images in the host's list.
    int imageCount() const;
    unsigned build() const { return build_; }

    const std::vector<std::unique_ptr<NodeRun>> &nodes() const { return nodes_; }
    // Whether a node is picked, with its panel unless its type has no
    // interface: after a failed set-up there may be none.
    bool ready() const { return picked_ != nullptr && (picked_->hasPanel() || picked_->panelless); }
    // A node whose type has no interface is then refused when it is made,
    // the reason ending in why (the workbench shows the panel); else it is
    // run without one.
    void requirePanels(const std::string &why) { panelsRequired_ = why; }
    NodeRun &picked() const { return *picked_; }
    const std::string &serverName() const { return picked_->server; }
    const std::string &userName() const { return picked_->userName; }
    // Only when the picked node has one.
    hostsim::Panel &panel() const { return picked_->panel(); }

    // The input eval and render drive and the output they read, by name;
    // empty: "Input" when the node has one, else its first input, and its
    // first output. The reason names what the picked node has when it has
    // no such one.
    common::Failure chooseInputOutput(const std::string &input, const std::string &output);
    // The driven input of the picked node, or null when it has no input.
    hostsim::Input *drivenInput() const;
    // The read output's name and type, or empty and 0 when it has none.
    std::string outputName() const;
    int outputType() const;

    // The read output's value as its type holds it.
    hostsim::TypedValue evaluateOutput(const LWNodalAccess &access);
    // The read output shown as a colour: a scalar, function or integer as
    // a grey, a material by its diffuse colour.
    std::array<double, 3> evaluate(const LWNodalAccess &access);
    // On the caller's record itself, which the module may change.
    std::array<double, 3> evaluateIn(LWNodalAccess &record);
    // The driven input; nothing when the node has none.
    void connectInput(hostsim::InputFunction source);
    void disconnectInput();
    // Every node and image of the session, image paths relative to the
    // scene file's folder.
    common::Failure save(const std::string &path, hostsim::SceneForm form);

    // The node types of the module, in its order.
    const std::vector<hostsim::NodeServer> &nodeTypes() const { return servers_; }

private:
    void warn(const std::string &message) { warnings_.push_back(message); }
    // The node type by its user-visible or server name, or null.
    const hostsim::NodeServer *findServer(const std::string &node) const;
    std::string unknownNode(const std::string &node) const;
    // A new node of that type, with its instance and panel, last in nodes_.
    common::Failure addNode(const hostsim::NodeServer &server);
    void warnKept(const Setting &setting, const std::string &name, const std::string &value);

    unsigned build_;
    bool releaseChosen_ = false;
    hostsim::Host host_;
    hostsim::ModuleFile module_;
    std::vector<hostsim::NodeServer> servers_;
    LWImageList *images_ = nullptr;
    // Each type activated once, when its first node is made; the nodes'
    // instances go before their types.
    std::map<std::string, std::unique_ptr<hostsim::NodeType>> types_;
    std::vector<std::unique_ptr<NodeRun>> nodes_;
    NodeRun *picked_ = nullptr;
    std::string input_;      // as asked; empty takes the default
    size_t outputIndex_ = 0; // of the output asked for, on the picked node
    std::vector<std::string> warnings_;
    bool usageFault_ = false;
    std::optional<std::string> panelsRequired_;
    bool imageFault_ = false; // addImage failed since setUp began
};

} // namespace tool

#endif
