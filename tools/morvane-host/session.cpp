#include "session.h"

#include "values.h"

#include <cstring>
#include <stdexcept>

namespace tool {

const Setting settings[] = {
    {"key0", 0x8001, Setting::Number},  {"key1", 0x8002, Setting::Number},
    {"key2", 0x8003, Setting::Number},  {"color", 0x8004, Setting::Color},
    {"col0", 0x8005, Setting::Color},   {"col1", 0x8006, Setting::Color},
    {"col2", 0x8007, Setting::Color},   {"col3", 0x8008, Setting::Color},
    {"ext0", 0x8009, Setting::Number},  {"ext1", 0x800A, Setting::Number},
    {"ext2", 0x800B, Setting::Number},  {"ext3", 0x800C, Setting::Number},
    {"curve0", 0x800D, Setting::Curve}, {"curve1", 0x800E, Setting::Curve},
    {"curve2", 0x800F, Setting::Curve}, {"curve3", 0x8010, Setting::Curve},
    {"image", 0x8011, Setting::Image},  {"texv", 0x8013, Setting::Number},
};
const size_t settingCount = sizeof settings / sizeof settings[0];

const Setting *findSetting(const std::string &name) {
    for (const Setting &setting : settings) {
        if (name == setting.name) {
            return &setting;
        }
    }
    return nullptr;
}

Session::Session(unsigned build) {
    host_.registry().setBuild(build);
    host_.nodes().setRecording(false);
    host_.images().setRecording(false);
    host_.images().offer();
}

Session::~Session() {
    if (node_ != nullptr && node_->instance != nullptr && instFuncs_.destroy != nullptr) {
        instFuncs_.destroy(node_->instance);
    }
}

bool Session::fail(const std::string &message) {
    error_ = message;
    return false;
}

bool Session::openModule(const std::string &path) {
    if (!module_.open(path)) {
        return fail(module_.error());
    }
    return true;
}

bool Session::resolveServer(const std::string &node, std::string &server, std::string &user) {
    for (const ServerRecord *rec = module_.descriptor()->serverDefs;
         rec != nullptr && rec->className != nullptr; ++rec) {
        if (std::strcmp(rec->className, "NodeHandler") != 0) {
            continue;
        }
        const char *name = nullptr;
        for (const ServerTagInfo *tag = rec->tagInfo; tag != nullptr && tag->string != nullptr;
             ++tag) {
            if (tag->tag == SRVTAG_USERNAME) {
                name = tag->string;
                break;
            }
        }
        if (node == rec->name || (name != nullptr && node == name)) {
            server = rec->name;
            user = name != nullptr ? name : rec->name;
            return true;
        }
    }
    return fail("unknown node \"" + node + "\" (the module offers Morvane and Morvane2)");
}

bool Session::activate(const std::string &server, const std::string &user) {
    handler_ = LWNodeHandler{&instFuncs_, &itemFuncs_, &rendFuncs_, nullptr};
    int result = module_.activate("NodeHandler", server.c_str(), 1, host_.global(), &handler_);
    if (result != AFUNC_OK) {
        return fail("the node handler " + server + " did not activate (code " +
                    std::to_string(result) + ")");
    }
    server_ = server;
    userName_ = user;
    node_ = &host_.nodes().addNode();
    LWError err = nullptr;
    node_->instance = instFuncs_.create(instFuncs_.priv, node_->id(), &err);
    if (node_->instance == nullptr) {
        return fail(std::string("the node could not be created: ") + (err ? err : "no reason"));
    }
    LWInterface iface{node_->instance, nullptr, nullptr, nullptr};
    result = module_.activate("NodeInterface", server.c_str(), 4, host_.global(), &iface);
    if (result != AFUNC_OK || iface.panel == nullptr) {
        return fail("the node's panel could not be made (code " + std::to_string(result) + ")");
    }
    panel_ = &hostsim::Panel::of(iface.panel);
    for (const char *name :
         {"LW Image List 6", "LW Image List 5", "LW Image List 4", "LW Image List 3"}) {
        if (images_ == nullptr) {
            images_ = static_cast<LWImageList *>(host_.registry().lookup(name));
        }
    }
    return true;
}

bool Session::useNode(const std::string &node) {
    std::string server, user;
    return resolveServer(node, server, user) && activate(server, user);
}

bool Session::loadScene(const std::string &path, const std::string &node) {
    std::string wanted;
    if (!node.empty()) {
        std::string user;
        if (!resolveServer(node, wanted, user)) {
            return false;
        }
    }
    // The first node of the wanted type (any type when none is wanted) is
    // activated and created when the scene reaches it, then loads its blocks.
    bool failed = false;
    hostsim::NodeLoaders loaders;
    for (const char *type : {"KvM_MORV", "KvM_MOR2"}) {
        loaders[type] = [this, type, wanted, &failed](const LWLoadState *load) {
            if (failed || node_ != nullptr || (!wanted.empty() && wanted != type)) {
                return;
            }
            std::string server, user;
            if (!resolveServer(type, server, user) || !activate(server, user)) {
                failed = true;
                return;
            }
            instFuncs_.load(node_->instance, load);
        };
    }
    // The scene's images go into the host's image list, which the stand-in
    // host holds whether or not a node has asked for it yet.
    LWImageList *images = static_cast<LWImageList *>(host_.registry().lookup("LW Image List 6"));
    hostsim::SceneLoadReport report = hostsim::loadSceneFile(path, images, loaders);
    if (failed) {
        return false;
    }
    if (!report.ok()) {
        return fail(path + ": " + report.error);
    }
    if (report.missingImages > 0) {
        return fail(path + ": " + std::to_string(report.missingImages) +
                    " image(s) of the scene could not be loaded; " + host_.images().loadError());
    }
    if (node_ == nullptr) {
        return fail(path + ": the scene holds no " +
                    (wanted.empty() ? std::string("node") : node + " node"));
    }
    images_ = images != nullptr ? images : images_;
    return true;
}

int Session::imagePosition(LWImageID image) const {
    int position = 1;
    for (LWImageID it = images_->first(); it != nullptr; it = images_->next(it), ++position) {
        if (it == image) {
            return position;
        }
    }
    return 0;
}

bool Session::addImage(const std::string &path) {
    if (images_ == nullptr) {
        return fail("the host offers no image list");
    }
    if (images_->load(path.c_str()) == nullptr) {
        return fail(host_.images().loadError());
    }
    return true;
}

bool Session::hasSetting(const Setting &setting) const {
    for (const LWXPanelControl *c = panel_->controls; c != nullptr && c->cid != 0; ++c) {
        if (c->cid == setting.vid) {
            return true;
        }
    }
    return false;
}

bool Session::set(const std::string &name, const std::string &value) {
    const Setting *setting = findSetting(name);
    if (setting == nullptr) {
        return fail("unknown setting \"" + name + "\"");
    }
    if (!hasSetting(*setting)) {
        return fail(userName_ + " has no setting \"" + name + "\"");
    }
    std::string bad = "malformed value for " + name + ": \"" + value + "\"";
    int taken = 0;
    switch (setting->kind) {
    case Setting::Number: {
        std::optional<double> v = parseNumber(value);
        if (!v) {
            return fail(bad);
        }
        taken = panel_->setFloat(setting->vid, *v);
        break;
    }
    case Setting::Color: {
        std::optional<std::array<double, 3>> v = parseColor(value);
        if (!v) {
            return fail(bad + " (expected r,g,b)");
        }
        taken = panel_->setColor(setting->vid, *v);
        break;
    }
    case Setting::Curve: {
        std::optional<int> v = parseCurve(value);
        if (!v) {
            return fail(bad + " (expected step, linear, cube, eIn, Out or a code)");
        }
        taken = panel_->setInt(setting->vid, *v);
        break;
    }
    case Setting::Image: {
        std::optional<long> position = parseInteger(value);
        if (!position) {
            if (!addImage(value)) {
                return false;
            }
            int last = 0;
            for (LWImageID it = images_->first(); it != nullptr; it = images_->next(it)) {
                ++last;
            }
            position = last;
        }
        if (*position < INT32_MIN || *position > INT32_MAX) {
            return fail(bad);
        }
        taken = panel_->setInt(setting->vid, static_cast<int>(*position));
        break;
    }
    }
    if (taken == 0) {
        return fail("the panel did not take " + name + "=" + value);
    }
    return true;
}

bool Session::connect(const std::string &input, const std::string &value) {
    hostsim::Color color{};
    if (std::optional<double> v = parseNumber(value)) {
        color = {*v, *v, *v};
    } else if (std::optional<std::array<double, 3>> c = parseColor(value)) {
        color = *c;
    } else {
        return fail("malformed value for input \"" + input + "\": \"" + value + "\"");
    }
    if (node_->input(input) == nullptr || input == "Input") {
        return fail(userName_ + " has no input \"" + input + "\" to connect");
    }
    host_.nodes().connect(*node_, input, color);
    return true;
}

std::array<double, 3> Session::evaluate(const LWNodalAccess &access) {
    return host_.nodes().evaluate(*node_, handler_.evaluate, access);
}

void Session::connectInput(hostsim::InputFunction source) {
    host_.nodes().connect(*node_, "Input", std::move(source));
}

void Session::disconnectInput() {
    if (node_->input("Input") != nullptr && node_->input("Input")->connected) {
        host_.nodes().disconnect(*node_, "Input");
    }
}

bool Session::save(const std::string &path, hostsim::SceneForm form) {
    std::vector<hostsim::SceneNode> nodes{{server_, node_->instance, instFuncs_.save}};
    if (std::optional<std::string> err = hostsim::saveSceneFile(path, form, images_, nodes)) {
        return fail(*err);
    }
    return true;
}

} // namespace tool
