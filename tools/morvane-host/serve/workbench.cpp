#include "workbench.h"

#include "../patterns.h"
#include "../render.h"
#include "../values.h"

#include "hostsim/fileread.h"
#include "hostsim/filewrite.h"
#include "hostsim/nodes.h"

#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>

namespace tool {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string base64(const std::vector<unsigned char> &bytes) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            n |= uint32_t(bytes[i + 1]) << 8;
        }
        if (i + 2 < bytes.size()) {
            n |= bytes[i + 2];
        }
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? table[n & 63] : '=';
    }
    return out;
}

void appendBytes(void *context, void *data, int size) {
    auto *out = static_cast<std::vector<unsigned char> *>(context);
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    out->insert(out->end(), bytes, bytes + size);
}

std::string pngDataUrl(int width, int height, const std::vector<unsigned char> &rgb) {
    std::vector<unsigned char> png;
    stbi_write_png_to_func(appendBytes, &png, width, height, 3, rgb.data(), width * 3);
    return "data:image/png;base64," + base64(png);
}

// Letters, digits, dot, dash and underscore of the name's last part, so an
// upload's name never leads outside the folder it is written to.
std::string safeFileName(const std::string &name) {
    size_t slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string safe;
    for (char ch : base) {
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                     (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '_';
        safe += plain ? ch : '_';
    }
    while (!safe.empty() && safe[0] == '.') {
        safe.erase(0, 1);
    }
    if (safe.size() > 64) {
        safe.erase(0, safe.size() - 64);
    }
    return safe.empty() ? "upload" : safe;
}

bool insideFolder(const fs::path &path, const fs::path &folder) {
    fs::path normal = path.lexically_normal();
    auto p = normal.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == normal.end() || *p != *f) {
            return false;
        }
    }
    return p != normal.end();
}

std::string textOf(const json &value) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number()) {
        return formatNumber(value.get<double>());
    }
    return "";
}

// A value with its text as `show` prints it.
json numberJson(double v, bool single) {
    return json{{"text", formatStored(v, single)}, {"value", std::isfinite(v) ? json(v) : json()}};
}

json numberOrNull(double v) {
    return std::isfinite(v) ? json(v) : json();
}

void writeUpload(const fs::path &path, const std::string &bytes) {
    if (hostsim::writeWholeFile(path.u8string(), {bytes.begin(), bytes.end()})) {
        throw Refusal{507, "the upload could not be stored"};
    }
}

} // namespace

std::optional<uint32_t> idFrom(const json &value) {
    if (value.is_number_unsigned()) {
        uint64_t n = value.get<uint64_t>();
        return n <= UINT32_MAX ? std::optional<uint32_t>(uint32_t(n)) : std::nullopt;
    }
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        int base = text.rfind("0x", 0) == 0 ? 16 : 10;
        try {
            size_t used = 0;
            unsigned long n = std::stoul(text, &used, base);
            if (used == text.size() && n <= UINT32_MAX) {
                return uint32_t(n);
            }
        } catch (const std::exception &) {
        }
    }
    return std::nullopt;
}

hostsim::Failure Workbench::start() {
    const SessionRequest &request = options_.request;
    hostsim::Failure failure = rebuild([&](Session &s) { return s.setUp(request); });
    for (const auto &connection : request.connects) {
        constants_[constantKey(connection.first)] = connection.second;
    }
    // What the command line loaded may be named again by scenes.
    givenImages_ = failure ? std::vector<std::string>() : imagePaths();
    return failure;
}

json Workbench::state() {
    requireNode();
    hostsim::Panel &panel = session_->panel();
    hostsim::PanelModel model = hostsim::describePanel(panel);
    json controls = json::array();
    for (const hostsim::ControlModel &c : model.controls) {
        json control{{"id", c.cid},
                     {"hex", hostsim::hexId(c.cid)},
                     {"label", c.label},
                     {"ctrlClass", c.ctrlClass},
                     {"dataType", c.dataType},
                     {"slider", c.slider},
                     {"group", c.group},
                     {"choices", c.choices},
                     {"popup", c.popup},
                     {"button", c.button}};
        if (c.range) {
            control["range"] = {
                {"min", c.range->minimum}, {"max", c.range->maximum}, {"digits", c.range->digits}};
        }
        if (c.disabledBy != 0) {
            control["disabledBy"] = c.disabledBy;
            control["disabledValues"] = c.disabledValues;
        }
        if (c.popup) {
            control["items"] = panel.popupItems(c.cid);
        }
        control["value"] = valueOf(panel, c);
        controls.push_back(std::move(control));
    }
    json inputs = json::array();
    for (const auto &input : session_->picked().node().inputs) {
        auto constant = constants_.find(constantKey(input->name));
        bool known = constant != constants_.end() && input->connected;
        inputs.push_back({{"name", input->name},
                          {"kind", input->type == NOT_COLOR ? "color" : "scalar"},
                          {"preview", input->name == "Input"},
                          {"connected", input->connected},
                          {"constant", known ? constant->second : ""}});
    }
    json images = json::array();
    if (LWImageList *list = session_->images()) {
        for (LWImageID it = list->first(); it != nullptr; it = list->next(it)) {
            const char *name = list->name(it);
            images.push_back(name != nullptr ? name : "");
        }
    }
    json servers = json::array();
    for (const hostsim::NodeServer &type : session_->nodeTypes()) {
        servers.push_back({{"name", type.name}, {"user", type.userName}});
    }
    json nodes = json::array();
    int picked = 0;
    for (const auto &run : session_->nodes()) {
        if (run.get() == &session_->picked()) {
            picked = int(nodes.size());
        }
        nodes.push_back({{"server", run->server},
                         {"user", run->userName},
                         {"number", run->number},
                         {"label", run->label()}});
    }
    return {{"servers", servers},
            {"node", {{"server", session_->serverName()}, {"user", session_->userName()}}},
            {"controls", controls},
            {"groups", model.groups},
            {"inputs", inputs},
            {"images", images},
            {"nodes", nodes},
            {"picked", picked},
            {"commands", session_->host().commands().commands()},
            {"warnings", session_->warnings()},
            {"maxUpload", options_.maxUpload}};
}

json Workbench::set(const json &request, const std::optional<std::string> &file) {
    requireNode();
    hostsim::Panel &panel = session_->panel();
    hostsim::PanelModel model = hostsim::describePanel(panel);
    std::optional<uint32_t> id = idFrom(request.value("id", json()));
    const hostsim::ControlModel *control = nullptr;
    for (const hostsim::ControlModel &c : model.controls) {
        if (id && c.cid == *id) {
            control = &c;
        }
    }
    std::optional<hostsim::ValueKind> kind =
        control != nullptr ? hostsim::valueKind(panel, control->cid) : std::nullopt;
    if (!kind) {
        throw Refusal{400,
                      "no control with a value has the id " + textOf(request.value("id", json()))};
    }
    int event =
        request.value("event", std::string("value")) == "track" ? LWXPEVENT_TRACK : LWXPEVENT_VALUE;
    const json value = request.value("value", json());
    std::string bad = "malformed value for " + hostsim::hexId(control->cid) + ": " + value.dump();
    hostsim::FileRequest &requester = session_->host().fileRequest();
    size_t requestsBefore = requester.requests().size();
    int imagesBefore = session_->imageCount();
    if (file) {
        requester.choose(*file);
    }
    hostsim::PanelValue typed;
    switch (*kind) {
    case hostsim::ValueKind::Color: {
        if (!value.is_array() || value.size() != 3) {
            throw Refusal{400, bad + " (three numbers expected)"};
        }
        hostsim::Color rgb{};
        for (size_t i = 0; i < 3; ++i) {
            std::optional<double> v = parseNumber(textOf(value[i]));
            if (!v) {
                throw Refusal{400, bad};
            }
            rgb[i] = *v;
        }
        typed = rgb;
        break;
    }
    case hostsim::ValueKind::Integer: {
        std::optional<long long> v = parseInteger(textOf(value), INT32_MIN, INT32_MAX);
        if (!v) {
            throw Refusal{400, bad};
        }
        typed = int32_t(*v);
        break;
    }
    case hostsim::ValueKind::Number: {
        std::optional<double> v = parseNumber(textOf(value));
        if (!v) {
            throw Refusal{400, bad};
        }
        typed = *v;
        break;
    }
    }
    int taken = hostsim::setPanelValue(panel, control->cid, typed, event);
    requester.cancel();
    session_->picked().userSet.insert(control->cid);
    if (file && session_->imageCount() == imagesBefore) {
        std::error_code ignored;
        fs::remove(*file, ignored);
        throw Refusal{422, "the uploaded file is not an image the host can read"};
    }
    json answer = state();
    answer["taken"] = taken != 0;
    if (requester.requests().size() > requestsBefore && !file) {
        const hostsim::FileRequestRecord &asked = requester.requests().back();
        answer["fileRequest"] = {{"title", asked.title},
                                 {"fileType", asked.fileType},
                                 {"id", control->cid},
                                 {"value", value}};
    }
    return answer;
}

std::string Workbench::store(const std::string &name, const std::string &bytes) {
    fs::path own = folder_ / std::to_string(++uploads_);
    std::error_code ec;
    fs::create_directory(own, ec);
    fs::path path = own / safeFileName(name);
    writeUpload(path, bytes);
    return path.string();
}

json Workbench::press(const json &request) {
    requireNode();
    hostsim::Panel &panel = session_->panel();
    std::optional<uint32_t> id = idFrom(request.value("id", json()));
    if (!id || panel.buttons.count(*id) == 0) {
        throw Refusal{400, "no button has the id " + textOf(request.value("id", json()))};
    }
    panel.press(*id);
    return state();
}

json Workbench::connect(const json &request) {
    requireNode();
    std::string input = request.value("input", std::string());
    std::string value = textOf(request.value("value", json()));
    if (hostsim::Failure failure = session_->connect(input, value)) {
        throw Refusal{400, *failure};
    }
    constants_[constantKey(input)] = value;
    return state();
}

json Workbench::disconnect(const json &request) {
    requireNode();
    std::string input = request.value("input", std::string());
    hostsim::Node &node = session_->picked().node();
    hostsim::Input *found = node.input(input);
    if (found == nullptr || input == "Input") {
        throw Refusal{400, session_->userName() + " has no input \"" + input + "\" to disconnect"};
    }
    if (found->connected) {
        session_->host().nodes().disconnect(node, input);
    }
    constants_.erase(constantKey(input));
    return state();
}

json Workbench::useNode(const json &request) {
    requireNode();
    std::string server = request.value("server", std::string());
    bool add = request.value("add", false);
    if (add || session_->pick(server)) {
        if (hostsim::Failure failure = session_->useNode(server)) {
            throw Refusal{400, *failure};
        }
    }
    return state();
}

json Workbench::pickNode(const json &request) {
    requireNode();
    json index = request.value("index", json());
    const auto &nodes = session_->nodes();
    if (!index.is_number_integer() || index.get<long long>() < 0 ||
        size_t(index.get<long long>()) >= nodes.size()) {
        throw Refusal{400, "no node of the scene has the index " + index.dump()};
    }
    if (hostsim::Failure failure = session_->pick(nodes[index.get<size_t>()]->label())) {
        throw Refusal{400, *failure};
    }
    return state();
}

std::vector<unsigned char> Workbench::saveScene(const json &request) {
    requireNode();
    std::string form = request.value("form", std::string("text"));
    if (form != "text" && form != "binary") {
        throw Refusal{400, "the scene form is text or binary, not \"" + form + "\""};
    }
    fs::path path = folder_ / "saved.scene";
    if (hostsim::Failure failure =
            session_->save(path.string(), form == "text" ? hostsim::SceneForm::Text
                                                         : hostsim::SceneForm::Binary)) {
        throw Refusal{500, *failure};
    }
    std::vector<unsigned char> bytes;
    if (std::optional<std::string> reason = hostsim::readRegularFile(path.u8string(), bytes)) {
        throw Refusal{500, "the saved scene cannot be read: " + *reason};
    }
    return bytes;
}

json Workbench::openScene(const std::string &bytes) {
    if (!hostsim::sceneFormOf(reinterpret_cast<const unsigned char *>(bytes.data()),
                              bytes.size())) {
        throw Refusal{400, "the upload is not a scene file"};
    }
    fs::path path = folder_ / ("opened-" + std::to_string(++uploads_) + ".scene");
    writeUpload(path, bytes);
    checkImages(path);
    // The session as it was, to come back to when the scene fails.
    std::string backup = (folder_ / "before-open.scene").string();
    std::string label = session_->picked().label();
    bool saved = !session_->save(backup, hostsim::SceneForm::Binary);
    auto loadAndPick = [](const std::string &scene, const std::string &node) {
        return [scene, node](Session &s) {
            hostsim::Failure failure = s.loadScene(scene);
            return failure ? failure : s.pick(node);
        };
    };
    if (hostsim::Failure failure = rebuild(loadAndPick(path.string(), ""))) {
        if (!saved || rebuild(loadAndPick(backup, label))) {
            rebuild([](Session &s) { return s.useNode("Morvane"); });
        }
        throw Refusal{400, *failure};
    }
    return state();
}

json Workbench::preview() {
    requireNode();
    int threads = int(std::thread::hardware_concurrency());
    threads = threads > 0 ? threads : 1;
    std::vector<unsigned char> strip =
        render(*session_, RenderJob{stripWidth, stripHeight, threads, Pattern::Ramp});
    std::vector<unsigned char> radial =
        render(*session_, RenderJob{radialSize, radialSize, threads, Pattern::Radial});
    // Input driven by the ramp again, and the strip's colours unrounded.
    session_->connectInput([](const LWNodalAccess &access) {
        double t = patternValue(Pattern::Ramp, access.sx, 0, stripWidth, 1);
        return hostsim::Color{t, t, t};
    });
    json colors = json::array();
    for (int x = 0; x < stripWidth; ++x) {
        LWNodalAccess access =
            hostsim::sampleAt(double(x) / (stripWidth - 1), 0.0, 1.0 / stripWidth);
        access.sx = x;
        std::array<double, 3> c = session_->evaluate(access);
        colors.push_back({numberOrNull(c[0]), numberOrNull(c[1]), numberOrNull(c[2])});
    }
    return {{"strip", pngDataUrl(stripWidth, stripHeight, strip)},
            {"radial", pngDataUrl(radialSize, radialSize, radial)},
            {"colors", colors}};
}

void Workbench::requireNode() const {
    if (session_ == nullptr || !session_->ready()) {
        throw Refusal{409, "no node is loaded"};
    }
}

std::string Workbench::constantKey(const std::string &input) const {
    return session_->picked().label() + "/" + input;
}

json Workbench::valueOf(hostsim::Panel &panel, const hostsim::ControlModel &c) {
    bool single = session_->picked().fromFloatField(c.cid);
    std::optional<hostsim::PanelValue> value = hostsim::panelValue(panel, c.cid);
    if (!value) {
        return json();
    }
    if (const hostsim::Color *rgb = std::get_if<hostsim::Color>(&*value)) {
        return json::array({numberJson((*rgb)[0], single), numberJson((*rgb)[1], single),
                            numberJson((*rgb)[2], single)});
    }
    if (const int32_t *code = std::get_if<int32_t>(&*value)) {
        return json(*code);
    }
    return numberJson(std::get<double>(*value), single);
}

std::vector<std::string> Workbench::imagePaths() {
    std::vector<std::string> paths;
    for (LWImageID image : session_->host().images().images()) {
        const hostsim::Image &img = hostsim::Image::of(image);
        if (!img.path.empty()) {
            paths.push_back(img.path);
        }
    }
    return paths;
}

hostsim::Failure Workbench::rebuild(const std::function<hostsim::Failure(Session &)> &make) {
    session_.reset();
    constants_.clear();
    session_ = std::make_unique<Session>(options_.build);
    session_->host().fileRequest().cancel();
    session_->host().commands().offer();
    if (options_.maxPixels != 0) {
        session_->host().images().setMaxPixels(options_.maxPixels);
    }
    hostsim::Failure failure = session_->openModule(options_.module);
    return failure ? failure : make(*session_);
}

void Workbench::checkImages(const fs::path &scene) {
    static thread_local std::vector<std::string> references;
    references.clear();
    LWImageList recorder{};
    recorder.sceneLoad = [](const LWLoadState *load) -> LWImageID {
        char text[4096] = "";
        load->readStr(load->readData, text, sizeof text);
        references.push_back(text);
        return nullptr;
    };
    hostsim::SceneLoadReport report = hostsim::loadSceneFile(scene.string(), &recorder, {});
    if (!report.ok()) {
        throw Refusal{400, "the scene cannot be read: " + report.error};
    }
    for (const std::string &reference : references) {
        if (reference.empty() || reference.rfind(hostsim::memoryImageMark, 0) == 0) {
            continue;
        }
        fs::path image(reference);
        image = (image.is_absolute() ? image : scene.parent_path() / image).lexically_normal();
        bool given =
            std::any_of(givenImages_.begin(), givenImages_.end(), [&](const std::string &path) {
                return fs::path(path).lexically_normal() == image;
            });
        if (!given && !insideFolder(image, folder_)) {
            throw Refusal{400,
                          "the scene names an image outside the workbench's uploads: " + reference};
        }
    }
}

} // namespace tool
