/*
 * Turns one request into a working set of nodes: it loads a plugin module, creates nodes by type
 * or from a scene, picks one, and then sets, connects, evaluates and saves. The order matters:
 * openModule fills servers_, setUp fills nodes_ and points picked_ at one of them, and the later
 * calls use picked_ without testing it. Failures travel back as text, while usageFault_ and
 * imageFault_ tell a wrong request from an image that would not load. Problems that do not stop
 * the work go to warn instead.
 */
#include "tools/morvane-host/session.h"

#include "tools/morvane-host/values.h"

#include "common/fileread.h"
#include "common/filewrite.h"
#include "common/progress.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace tool {

namespace {

// The path is taken and given back as UTF-8, whatever the platform's own encoding. A bare file
// name has no parent, so the result is then empty.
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
    for (const auto &input : run.node().inputs) {
        names += (names.empty() ? "" : ", ") + input->name;
    }
    return names;
}

std::string outputNames(const NodeRun &run) {
    std::string names;
    for (const auto &output : run.node().outputs) {
        names += (names.empty() ? "" : ", ") + output->name;
    }
    return names;
}

// Names are compared through nameKey on both sides, and the first match wins. The pointer belongs
// to the node; null means no such input.
hostsim::Input *inputNamed(const NodeRun &run, const std::string &name) {
    for (const auto &input : run.node().inputs) {
        if (nameKey(input->name) == nameKey(name)) {
            return input.get();
        }
    }
    return nullptr;
}

// The output's index by name, or the count when there is none.
size_t outputNamed(const NodeRun &run, const std::string &name) {
    const auto &outputs = run.node().outputs;
    for (size_t o = 0; o < outputs.size(); ++o) {
        if (nameKey(outputs[o]->name) == nameKey(name)) {
            return o;
        }
    }
    return outputs.size();
}

// Brings the value kinds to one r,g,b triple for showing: an integer or a single number is
// repeated, so 0.5 becomes 0.5,0.5,0.5, and anything else is read as a colour.
std::array<double, 3> shownColor(const hostsim::TypedValue &value) {
    if (value.type == NOT_INTEGER) {
        double v = value.integer;
        return {v, v, v};
    }
    if (value.doubles() == 1) {
        return {value.number[0], value.number[0], value.number[0]};
    }
    return value.color();
}

// Both bounds belong to the range. A NaN fails both comparisons, so a colour holding one counts as
// outside.
bool inUnitRange(const hostsim::Color &color) {
    return std::all_of(color.begin(), color.end(), [](double c) { return c >= 0.0 && c <= 1.0; });
}

// A connected colour may be anything the connected node gives.
const char *const colorOutsideRange =
    "is outside 0 to 1 (r,g,b each from 0 to 1, or #rrggbb); the node keeps its colours within "
    "0 to 1";

} // namespace

// Gives nothing when the value fits, otherwise a phrase for what the control takes, worded to
// follow "takes" in the message of Session::set. The value's own type chooses the rule: a number,
// a colour, or an integer code.
std::optional<std::string> outsideRange(const hostsim::Panel &panel,
                                        const hostsim::ControlModel &control,
                                        const hostsim::PanelValue &value) {
    if (const double *number = std::get_if<double>(&value)) {
        const std::optional<hostsim::HintRange> &range = control.range;
        // A control without a range accepts any number. With one, both ends are allowed, and a NaN
        // is refused because it fails both comparisons.
        if (!range || (*number >= range->minimum && *number <= range->maximum)) {
            return std::nullopt;
        }
        // A percent control holds fractions, so its range is told in both forms: 0 to 1 is
        // followed by 0% to 100%, each bound times 100.
        std::string text = formatNumber(range->minimum) + " to " + formatNumber(range->maximum);
        return control.dataType == "percent"
                   ? text + " (" + formatNumber(range->minimum * 100) + "% to " +
                         formatNumber(range->maximum * 100) + "%)"
                   : text;
    }
    if (const hostsim::Color *color = std::get_if<hostsim::Color>(&value)) {
        return inUnitRange(*color) ? std::nullopt
                                   : std::optional<std::string>("r,g,b each from 0 to 1");
    }
    // A choice list's codes, or a popup's positions, its last entry among them.
    int32_t code = std::get<int32_t>(value);
    // A popup's entries are asked of the panel, a choice list's come with the control. With 5
    // entries the codes 0 to 4 pass, while -1 and 5 are refused; with no entries there is nothing
    // to check against and any code passes.
    size_t count = control.popup ? panel.popupItems(control.cid).size() : control.choices.size();
    if (count == 0 || (code >= 0 && size_t(code) < count)) {
        return std::nullopt;
    }
    // The count is at least 1 here, since zero returned above, so count - 1 cannot wrap round.
    std::string text =
        (control.popup ? "a position in its list, 0 to " : "0 to ") + std::to_string(count - 1);
    if (!control.popup) {
        std::string names;
        for (const std::string &choice : control.choices) {
            names += (names.empty() ? "" : ", ") + choice;
        }
        text += " (" + names + ")";
    }
    return text;
}

// A setting's vid is also its control's id, so the node has the setting when its panel has that
// control with a matching value kind. A node without a panel has none.
bool NodeRun::hasSetting(const Setting &setting) const {
    if (!hasPanel()) {
        return false;
    }
    // The control array has no length; an entry with id 0 ends it. The first control with the id
    // decides, and a wrong kind there answers false.
    for (const LWXPanelControl *c = panel().controls; c != nullptr && c->cid != 0; ++c) {
        if (c->cid == setting.vid) {
            // Held as the setting's kind, so that every value read or set
            // has the type the panel describes.
            return hostsim::valueKind(panel(), setting.vid) == valueKindOf(setting.kind);
        }
    }
    return false;
}

Session::Session(unsigned build, const std::string &release) : build_(build) {
    host_.registry().setBuild(build);
    // An unknown release name is no error here: releaseChosen_ stays unset, and openModule then
    // takes a release from the module's path.
    if (const hostsim::HostRelease *chosen = hostsim::findRelease(release)) {
        host_.registry().setRelease(*chosen);
        releaseChosen_ = true;
    }
    host_.nodes().setRecording(false);
    host_.images().setRecording(false);
    host_.images().offer();
    images_ = host_.images().funcs();
    // What the module tells the user is shown with the warnings.
    host_.messages().onPost = [this](const hostsim::InfoMessage &message) {
        warn("the module's message, " + message.text());
    };
}

// The release is settled before the module loads into this host. servers_ is read from the loaded
// module's descriptor, so a failed load leaves it as it was.
common::Failure Session::openModule(const std::string &path) {
    if (!releaseChosen_) {
        host_.registry().setRelease(hostsim::releaseFitting(path));
    }
    if (common::Failure failure = module_.load(path)) {
        return failure;
    }
    servers_ = hostsim::nodeServers(*module_.descriptor());
    return std::nullopt;
}

// A type can be asked for by its server name or by the name users see; the first server matching
// either wins. The pointer leads into servers_, so it holds until that list is filled again.
const hostsim::NodeServer *Session::findServer(const std::string &node) const {
    for (const hostsim::NodeServer &server : servers_) {
        if (nameKey(node) == nameKey(server.name) || nameKey(node) == nameKey(server.userName)) {
            return &server;
        }
    }
    return nullptr;
}

std::string Session::unknownNode(const std::string &node) const {
    std::string known;
    for (const hostsim::NodeServer &server : servers_) {
        known += (known.empty() ? "" : ", ") + server.userName;
    }
    return "unknown node " + quote(node) + " (the module offers " + known + ")";
}

// Creates one node and appends it to nodes_, activating its type on first use and sharing that
// type with later nodes of the same server. It leaves picked_ alone; that is the caller's part.
common::Failure Session::addNode(const hostsim::NodeServer &server) {
    // The lookup makes an empty slot for a new type. The slot is filled only after activation
    // succeeds, so a type that failed is tried afresh the next time.
    std::unique_ptr<hostsim::NodeType> &type = types_[server.name];
    if (type == nullptr) {
        auto made = std::make_unique<hostsim::NodeType>(host_, server);
        if (common::Failure failure = made->activate()) {
            return failure;
        }
        type = std::move(made);
    }
    auto run = std::make_unique<NodeRun>();
    run->server = server.name;
    run->userName = server.userName;
    // Each earlier node of the same server adds one, so the third node of a type gets a number two
    // above the first one's.
    for (const auto &other : nodes_) {
        run->number += other->server == server.name;
    }
    LWError err = nullptr;
    run->instance = type->create(&err);
    // The module may fail without giving a reason, so err is tested before it goes into the text.
    if (!run->instance) {
        return std::string("the node could not be created: ") + (err ? err : "no reason");
    }
    run->panelless = server.iface == nullptr || server.iface->activate == nullptr;
    // From here the node belongs to the session, and nodes_.back() is how callers reach it. A
    // failure returned below, about its panel, still leaves it in the list.
    nodes_.push_back(std::move(run));
    // A node without an interface is accepted as it is, unless panelsRequired_ is set; its text
    // then ends the message by saying what needs the panel.
    if (nodes_.back()->panelless) {
        return panelsRequired_
                   ? common::Failure(server.userName + " has no interface to make a panel, " +
                                     *panelsRequired_)
                   : std::nullopt;
    }
    return nodes_.back()->instance.openPanel();
}

// An unknown name is marked as a usage fault, while a node that fails to be made is not. On any
// failure of addNode picked_ becomes null, so no earlier node passes for the one asked for.
common::Failure Session::useNode(const std::string &node) {
    const hostsim::NodeServer *server = findServer(node);
    if (server == nullptr) {
        usageFault_ = true;
        return unknownNode(node);
    }
    common::Failure failure = addNode(*server);
    picked_ = failure ? nullptr : nodes_.back().get();
    return failure;
}

common::Failure Session::loadScene(const std::string &file) {
    // The same path that stands for standard output when writing stands for standard input here;
    // messages then name it in words.
    const std::string path = file == common::standardOutputPath ? "standard input" : file;
    // Each node is activated and created when the scene reaches it, then
    // loads its blocks.
    common::Failure failed;
    hostsim::NodeLoaders loaders;
    for (const hostsim::NodeServer &server : servers_) {
        // The loaders refer to this call's failed and to entries of servers_, so they must not be
        // kept beyond this function.
        loaders[server.name] = [this, &server, &failed](const LWLoadState *load) {
            // The first node that cannot be made stops the rest: later loaders return at once,
            // which keeps the first reason for the caller.
            if (failed || (failed = addNode(server))) {
                return;
            }
            // addNode has just appended the node, so the last one in the list is the one whose
            // blocks come next.
            NodeRun &run = *nodes_.back();
            run.fromScene = true;
            run.instance.type()->funcs().load(run.instance.inst(), load);
        };
    }
    // Image paths in the scene are relative to its folder; standard input's
    // to the current folder.
    bool input = file == common::standardOutputPath;
    host_.images().setSceneFolder(input ? std::string() : folderOf(path));
    // The list of load failures grows over the session's life. Its length beforehand marks where
    // this scene's own failures begin.
    size_t failuresBefore = host_.images().loadFailures().size();
    hostsim::SceneLoadReport report;
    std::vector<unsigned char> bytes;
    common::Progress progress("loading " + path);
    if (!input) {
        report = hostsim::loadSceneFile(file, images_, loaders);
    } else if (common::Failure reason = common::readStandardInput(bytes)) {
        report.error = *reason;
    } else {
        report = hostsim::loadScene(bytes.data(), bytes.size(), images_, loaders);
    }
    progress.finish();
    // A node's failure is told before the reader's, since it gives the actual reason even when the
    // scene itself read well.
    if (failed) {
        return failed;
    }
    if (!report.ok()) {
        return path + ": " + report.error;
    }
    std::set<std::string> missing;
    const auto &failures = host_.images().loadFailures();
    for (size_t i = failuresBefore; i < failures.size(); ++i) {
        // An image named by several nodes may fail several times; the set lets each reference
        // through once, with its first reason.
        if (missing.insert(failures[i].reference).second) {
            warn(path + ": the image " + quote(failures[i].reference) + " cannot be loaded (" +
                 failures[i].reason +
                 "); nodes that use it show no image, and a saved scene keeps its reference");
        }
    }
    for (const std::string &type : report.unknownTypes) {
        warn(path + ": passed over a node of unknown type " + quote(type) +
             "; a saved copy leaves it out");
    }
    // Unknown types alone are just warnings, but a scene made of nothing else leaves no node to
    // work on, and pick needs at least one.
    if (nodes_.empty()) {
        return path + ": the scene holds no node";
    }
    return std::nullopt;
}

// Reads NAME or NAME#N and points picked_ at that node, counting nodes of the type from 1 in the
// order they were added. A refusal leaves picked_ unchanged.
common::Failure Session::pick(const std::string &wanted) {
    std::string name = wanted;
    long long number = 1;
    // The last # divides name and number, so Morvane#2 becomes Morvane and 2. Without one the
    // number stays 1.
    size_t hash = wanted.rfind('#');
    if (hash != std::string::npos) {
        name = wanted.substr(0, hash);
        std::optional<long long> n = parseInteger(wanted.substr(hash + 1), 1, 1000000);
        if (!n) {
            usageFault_ = true;
            return "malformed node " + quote(wanted) + " (expected NAME or NAME#N, N from 1)";
        }
        number = *n;
    }
    // An empty request means the first node. A request such as #2 has an empty name too, but goes
    // on to the lookup by type.
    if (name.empty() && hash == std::string::npos) {
        picked_ = nodes_.front().get();
        return std::nullopt;
    }
    const hostsim::NodeServer *server = findServer(name);
    if (server == nullptr) {
        usageFault_ = true;
        return unknownNode(name);
    }
    int found = 0;
    for (const auto &run : nodes_) {
        // The count goes up only for nodes of the wanted type: among nodes A, B, A the request A#2
        // picks the third. When the loop runs out, found is the type's total, which the message
        // below reports.
        if (run->server == server->name && ++found == number) {
            picked_ = run.get();
            return std::nullopt;
        }
    }
    const std::string &user = server->userName;
    return "no " + user + "#" + std::to_string(number) + " here: there " +
           (found == 1 ? "is 1 " : "are " + std::to_string(found) + " ") + user + " node" +
           (found == 1 ? "" : "s");
}

// The list is walked afresh on each call, so the count takes in images added by the module or a
// scene as well as by addImage.
int Session::imageCount() const {
    int count = 0;
    for (LWImageID it = images_->first(); it != nullptr; it = images_->next(it)) {
        ++count;
    }
    return count;
}

common::Failure Session::addImage(const std::string &path) {
    common::Progress progress("loading " + path);
    LWImageID image = images_->load(path.c_str());
    progress.finish();
    if (image == nullptr) {
        // Marks the failure as the image's, so that setUp does not count it as a usage fault when
        // it came from a setting. The reason is taken from the newest entry in the failure list.
        imageFault_ = true;
        const auto &failures = host_.images().loadFailures();
        return quote(path) + ": " +
               (failures.empty() ? std::string("the image list cannot load it")
                                 : failures.back().reason);
    }
    return std::nullopt;
}

void Session::warnKept(const Setting &setting, const std::string &name, const std::string &value) {
    // The panel keeps TextureV within its own bounds, narrower than its range.
    if (setting.kind != Setting::TextureV) {
        return;
    }
    // The panel is read back after the set and compared exactly with what was typed. When either
    // number is unavailable there is nothing to compare, and no warning is given.
    std::optional<double> v = picked_->panel().getFloat(setting.vid);
    std::optional<double> typed = parseNumber(value);
    if (v && typed && !(*v == *typed)) {
        warn(name + "=" + value + " is outside what the panel keeps; the node keeps " +
             formatNumber(*v));
    }
}

// Takes a setting as text in stages: find it, parse by kind, check the range, hand it to the
// panel. Text that does not parse or is out of range is refused before the panel sees it.
common::Failure Session::set(const std::string &name, const std::string &value) {
    NodeRun &run = *picked_;
    if (!run.hasPanel()) {
        return run.userName + " has no panel (its module gives it no interface), so no setting " +
               quote(name);
    }
    const Setting *setting = findSetting(name);
    // A known setting name takes precedence; the labels are searched only when findSetting gave
    // nothing, and the search stops at the first label that leads to a setting.
    for (const LWXPanelControl *c = run.panel().controls;
         setting == nullptr && c != nullptr && c->cid != 0; ++c) {
        // Named by the label the panel shows ("Virtual Key: Value 0").
        if (c->label != nullptr && *c->label != '\0' && nameKey(c->label) == nameKey(name)) {
            setting = settingOf(c->cid);
        }
    }
    // The null test must come first, as hasSetting needs a real setting. The two cases differ in
    // wording: a name nobody knows, or a setting this node lacks.
    if (setting == nullptr || !run.hasSetting(*setting)) {
        return (setting == nullptr ? "unknown setting " : run.userName + " has no setting ") +
               quote(name) + " (" + run.userName + " has " +
               (settingNames(run).empty() ? std::string("none") : settingNames(run)) + ")";
    }
    std::string bad = "malformed value for " + std::string(setting->name) + ": " + quote(value);
    // The alternative stored here must match the setting's kind, a double, a colour or an int32_t,
    // because outsideRange and setPanelValue go by it.
    hostsim::PanelValue typed;
    switch (setting->kind) {
    case Setting::Key:
    case Setting::TextureV:
    case Setting::Ext: {
        std::optional<double> v =
            setting->kind == Setting::Ext ? parseFraction(value) : parseNumber(value);
        if (!v) {
            return bad + (setting->kind == Setting::Ext ? " (expected a number or N%)"
                                                        : " (expected a number)");
        }
        typed = *v;
        break;
    }
    case Setting::Color: {
        std::optional<std::array<double, 3>> v = parseColor(value);
        if (!v) {
            return bad + " (expected r,g,b, #rrggbb or #rgb)";
        }
        typed = *v;
        break;
    }
    case Setting::Curve: {
        std::optional<int> v = parseCurve(value);
        if (!v) {
            return bad + " (expected step, linear, cube, eIn, Out or a code)";
        }
        typed = int32_t(*v);
        break;
    }
    case Setting::Image: {
        if (value.empty()) {
            return bad + " (expected a position or an image file)";
        }
        // Whole numbers are read as positions first, so a file named just 3 is taken for position
        // 3; ./3 names the file.
        std::optional<long long> position = parseInteger(value, INT32_MIN, INT32_MAX);
        if (!position) {
            if (common::Failure failure = addImage(value)) {
                return failure;
            }
            // The image just loaded is taken to be the last in the list, so its position equals
            // the new count: the third image is at 3. It stays loaded even if a later check
            // refuses the setting.
            position = imageCount();
        }
        typed = int32_t(*position);
        break;
    }
    }
    // The panel is described after any image was loaded, so the check is made against the list as
    // it now stands. Controls with another id are passed over.
    for (const hostsim::ControlModel &control : hostsim::describePanel(run.panel()).controls) {
        std::optional<std::string> range =
            control.cid == setting->vid ? outsideRange(run.panel(), control, typed) : std::nullopt;
        if (range) {
            return std::string(setting->name) + " takes " + *range +
                   (setting->kind == Setting::Image ? ", or an image file" : "") + ", not " +
                   quote(value);
        }
    }
    int taken = hostsim::setPanelValue(run.panel(), setting->vid, typed);
    // The entry that asks for a file comes right after the images: with 2 images it is position 3.
    // A value that is a file name parses to nothing and cannot equal that number.
    if (taken == 0 && setting->kind == Setting::Image &&
        parseInteger(value, INT32_MIN, INT32_MAX) == imageCount() + 1) {
        return "the panel did not take image=" + quote(value) + ": position " +
               std::to_string(imageCount() + 1) +
               " is its \"(load Image)\" entry, which asks for a file; give the file "
               "instead (image=FILE)";
    }
    if (taken == 0) {
        return "the panel did not take " + std::string(setting->name) + "=" + quote(value);
    }
    // Noted only once the panel has taken the value, so a refused setting does not count as the
    // user's.
    run.userSet.insert(setting->vid);
    warnKept(*setting, setting->name, value);
    return std::nullopt;
}

// Runs the request's parts in a fixed order: nodes, pick, images, settings, connections. Each loop
// tests failure first, so the first one ends the work and is returned, with what was done before
// it left in place.
common::Failure Session::setUp(const SessionRequest &request) {
    common::Failure failure;
    usageFault_ = imageFault_ = false;
    if (request.scene.empty()) {
        // Cuts off any #N, since the number matters to pick and not to which type is made. Without
        // a # the whole text is kept.
        std::string name = request.node.substr(0, request.node.rfind('#'));
        // With no name given, a module that lacks Morvane gets its first server instead. An empty
        // server list also counts as ours, which keeps front() from being called on it and lets
        // useNode report the unknown node.
        bool ours = findServer("Morvane") != nullptr || servers_.empty();
        failure = useNode(!name.empty() ? name : ours ? "Morvane" : servers_.front().name);
    } else {
        failure = loadScene(request.scene);
    }
    NodeRun *newest = nullptr; // the last added node of the type --node names
    // A request with #N matches no type name as a whole, so newest stays null and pick counts
    // through all nodes, the added ones included.
    const hostsim::NodeServer *named = findServer(request.node);
    for (size_t i = 0; !failure && i < request.addNodes.size(); ++i) {
        failure = useNode(request.addNodes[i]);
        if (!failure && named != nullptr && picked_->server == named->name) {
            newest = picked_;
        }
    }
    if (!failure && newest != nullptr) {
        picked_ = newest; // a bare --node of a type just added means the new node
    } else if (!failure) {
        failure = pick(request.node);
    }
    // Images are loaded before the settings are applied, so an image setting can name one of them
    // by its position.
    for (size_t i = 0; !failure && i < request.images.size(); ++i) {
        failure = addImage(request.images[i]);
    }
    for (size_t i = 0; !failure && i < request.sets.size(); ++i) {
        failure = set(request.sets[i].first, request.sets[i].second);
        // A refused setting is the request's mistake, except when the cause was an image file that
        // did not load.
        usageFault_ = failure && !imageFault_;
    }
    for (size_t i = 0; !failure && i < request.connects.size(); ++i) {
        failure = connect(request.connects[i].first, request.connects[i].second);
        usageFault_ = bool(failure);
    }
    return failure;
}

// Both names are checked before either is stored, so a refusal keeps the earlier choice. An empty
// output means the first; an empty input leaves the choice to drivenInput.
common::Failure Session::chooseInputOutput(const std::string &input, const std::string &output) {
    const NodeRun &run = *picked_;
    if (!input.empty() && inputNamed(run, input) == nullptr) {
        return run.userName + " has no input " + quote(input) + " (it has " +
               (run.node().inputs.empty() ? std::string("none") : inputNames(run)) + ")";
    }
    if (!output.empty() && outputNamed(run, output) == run.node().outputs.size()) {
        return run.userName + " has no output " + quote(output) + " (it has " +
               (run.node().outputs.empty() ? std::string("none") : outputNames(run)) + ")";
    }
    input_ = input;
    outputIndex_ = output.empty() ? 0 : outputNamed(run, output);
    return std::nullopt;
}

// The chosen input, or else the one called Input, or else the node's first. It is looked up on the
// picked node at each call; null means the node has no inputs or lacks the one chosen by name.
hostsim::Input *Session::drivenInput() const {
    const NodeRun &run = *picked_;
    if (hostsim::Input *named = inputNamed(run, input_.empty() ? "Input" : input_)) {
        return named;
    }
    return input_.empty() && !run.node().inputs.empty() ? run.node().inputs.front().get() : nullptr;
}

// The index may lie past the end, as on a node without outputs; the name is then empty, and
// outputType gives 0 in the same case.
std::string Session::outputName() const {
    const auto &outputs = picked_->node().outputs;
    return outputIndex_ < outputs.size() ? outputs[outputIndex_]->name : std::string();
}

int Session::outputType() const {
    const auto &outputs = picked_->node().outputs;
    return outputIndex_ < outputs.size() ? outputs[outputIndex_]->type : 0;
}

common::Failure Session::connect(const std::string &input, const std::string &value) {
    NodeRun &run = *picked_;
    hostsim::Input *found = nullptr;
    for (const auto &in : run.node().inputs) {
        // An input also matches when both names lead to the same setting. The null test is needed
        // because two unknown names would both give null and so compare equal. With several
        // matches the last one is used.
        if (nameKey(in->name) == nameKey(input) ||
            (findSetting(input) != nullptr && findSetting(input) == findSetting(in->name))) {
            found = in.get();
        }
    }
    if (found == nullptr) {
        return run.userName + " has no input " + quote(input) + " to connect (it has " +
               inputNames(run) + ")";
    }
    hostsim::Color color{};
    // A single number is tried first and fills all three channels, so 0.5 on a colour input is
    // grey. The r,g,b and # forms are taken for colour inputs alone.
    if (std::optional<double> v = parseNumber(value)) {
        color = {*v, *v, *v};
    } else if (std::optional<std::array<double, 3>> c = parseColor(value);
               c && found->type == NOT_COLOR) {
        color = *c;
    } else {
        return "malformed value for input " + quote(found->name) + ": " + quote(value) +
               (found->type == NOT_COLOR ? " (expected a number, r,g,b, #rrggbb or #rgb)"
                                         : " (expected a number)");
    }
    const Setting *setting = findSetting(found->name);
    // Values outside 0 to 1 are connected all the same, with a warning. For a Key or Ext input the
    // warning names the end it counts as: 1.5 as 1, -0.2 as 0.
    if (found->type == NOT_COLOR && !inUnitRange(color)) {
        warn(found->name + "=" + value + " " + colorOutsideRange);
    } else if (setting != nullptr &&
               (setting->kind == Setting::Key || setting->kind == Setting::Ext) &&
               !(color[0] >= 0.0 && color[0] <= 1.0)) {
        warn(found->name + "=" + value + " is outside 0 to 1; the node counts it as " +
             (color[0] > 1.0 ? "1" : "0"));
    }
    // Connects by the input's own name, as the caller may have used another name for the same
    // setting.
    host_.nodes().connect(run.node(), found->name, color);
    return std::nullopt;
}

hostsim::TypedValue Session::evaluateOutput(const LWNodalAccess &access) {
    // The node works on a copy, so fields it changes in the record do not reach the caller;
    // evaluateIn hands over the caller's own record instead.
    LWNodalAccess record = access;
    return picked_->instance.evaluateOutputIn(outputIndex_, record);
}

std::array<double, 3> Session::evaluate(const LWNodalAccess &access) {
    return shownColor(evaluateOutput(access));
}

std::array<double, 3> Session::evaluateIn(LWNodalAccess &record) {
    return shownColor(picked_->instance.evaluateOutputIn(outputIndex_, record));
}

// Replaces the constant or adds a source at the input drivenInput finds. On a node without such an
// input nothing happens.
void Session::connectInput(hostsim::InputFunction source) {
    if (hostsim::Input *input = drivenInput()) {
        host_.nodes().connect(picked_->node(), input->name, std::move(source));
    }
}

// Finds the input the same way as connectInput, so it undoes that call as long as the picked node
// and the chosen input are unchanged in between.
void Session::disconnectInput() {
    hostsim::Input *input = drivenInput();
    if (input != nullptr && input->connected) {
        host_.nodes().disconnect(picked_->node(), input->name);
    }
}

common::Failure Session::save(const std::string &path, hostsim::SceneForm form) {
    std::vector<hostsim::SceneNode> nodes;
    for (const auto &run : nodes_) {
        // Each entry pairs the live instance with its type's save function and borrows both from
        // nodes_. The order is that of nodes_, the one pick counts by.
        nodes.push_back({run->server, run->instance.inst(), run->instance.type()->funcs().save});
    }
    // The folder is set before the images are gathered and written, because a scene's image paths
    // are relative to its own folder. It stays set after the save.
    host_.images().setSceneFolder(folderOf(path));
    std::vector<LWImageID> sceneImages = host_.images().sceneImages();
    return hostsim::saveSceneFile(path, form, images_, nodes, &sceneImages);
}

} // namespace tool
