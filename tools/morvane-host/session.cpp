#include "session.h"

#include "values.h"

#include <cstring>
#include <filesystem>

namespace tool {

namespace {

std::string folderOf(const std::string &path) {
    return std::filesystem::u8path(path).parent_path().u8string();
}

// "Morvane" -> "color, col0, ..." for the settings the node has.
std::string settingNames(const NodeRun &run) {
    std::string names;
    for (size_t i = 0; i < settingCount; ++i) {
        if (run.hasSetting(settings[i])) {
            names += (names.empty() ? "" : ", ") + std::string(settings[i].name);
        }
    }
    return names;
}

std::string inputNames(const NodeRun &run) {
    std::string names;
    for (const auto &input : run.node->inputs) {
        if (input->name != "Input") {
            names += (names.empty() ? "" : ", ") + input->name;
        }
    }
    return names;
}

} // namespace

std::string serverTag(const ServerRecord *rec, uint32_t tag) {
    for (const ServerTagInfo *info = rec->tagInfo; info != nullptr && info->string != nullptr;
         ++info) {
        if (info->tag == tag) {
            return info->string;
        }
    }
    return "";
}

bool NodeRun::hasSetting(const Setting &setting) const {
    for (const LWXPanelControl *c = panel->controls; c != nullptr && c->cid != 0; ++c) {
        if (c->cid == setting.vid) {
            return true;
        }
    }
    return false;
}

Session::Session(unsigned build) : build_(build) {
    host_.registry().setBuild(build);
    host_.nodes().setRecording(false);
    host_.images().setRecording(false);
    host_.images().offer();
    images_ = host_.images().funcs();
}

Session::~Session() {
    for (auto &run : nodes_) {
        if (run->node->instance != nullptr && run->instFuncs.destroy != nullptr) {
            run->instFuncs.destroy(run->node->instance);
        }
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

std::vector<std::pair<std::string, std::string>> Session::nodeTypes() const {
    std::vector<std::pair<std::string, std::string>> types;
    for (const ServerRecord *rec = module_.descriptor()->serverDefs;
         rec != nullptr && rec->className != nullptr; ++rec) {
        if (std::strcmp(rec->className, "NodeHandler") != 0) {
            continue;
        }
        std::string user = serverTag(rec, SRVTAG_USERNAME);
        types.emplace_back(rec->name, user.empty() ? rec->name : user);
    }
    return types;
}

bool Session::resolveServer(const std::string &node, std::string &server, std::string &user) {
    std::string known;
    for (const auto &type : nodeTypes()) {
        if (nameKey(node) == nameKey(type.first) || nameKey(node) == nameKey(type.second)) {
            server = type.first;
            user = type.second;
            return true;
        }
        known += (known.empty() ? "" : ", ") + type.second;
    }
    return fail("unknown node " + quote(node) + " (the module offers " + known + ")");
}

NodeRun *Session::activate(const std::string &server, const std::string &user) {
    auto run = std::make_unique<NodeRun>();
    run->server = server;
    run->userName = user;
    for (const auto &other : nodes_) {
        run->number += other->server == server;
    }
    run->handler =
        LWNodeHandler{&run->instFuncs, &run->itemFuncs, &run->rendFuncs, nullptr, nullptr, 0};
    int result = module_.activate("NodeHandler", server.c_str(), 1, host_.global(), &run->handler);
    if (result != AFUNC_OK) {
        fail("the node handler " + server + " did not activate (code " + std::to_string(result) +
             ")");
        return nullptr;
    }
    run->node = &host_.nodes().addNode();
    LWError err = nullptr;
    run->node->instance = run->instFuncs.create(run->instFuncs.priv, run->node->id(), &err);
    if (run->node->instance == nullptr) {
        fail(std::string("the node could not be created: ") + (err ? err : "no reason"));
        return nullptr;
    }
    nodes_.push_back(std::move(run));
    NodeRun *made = nodes_.back().get();
    LWInterface iface{made->node->instance, nullptr, nullptr, nullptr};
    result = module_.activate("NodeInterface", server.c_str(), 4, host_.global(), &iface);
    if (result != AFUNC_OK || iface.panel == nullptr) {
        fail("the node's panel could not be made (code " + std::to_string(result) + ")");
        return nullptr;
    }
    made->panel = &hostsim::Panel::of(iface.panel);
    return made;
}

bool Session::useNode(const std::string &node) {
    std::string server, user;
    if (!resolveServer(node, server, user)) {
        return false;
    }
    picked_ = activate(server, user);
    return picked_ != nullptr;
}

bool Session::loadScene(const std::string &path) {
    // Each node is activated and created when the scene reaches it, then
    // loads its blocks.
    bool failed = false;
    hostsim::NodeLoaders loaders;
    for (const auto &type : nodeTypes()) {
        loaders[type.first] = [this, type, &failed](const LWLoadState *load) {
            NodeRun *run = failed ? nullptr : activate(type.first, type.second);
            if (run == nullptr) {
                failed = true;
                return;
            }
            run->fromScene = true;
            run->instFuncs.load(run->node->instance, load);
        };
    }
    // Image paths in the scene are relative to its folder.
    host_.images().setSceneFolder(folderOf(path));
    size_t failuresBefore = host_.images().loadFailures().size();
    hostsim::SceneLoadReport report = hostsim::loadSceneFile(path, images_, loaders);
    if (failed) {
        return false;
    }
    if (!report.ok()) {
        return fail(path + ": " + report.error);
    }
    std::set<std::string> missing;
    const auto &failures = host_.images().loadFailures();
    for (size_t i = failuresBefore; i < failures.size(); ++i) {
        if (missing.insert(failures[i].reference).second) {
            warn(path + ": the image " + quote(failures[i].reference) + " cannot be loaded (" +
                 failures[i].reason + "); nodes that use it show no image");
        }
    }
    for (const std::string &type : report.unknownTypes) {
        warn(path + ": passed over a node of unknown type " + quote(type) +
             "; a saved copy leaves it out");
    }
    if (nodes_.empty()) {
        return fail(path + ": the scene holds no node");
    }
    return true;
}

bool Session::pick(const std::string &wanted) {
    std::string name = wanted;
    long long number = 1;
    size_t hash = wanted.rfind('#');
    if (hash != std::string::npos) {
        name = wanted.substr(0, hash);
        std::optional<long long> n = parseInteger(wanted.substr(hash + 1), 1, 1000000);
        if (!n) {
            return fail("malformed node " + quote(wanted) + " (expected NAME or NAME#N, N from 1)");
        }
        number = *n;
    }
    if (name.empty() && hash == std::string::npos) {
        picked_ = nodes_.front().get();
        return true;
    }
    std::string server, user;
    if (!resolveServer(name, server, user)) {
        return false;
    }
    int found = 0;
    for (const auto &run : nodes_) {
        if (run->server == server && ++found == number) {
            picked_ = run.get();
            return true;
        }
    }
    return fail("no " + user + "#" + std::to_string(number) + " here: there " +
                (found == 1 ? "is 1 " : "are " + std::to_string(found) + " ") + user + " node" +
                (found == 1 ? "" : "s"));
}

int Session::imageCount() const {
    int count = 0;
    for (LWImageID it = images_->first(); it != nullptr; it = images_->next(it)) {
        ++count;
    }
    return count;
}

bool Session::addImage(const std::string &path) {
    if (images_->load(path.c_str()) == nullptr) {
        const auto &failures = host_.images().loadFailures();
        return fail(quote(path) + ": " +
                    (failures.empty() ? std::string("the image list cannot load it")
                                      : failures.back().reason));
    }
    return true;
}

void Session::warnUnusual(const Setting &setting, const std::string &name,
                          const std::string &value) {
    std::string what = name + "=" + value + " ";
    hostsim::Panel &panel = *picked_->panel;
    switch (setting.kind) {
    case Setting::Key:
    case Setting::Ext: {
        std::optional<double> v = panel.getFloat(setting.vid);
        if (v && !(*v >= 0.0 && *v <= 1.0)) {
            warn(what + "is no value the panel gives (0 to 1); the node counts it as " +
                 (*v > 1.0 ? "1" : "0"));
        }
        break;
    }
    case Setting::Curve: {
        std::optional<int> v = panel.getInt(setting.vid);
        if (v && (*v < 0 || *v > 4)) {
            warn(what + "is no curve the panel gives (codes 0 to 4); the band blends like linear");
        }
        break;
    }
    case Setting::TextureV: {
        std::optional<double> v = panel.getFloat(setting.vid);
        std::optional<double> typed = parseNumber(value);
        if (v && typed && !(*v == *typed)) {
            warn(what + "is outside what the panel gives; the node keeps " + formatNumber(*v));
        }
        break;
    }
    case Setting::Image: {
        std::optional<int> v = panel.getInt(setting.vid);
        if (v && (*v < 0 || *v > imageCount())) {
            warn(what + "is past the Image list (" + std::to_string(imageCount()) +
                 " images); the node shows no image");
        }
        break;
    }
    case Setting::Color:
        break;
    }
}

bool Session::set(const std::string &name, const std::string &value) {
    NodeRun &run = *picked_;
    const Setting *setting = findSetting(name);
    if (setting == nullptr || !run.hasSetting(*setting)) {
        return fail((setting == nullptr ? "unknown setting " : run.userName + " has no setting ") +
                    quote(name) + " (" + run.userName + " has " + settingNames(run) + ")");
    }
    std::string bad = "malformed value for " + std::string(setting->name) + ": " + quote(value);
    hostsim::Panel &panel = *run.panel;
    int taken = 0;
    switch (setting->kind) {
    case Setting::Key:
    case Setting::TextureV:
    case Setting::Ext: {
        std::optional<double> v =
            setting->kind == Setting::Ext ? parseFraction(value) : parseNumber(value);
        if (!v) {
            return fail(bad + (setting->kind == Setting::Ext ? " (expected a number or N%)"
                                                             : " (expected a number)"));
        }
        taken = panel.setFloat(setting->vid, *v);
        break;
    }
    case Setting::Color: {
        std::optional<std::array<double, 3>> v = parseColor(value);
        if (!v) {
            return fail(bad + " (expected r,g,b)");
        }
        taken = panel.setColor(setting->vid, *v);
        break;
    }
    case Setting::Curve: {
        std::optional<int> v = parseCurve(value);
        if (!v) {
            return fail(bad + " (expected step, linear, cube, eIn, Out or a code)");
        }
        taken = panel.setInt(setting->vid, *v);
        break;
    }
    case Setting::Image: {
        if (value.empty()) {
            return fail(bad + " (expected a position or an image file)");
        }
        std::optional<long long> position = parseInteger(value, INT32_MIN, INT32_MAX);
        if (!position) {
            if (!addImage(value)) {
                return false;
            }
            position = imageCount();
        }
        taken = panel.setInt(setting->vid, static_cast<int>(*position));
        break;
    }
    }
    if (taken == 0 && setting->kind == Setting::Image &&
        parseInteger(value, INT32_MIN, INT32_MAX) == imageCount() + 1) {
        return fail("the panel did not take image=" + quote(value) + ": position " +
                    std::to_string(imageCount() + 1) +
                    " is its \"(load Image)\" entry, which asks for a file; give the file "
                    "instead (image=FILE)");
    }
    if (taken == 0) {
        return fail("the panel did not take " + std::string(setting->name) + "=" + quote(value));
    }
    run.userSet.insert(setting->vid);
    warnUnusual(*setting, setting->name, value);
    return true;
}

bool Session::setUp(const SessionRequest &request) {
    bool ok;
    if (request.scene.empty()) {
        std::string name = request.node.substr(0, request.node.rfind('#'));
        ok = useNode(name.empty() ? "Morvane" : name);
    } else {
        ok = loadScene(request.scene);
    }
    for (size_t i = 0; ok && i < request.addNodes.size(); ++i) {
        ok = useNode(request.addNodes[i]);
    }
    ok = ok && pick(request.node);
    for (size_t i = 0; ok && i < request.images.size(); ++i) {
        ok = addImage(request.images[i]);
    }
    for (size_t i = 0; ok && i < request.sets.size(); ++i) {
        ok = set(request.sets[i].first, request.sets[i].second);
    }
    for (size_t i = 0; ok && i < request.connects.size(); ++i) {
        ok = connect(request.connects[i].first, request.connects[i].second);
    }
    return ok;
}

bool Session::connect(const std::string &input, const std::string &value) {
    NodeRun &run = *picked_;
    hostsim::Input *found = nullptr;
    for (const auto &in : run.node->inputs) {
        if (nameKey(in->name) == nameKey(input) ||
            (findSetting(input) != nullptr && findSetting(input) == findSetting(in->name))) {
            found = in.get();
        }
    }
    if (found == nullptr || found->name == "Input") {
        return fail(run.userName + " has no input " + quote(input) + " to connect (it has " +
                    inputNames(run) + ")");
    }
    hostsim::Color color{};
    if (std::optional<double> v = parseNumber(value)) {
        color = {*v, *v, *v};
    } else if (std::optional<std::array<double, 3>> c = parseColor(value);
               c && found->type == NOT_COLOR) {
        color = *c;
    } else {
        return fail(
            "malformed value for input " + quote(found->name) + ": " + quote(value) +
            (found->type == NOT_COLOR ? " (expected a number or r,g,b)" : " (expected a number)"));
    }
    const Setting *setting = findSetting(found->name);
    if (setting != nullptr && (setting->kind == Setting::Key || setting->kind == Setting::Ext) &&
        !(color[0] >= 0.0 && color[0] <= 1.0)) {
        warn(found->name + "=" + value + " is outside 0 to 1; the node counts it as " +
             (color[0] > 1.0 ? "1" : "0"));
    }
    host_.nodes().connect(*run.node, found->name, color);
    return true;
}

std::array<double, 3> Session::evaluate(const LWNodalAccess &access) {
    return host_.nodes().evaluate(*picked_->node, picked_->handler.evaluate, access);
}

void Session::connectInput(hostsim::InputFunction source) {
    host_.nodes().connect(*picked_->node, "Input", std::move(source));
}

void Session::disconnectInput() {
    hostsim::Input *input = picked_->node->input("Input");
    if (input != nullptr && input->connected) {
        host_.nodes().disconnect(*picked_->node, "Input");
    }
}

bool Session::save(const std::string &path, hostsim::SceneForm form) {
    std::vector<hostsim::SceneNode> nodes;
    for (const auto &run : nodes_) {
        nodes.push_back({run->server, run->node->instance, run->instFuncs.save});
    }
    host_.images().setSceneFolder(folderOf(path));
    if (std::optional<std::string> err = hostsim::saveSceneFile(path, form, images_, nodes)) {
        return fail(*err);
    }
    return true;
}

} // namespace tool
