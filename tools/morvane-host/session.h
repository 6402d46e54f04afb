// One node of a module file, run in the stand-in host as the host would:
// the module opened, the node's handler and interface activated, an
// instance created on a node, its panel made, and the scene's images.
#ifndef MORVANE_TOOLS_SESSION_H
#define MORVANE_TOOLS_SESSION_H

#include "hostsim/host.h"
#include "hostsim/loader.h"
#include "hostsim/scenefile.h"

#include <array>
#include <string>
#include <vector>

namespace tool {

struct Setting {
    const char *name;
    uint32_t vid;
    enum Kind { Number, Color, Curve, Image } kind;
};

// Every setting a panel may hold, by the name users type.
extern const Setting settings[];
extern const size_t settingCount;
const Setting *findSetting(const std::string &name);

class Session {
public:
    explicit Session(unsigned build);
    ~Session();

    // Each returns false and sets error() on failure.
    bool openModule(const std::string &path);
    // node: a user-visible or server name; empty takes the scene's first node,
    // else "Morvane".
    bool loadScene(const std::string &path, const std::string &node);
    bool useNode(const std::string &node);
    bool addImage(const std::string &path);
    bool set(const std::string &name, const std::string &value);
    bool connect(const std::string &input, const std::string &value);

    const std::string &error() const { return error_; }
    hostsim::Host &host() { return host_; }
    const hostsim::ModuleFile &module() const { return module_; }
    const std::string &serverName() const { return server_; }
    const std::string &userName() const { return userName_; }
    LWImageList *images() const { return images_; }
    hostsim::Panel *panel() const { return panel_; }
    hostsim::Node *node() const { return node_; }
    bool hasSetting(const Setting &setting) const;

    std::array<double, 3> evaluate(const LWNodalAccess &access);
    void connectInput(hostsim::InputFunction source);
    void disconnectInput();
    // Scene bytes holding the images and this node.
    bool save(const std::string &path, hostsim::SceneForm form);

private:
    bool fail(const std::string &message);
    bool resolveServer(const std::string &node, std::string &server, std::string &user);
    bool activate(const std::string &server, const std::string &user);
    int imagePosition(LWImageID image) const;

    hostsim::Host host_;
    hostsim::ModuleFile module_;
    LWImageList *images_ = nullptr;
    std::string server_, userName_;
    LWInstanceFuncs instFuncs_{};
    LWItemFuncs itemFuncs_{};
    LWRenderFuncs rendFuncs_{};
    LWNodeHandler handler_{};
    hostsim::Node *node_ = nullptr;
    hostsim::Panel *panel_ = nullptr;
    std::string error_;
};

} // namespace tool

#endif
