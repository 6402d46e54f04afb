/*
 * Serves a local web page on which a user edits a node's panel, connects inputs, opens and saves
 * scenes and sees previews. HTTP handlers run on the server's own threads but hand their work to
 * PanelThread, which runs it one task at a time against the single Workbench; that is why the
 * Workbench has no locks. A Refusal thrown during such work travels back through the future and
 * becomes the JSON error answer. serve() ties the parts together, and its order matters: paths are
 * made absolute before the working folder changes, and stop signals are blocked before the first
 * thread starts. The session is also created and destroyed on the panel thread.
 */
#include "serve.h"

#include "patterns.h"
#include "render.h"
#include "session.h"
#include "values.h"
#include "webfiles.h"

#include "hostsim/fileread.h"
#include "hostsim/filewrite.h"
#include "hostsim/nodes.h"
#include "hostsim/panelmodel.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace tool {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The preview's sizes: a strip of Input 0..1 and a radial render.
const int stripWidth = 512, stripHeight = 24, radialSize = 192;

// A request the page got wrong: answered with status and message.
struct Refusal {
    // An HTTP status. The type does not derive from std::exception, so handlers have to catch it
    // by name.
    int status;
    std::string message;
};

// Runs every call on one thread, one at a time, as a host runs its panels.
class PanelThread {
public:
    // The thread starts during construction and uses the other members at once, which is why
    // thread_ is declared last: members are built in order of declaration.
    PanelThread() : thread_([this] { loop(); }) {}
    ~PanelThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the lock, so the loop cannot test its condition, miss the change and then
            // sleep through the notify.
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    template <class F>
    auto call(F f) -> decltype(f()) {
        // Wrapping the call in a packaged_task carries its result, or the exception it threw, back
        // to the waiting caller. Calling this from the panel thread itself would wait forever,
        // since that thread would be waiting for its own queue.
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // std::function needs something copyable and a packaged_task can only be moved, so the
            // queue holds a reference to the one on the caller's stack. The caller stays blocked
            // on the result while the task runs.
            tasks_.push_back([&task] { task(); });
        }
        wake_.notify_one();
        return result.get();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                // Awake with nothing queued means stopping_ is set. While tasks remain they are
                // still run, so no caller is left waiting on an abandoned future.
                if (tasks_.empty()) {
                    return;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Runs after the lock is released, so other threads can queue work during a long
            // render.
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

// Eight 32-bit words of eight hex digits each, lowest four bits first: 64 characters in total.
std::string randomToken() {
    std::random_device device;
    std::string token;
    const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        uint32_t word = device();
        for (int k = 0; k < 8; ++k, word >>= 4) {
            token += digits[word & 15];
        }
    }
    return token;
}

// Collects the differences of all bytes instead of stopping at the first, so the time taken does
// not tell how much of the start matched. Only a difference in length returns early.
bool sameText(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char differ = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return differ == 0;
}

std::string base64(const std::vector<unsigned char> &bytes) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each group of up to three bytes gives four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes are packed into 24 bits and read out six at a time; missing bytes count as
        // zero and their characters become "=". The single byte 0x4D gives 0x4D0000, whose top two
        // groups are 19 and 16, so the result is "TQ==".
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

// Callback for stb_image_write, which may deliver the PNG in several pieces; each is appended to
// the vector passed as context.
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
    // Both kinds of slash count, as the browser may run on another system. "pics\..my tree.png"
    // becomes "..my tree.png", then "..my_tree.png", and with its leading dots gone "my_tree.png".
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
        // Cuts from the front, so that the extension at the end survives.
        safe.erase(0, safe.size() - 64);
    }
    return safe.empty() ? "upload" : safe;
}

// Compares whole path components after folding "." and "..", so with the folder /tmp/a the path
// /tmp/a/1/x.png is inside, while /tmp/ab/x.png and /tmp/a/../x.png are not. The folder itself
// does not count as inside. The folder is expected to be in normal form already.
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

// An id from the page: a number, or its text in decimal or 0x hex.
std::optional<uint32_t> idFrom(const json &value) {
    // The parser stores non-negative whole numbers as unsigned, so negative and fractional numbers
    // fall through to nullopt.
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
            // used must reach the end, which turns away "12x" and a bare "0x". The range test is
            // needed because unsigned long can be wider than 32 bits. Empty or oversized text
            // makes stoul throw, which also ends in nullopt.
            if (used == text.size() && n <= UINT32_MAX) {
                return uint32_t(n);
            }
        } catch (const std::exception &) {
        }
    }
    return std::nullopt;
}

// Lets the page send a value either as a number or as typed text, with one parser for both. Null,
// booleans, arrays and objects give empty text.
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
    // JSON cannot hold infinity or NaN, so value is then null while text still shows what is
    // stored.
    return json{{"text", formatStored(v, single)}, {"value", std::isfinite(v) ? json(v) : json()}};
}

// Everything the page works on. Every member function runs on the panel
// thread; the preview hands the node to render threads while it waits.
class Workbench {
public:
    Workbench(const ServeOptions &options, fs::path folder)
        : options_(options), folder_(std::move(folder)) {}

    // The start-up session, from the command line's settings, as the other
    // commands make theirs.
    hostsim::Failure start() {
        // The constants are recorded after rebuild, because rebuild clears that map.
        const SessionRequest &request = options_.request;
        hostsim::Failure failure = rebuild([&](Session &s) { return s.setUp(request); });
        for (const auto &connection : request.connects) {
            constants_[constantKey(connection.first)] = connection.second;
        }
        // What the command line loaded may be named again by scenes.
        givenImages_ = failure ? std::vector<std::string>() : imagePaths();
        return failure;
    }

    // Has to be called through the panel thread before serve() returns; otherwise the Workbench's
    // destructor would tear the session down on the main thread.
    void stop() { session_.reset(); }

    std::string userName() const { return session_->userName(); }

    // The full description of the session that the page draws itself from. The editing requests
    // answer with it too, because one change in a panel can alter other controls, images or nodes.
    json state() {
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
                control["range"] = {{"min", c.range->minimum},
                                    {"max", c.range->maximum},
                                    {"digits", c.range->digits}};
            }
            // An id of 0 means no other control disables this one.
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
            // The remembered text is shown only while the input is really connected. An input
            // connected by other means, such as a loaded scene, is reported as connected with an
            // empty constant.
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
            // The picked node is found by address and reported as its place in the nodes array,
            // which is the index pickNode takes back.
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

    // A user's entry in a control. When the module asked the file requester
    // and got no file, the answer says so, for the page to offer one.
    json set(const json &request, const std::optional<std::string> &file) {
        requireNode();
        hostsim::Panel &panel = session_->panel();
        hostsim::PanelModel model = hostsim::describePanel(panel);
        // An id that cannot be read matches no control and ends in the same refusal as an unknown
        // one.
        std::optional<uint32_t> id = idFrom(request.value("id", json()));
        const hostsim::ControlModel *control = nullptr;
        for (const hostsim::ControlModel &c : model.controls) {
            if (id && c.cid == *id) {
                control = &c;
            }
        }
        // An empty dataType marks a control that holds no value, for which valueOf gives null too.
        // control points into model.controls, so model must stay alive and unchanged until the
        // end.
        if (control == nullptr || control->dataType.empty()) {
            throw Refusal{400, "no control with a value has the id " +
                                   textOf(request.value("id", json()))};
        }
        // Anything other than "track" counts as a finished entry, including a missing event.
        int event = request.value("event", std::string("value")) == "track" ? LWXPEVENT_TRACK
                                                                            : LWXPEVENT_VALUE;
        const json value = request.value("value", json());
        std::string bad =
            "malformed value for " + hostsim::hexId(control->cid) + ": " + value.dump();
        hostsim::FileRequest &requester = session_->host().fileRequest();
        // Both counts are taken before the panel is touched. Comparing them afterwards shows
        // whether this entry made the module ask for a file and whether it added an image.
        size_t requestsBefore = requester.requests().size();
        int imagesBefore = session_->imageCount();
        if (file) {
            // The choice has to be in place before panel.set, since the module asks for its file
            // during that call.
            requester.choose(*file);
        }
        int taken = 0;
        if (control->dataType == "color") {
            if (!value.is_array() || value.size() != 3) {
                throw Refusal{400, bad + " (three numbers expected)"};
            }
            std::array<double, 3> rgb{};
            for (size_t i = 0; i < 3; ++i) {
                std::optional<double> v = parseNumber(textOf(value[i]));
                if (!v) {
                    throw Refusal{400, bad};
                }
                rgb[i] = *v;
            }
            taken = panel.set(control->cid, rgb.data(), event);
        } else if (control->dataType == "integer") {
            // The limits given to the parser are exactly those of int32_t, so the cast below
            // cannot change the number.
            std::optional<long long> v = parseInteger(textOf(value), INT32_MIN, INT32_MAX);
            if (!v) {
                throw Refusal{400, bad};
            }
            int32_t stored = int32_t(*v);
            taken = panel.set(control->cid, &stored, event);
        } else {
            // Every data type other than color and integer is handled as a single double.
            std::optional<double> v = parseNumber(textOf(value));
            if (!v) {
                throw Refusal{400, bad};
            }
            taken = panel.set(control->cid, &*v, event);
        }
        // Withdraws the choice, so a later entry that opens the requester does not receive this
        // file.
        requester.cancel();
        session_->picked().userSet.insert(control->cid);
        // A file was supplied but the image count did not change, which is taken as the host
        // failing to load it. The upload is deleted, and a failure to delete is ignored since the
        // folder goes at exit anyway.
        if (file && session_->imageCount() == imagesBefore) {
            std::error_code ignored;
            fs::remove(*file, ignored);
            throw Refusal{422, "the uploaded file is not an image the host can read"};
        }
        json answer = state();
        answer["taken"] = taken != 0;
        // The request is echoed with the control's id and value, so the page can ask its user for
        // a file and repeat the same entry through /api/set-file.
        if (requester.requests().size() > requestsBefore && !file) {
            const hostsim::FileRequestRecord &asked = requester.requests().back();
            answer["fileRequest"] = {{"title", asked.title},
                                     {"fileType", asked.fileType},
                                     {"id", control->cid},
                                     {"value", value}};
        }
        return answer;
    }

    // Stores an upload in a folder of its own inside the private folder, so
    // that an image keeps its name in the list; returns its path.
    std::string store(const std::string &name, const std::string &bytes) {
        // A numbered folder for each upload keeps two files of the same name apart: the first two
        // uploads of a.png become 1/a.png and 2/a.png. A failure to make the folder is not checked
        // here; it shows when the file cannot be written.
        fs::path own = folder_ / std::to_string(++uploads_);
        std::error_code ec;
        fs::create_directory(own, ec);
        fs::path path = own / safeFileName(name);
        writeUpload(path, bytes);
        return path.string();
    }

    json press(const json &request) {
        requireNode();
        hostsim::Panel &panel = session_->panel();
        std::optional<uint32_t> id = idFrom(request.value("id", json()));
        // Ids of ordinary controls are refused too, as only those in the panel's button table can
        // be pressed.
        if (!id || panel.buttons.count(*id) == 0) {
            throw Refusal{400, "no button has the id " + textOf(request.value("id", json()))};
        }
        panel.press(*id);
        return state();
    }

    json connect(const json &request) {
        requireNode();
        std::string input = request.value("input", std::string());
        std::string value = textOf(request.value("value", json()));
        if (hostsim::Failure failure = session_->connect(input, value)) {
            throw Refusal{400, *failure};
        }
        // Recorded only after the connection succeeded, and in the text form the user gave, for
        // state() to show again.
        constants_[constantKey(input)] = value;
        return state();
    }

    json disconnect(const json &request) {
        requireNode();
        std::string input = request.value("input", std::string());
        hostsim::Node &node = session_->picked().node();
        hostsim::Input *found = node.input(input);
        // "Input" is driven by the preview and cannot be disconnected from the page.
        if (found == nullptr || input == "Input") {
            throw Refusal{400,
                          session_->userName() + " has no input \"" + input + "\" to disconnect"};
        }
        // Disconnecting an input that is already free is no error; the node is left alone and the
        // current state returned.
        if (found->connected) {
            session_->host().nodes().disconnect(node, input);
        }
        constants_.erase(constantKey(input));
        return state();
    }

    // The first node of that type, made when the session has none; with
    // add, always a new one.
    json useNode(const json &request) {
        requireNode();
        std::string server = request.value("server", std::string());
        bool add = request.value("add", false);
        // pick() returns a failure when it finds no such node, and that failure is the cue to make
        // one rather than an error to report. With add set, pick() is not tried at all.
        if (add || session_->pick(server)) {
            if (hostsim::Failure failure = session_->useNode(server)) {
                throw Refusal{400, *failure};
            }
        }
        return state();
    }

    json pickNode(const json &request) {
        requireNode();
        json index = request.value("index", json());
        const auto &nodes = session_->nodes();
        // The order of the tests matters: the type comes before the conversion, and the sign
        // before the cast to size_t, where -1 would become a huge index. A fractional number is
        // refused too.
        if (!index.is_number_integer() || index.get<long long>() < 0 ||
            size_t(index.get<long long>()) >= nodes.size()) {
            throw Refusal{400, "no node of the scene has the index " + index.dump()};
        }
        if (hostsim::Failure failure = session_->pick(nodes[index.get<size_t>()]->label())) {
            throw Refusal{400, *failure};
        }
        return state();
    }

    std::vector<unsigned char> saveScene(const json &request) {
        requireNode();
        std::string form = request.value("form", std::string("text"));
        if (form != "text" && form != "binary") {
            throw Refusal{400, "the scene form is text or binary, not \"" + form + "\""};
        }
        // One fixed name is enough, because saves run one at a time on the panel thread and the
        // bytes are read back before the next task.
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

    // Takes an uploaded scene in place of the session, its first node picked.
    // It sits in the private folder, where scenes saved from the page do, so
    // that their image paths read the same.
    json openScene(const std::string &bytes) {
        // Tested on the bytes alone, before anything is written or the present session is touched.
        if (!hostsim::sceneFormOf(reinterpret_cast<const unsigned char *>(bytes.data()),
                                  bytes.size())) {
            throw Refusal{400, "the upload is not a scene file"};
        }
        fs::path path = folder_ / ("opened-" + std::to_string(++uploads_) + ".scene");
        writeUpload(path, bytes);
        // Done before the backup and rebuild, so a scene refused for its images leaves the session
        // as it was.
        checkImages(path);
        // The session as it was, to come back to when the scene fails.
        std::string backup = (folder_ / "before-open.scene").string();
        // The label is kept with the backup so that the same node can be picked again after a
        // return to it.
        std::string label = session_->picked().label();
        // save() returns a failure or nothing, so the negation makes saved true on success.
        bool saved = !session_->save(backup, hostsim::SceneForm::Binary);
        // Captures both strings by value and returns a function in the shape rebuild() takes; it
        // loads a scene and then picks a node in it. The same builder serves the new scene and the
        // way back.
        auto loadAndPick = [](const std::string &scene, const std::string &node) {
            return [scene, node](Session &s) {
                hostsim::Failure failure = s.loadScene(scene);
                return failure ? failure : s.pick(node);
            };
        };
        // rebuild() drops the old session before loading, so a failure here leaves nothing to
        // return to but the backup file. If that was not saved, or does not load either, a fresh
        // Morvane node takes its place.
        if (hostsim::Failure failure = rebuild(loadAndPick(path.string(), ""))) {
            if (!saved || rebuild(loadAndPick(backup, label))) {
                rebuild([](Session &s) { return s.useNode("Morvane"); });
            }
            // The page gets the reason its own scene failed, even when the earlier session was
            // restored.
            throw Refusal{400, *failure};
        }
        return state();
    }

    // The preview: a strip of Input 0..1 and a radial render, both from
    // render threads, and the strip's colours for pointing at.
    json preview() {
        requireNode();
        int threads = int(std::thread::hardware_concurrency());
        // hardware_concurrency may return 0 when the count is unknown, and a render needs at least
        // one thread.
        threads = threads > 0 ? threads : 1;
        std::vector<unsigned char> strip =
            render(*session_, RenderJob{stripWidth, stripHeight, threads, Pattern::Ramp});
        std::vector<unsigned char> radial =
            render(*session_, RenderJob{radialSize, radialSize, threads, Pattern::Radial});
        // Input driven by the ramp again, and the strip's colours unrounded.
        session_->connectInput([](const LWNodalAccess &access) {
            // The column comes from sx, so whoever evaluates the node must set sx in the access;
            // the loop below does so for each sample.
            double t = patternValue(Pattern::Ramp, access.sx, 0, stripWidth, 1);
            return hostsim::Color{t, t, t};
        });
        json colors = json::array();
        for (int x = 0; x < stripWidth; ++x) {
            // Dividing by stripWidth - 1 makes the ends exact: column 0 samples 0.0 and column 511
            // samples 1.0. The last argument is the width of one column, 1/512.
            LWNodalAccess access =
                hostsim::sampleAt(double(x) / (stripWidth - 1), 0.0, 1.0 / stripWidth);
            access.sx = x;
            // Evaluated here on the panel thread, one column after another, since 512 samples are
            // few.
            std::array<double, 3> c = session_->evaluate(access);
            colors.push_back({numberOrNull(c[0]), numberOrNull(c[1]), numberOrNull(c[2])});
        }
        return {{"strip", pngDataUrl(stripWidth, stripHeight, strip)},
                {"radial", pngDataUrl(radialSize, radialSize, radial)},
                {"colors", colors}};
    }

private:
    static void writeUpload(const fs::path &path, const std::string &bytes) {
        // writeWholeFile returns a value on failure, so a true result means the upload was not
        // stored.
        if (hostsim::writeWholeFile(path.u8string(), {bytes.begin(), bytes.end()})) {
            throw Refusal{507, "the upload could not be stored"};
        }
    }

    // After a failed start there is no node.
    void requireNode() const {
        // The pointer is tested first, then whether the session is usable. Requests that need a
        // node call this before touching it, so the page gets a 409 answer.
        if (session_ == nullptr || !session_->ready()) {
            throw Refusal{409, "no node is loaded"};
        }
    }

    // Built from the picked node's label, so two nodes can hold different constants for inputs of
    // the same name, and callers must have the right node picked.
    std::string constantKey(const std::string &input) const {
        return session_->picked().label() + "/" + input;
    }

    static json numberOrNull(double v) { return std::isfinite(v) ? json(v) : json(); }

    // Null stands for a control without a value at the moment. A dataType that is empty has to be
    // caught before the end, where the remaining types are read as floats.
    json valueOf(hostsim::Panel &panel, const hostsim::ControlModel &c) {
        bool single = session_->picked().fromFloatField(c.cid);
        if (c.dataType == "color") {
            std::optional<std::array<double, 3>> v = panel.getColor(c.cid);
            return v ? json::array({numberJson((*v)[0], single), numberJson((*v)[1], single),
                                    numberJson((*v)[2], single)})
                     : json();
        }
        if (c.dataType == "integer") {
            std::optional<int> v = panel.getInt(c.cid);
            return v ? json(*v) : json();
        }
        if (c.dataType.empty()) {
            return json();
        }
        std::optional<double> v = panel.getFloat(c.cid);
        return v ? numberJson(*v, single) : json();
    }

    // Images without a path are skipped, as there is no file a scene could name for them.
    std::vector<std::string> imagePaths() {
        std::vector<std::string> paths;
        for (LWImageID image : session_->host().images().images()) {
            const hostsim::Image &img = hostsim::Image::of(image);
            if (!img.path.empty()) {
                paths.push_back(img.path);
            }
        }
        return paths;
    }

    // A new session for what make picks, with the host's file requester
    // and command service offered.
    hostsim::Failure rebuild(const std::function<hostsim::Failure(Session &)> &make) {
        // The old session is gone before the new one is made, so two never exist at once. The
        // constants go with it, as their keys are labels of its nodes.
        session_.reset();
        constants_.clear();
        session_ = std::make_unique<Session>(options_.build);
        // Leaves the requester with no file chosen. A module that asks is then told there is none,
        // and set() can pass the question on to the page.
        session_->host().fileRequest().cancel();
        session_->host().commands().offer();
        // The limit must be in place before make runs, since that may already load images.
        if (options_.maxPixels != 0) {
            session_->host().images().setMaxPixels(options_.maxPixels);
        }
        // make runs only once the module is open. After a failure session_ is still set, which is
        // why requireNode() also asks whether it is ready.
        hostsim::Failure failure = session_->openModule(options_.module);
        return failure ? failure : make(*session_);
    }

    // Refuses a scene that names an image outside the private folder that
    // was not given on the command line: the page names no file of its own.
    void checkImages(const fs::path &scene) {
        // The loader takes a plain function pointer, so the callback below can capture nothing and
        // needs a variable with static lifetime to write to. It keeps its contents between calls
        // and is therefore cleared first.
        static thread_local std::vector<std::string> references;
        references.clear();
        LWImageList recorder{};
        recorder.sceneLoad = [](const LWLoadState *load) -> LWImageID {
            // Starts as an empty string, so a read that delivers nothing records an empty
            // reference, which the check below skips.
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
            // An empty reference names no file, and the mark denotes an image held in memory, so
            // neither has a path to check.
            if (reference.empty() || reference.rfind(hostsim::memoryImageMark, 0) == 0) {
                continue;
            }
            fs::path image(reference);
            // Relative names count from the scene's own folder: "1/a.png" resolves into the
            // private folder and passes, while "../a.png" lands beside it and is refused unless it
            // was given at start.
            image = (image.is_absolute() ? image : scene.parent_path() / image).lexically_normal();
            bool given =
                std::any_of(givenImages_.begin(), givenImages_.end(), [&](const std::string &path) {
                    return fs::path(path).lexically_normal() == image;
                });
            if (!given && !insideFolder(image, folder_)) {
                throw Refusal{400, "the scene names an image outside the workbench's uploads: " +
                                       reference};
            }
        }
    }

    ServeOptions options_;
    fs::path folder_;
    // Null until start() has run and again after stop().
    std::unique_ptr<Session> session_;
    std::map<std::string, std::string> constants_; // node label/input -> its constant
    // Filled once by start(). Later uploads need no entry, as they lie in the private folder.
    std::vector<std::string> givenImages_;
    // Shared by uploaded files and opened scenes, so a number is not used twice. A plain int is
    // enough, since it changes only on the panel thread.
    int uploads_ = 0;
};

// Chosen by the ending alone. The types have to be right because the answers carry "nosniff",
// which tells browsers not to guess; a new kind of web file needs its own case here.
const char *contentType(const std::string &name) {
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0) {
        return "text/html; charset=utf-8";
    }
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".js") == 0) {
        return "text/javascript; charset=utf-8";
    }
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".css") == 0) {
        return "text/css; charset=utf-8";
    }
    return "application/octet-stream";
}

void answerJson(httplib::Response &res, const json &body, int status = 200) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response &res, int status, const std::string &message) {
    answerJson(res, json{{"error", message}}, status);
}

json requestJson(const httplib::Request &req) {
    // With exceptions switched off, malformed text yields a discarded value, which is tested
    // together with the type. The handlers call value() on the result, and that works on objects
    // only.
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        throw Refusal{400, "the request body is not a JSON object"};
    }
    return body;
}

// Blocks the stop signals in every thread started after it, so that one
// thread can wait for them.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // A new thread inherits the mask of the one that starts it, so this must run before
    // PanelThread and the server create theirs. A thread without the mask could take the signal
    // and end the process without any cleanup.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writing to a connection the browser has closed then gives an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    return set;
}

} // namespace

// Runs until a stop signal arrives or listening ends. Returns 0 after a normal stop and 1 when
// setup or listening failed.
int serve(const ServeOptions &given) {
    ServeOptions options = given;
    std::error_code ec;
    // Paths from the command line are taken before the server works in its
    // own folder.
    options.module = fs::absolute(options.module, ec).string();
    if (!options.request.scene.empty()) {
        options.request.scene = fs::absolute(options.request.scene, ec).string();
    }
    for (std::string &image : options.request.images) {
        image = fs::absolute(image, ec).string();
    }
    fs::path base = fs::temp_directory_path(ec);
    std::string pattern =
        (base.empty() ? fs::path("/tmp") : base).string() + "/morvane-serve-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable, null-terminated copy of the
    // pattern. The folder it creates is open to the current user only.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        std::fprintf(stderr, "morvane-host: cannot make a private folder in %s\n",
                     base.string().c_str());
        return 1;
    }
    fs::path folder = fs::path(name.data());
    // Declared before the panel thread and the Workbench, so it is destroyed after them and the
    // folder is removed once nothing works in it. It also covers the early returns below.
    struct RemoveAtExit {
        fs::path folder;
        ~RemoveAtExit() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } removeAtExit{folder};
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "morvane-host: cannot work in %s\n", folder.c_str());
        return 1;
    }

    // Has to come before PanelThread, the first thread started here.
    sigset_t signals = stopSignals();
    PanelThread panelThread;
    Workbench bench(options, folder);
    if (hostsim::Failure failure = panelThread.call([&] { return bench.start(); })) {
        // A failed start can leave a partly built session, which still has to be destroyed on the
        // panel thread.
        panelThread.call([&] { bench.stop(); });
        std::fprintf(stderr, "morvane-host: %s\n", failure->c_str());
        return 1;
    }

    const std::string token = randomToken();
    // The highest preview number requested so far. Server threads raise it without a lock, and the
    // panel thread compares against it.
    std::atomic<uint64_t> latestPreview{0};
    httplib::Server server;
    server.set_payload_max_length(options.maxUpload);
    // Captured by reference in the handler below and filled in after binding; requests are served
    // only after that.
    int port = 0;

    server.set_pre_routing_handler([&](const httplib::Request &req, httplib::Response &res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' data: blob:; frame-ancestors 'none'");
        std::string host = req.get_header_value("Host");
        // Host names ignore case, so the comparison is made in lower case. A request under another
        // name is refused even if that name leads to this machine.
        std::transform(host.begin(), host.end(), host.begin(),
                       [](unsigned char ch) { return char(std::tolower(ch)); });
        std::string at = ":" + std::to_string(port);
        if (host != "localhost" + at && host != "127.0.0.1" + at) {
            refuse(res, 403,
                   "refused: the Host header must be localhost" + at + " or 127.0.0.1" + at);
            return httplib::Server::HandlerResponse::Handled;
        }
        // GET and HEAD need no token, since the page has to be fetched before it can know one. The
        // other methods must send it in a header.
        if (req.method != "GET" && req.method != "HEAD" &&
            !sameText(req.get_header_value("X-Morvane-Token"), token)) {
            refuse(res, 403, "refused: the request lacks the session's token");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler([&](const httplib::Request &, httplib::Response &res) {
        // An answer that refuse() has filled already is left as it is. Only errors raised by the
        // library itself, such as an unknown path or a too large upload, get their text here.
        if (!res.body.empty()) {
            return;
        }
        std::string message = res.status == 404   ? "no such page or request"
                              : res.status == 405 ? "that method is not taken here"
                                                  : "the request was refused";
        if (res.status == 413) {
            message = "the upload is larger than the limit of " +
                      std::to_string(options.maxUpload) + " bytes (--max-upload)";
        }
        refuse(res, res.status, message);
    });

    // Runs a request's work on the panel thread; a refusal becomes its answer.
    auto onPanel = [&](httplib::Response &res, const std::function<json()> &work) {
        try {
            // An exception thrown by the work on the panel thread comes out of call() here, on the
            // server's thread.
            answerJson(res, panelThread.call(work));
        } catch (const Refusal &refusal) {
            refuse(res, refusal.status, refusal.message);
        } catch (const json::exception &e) {
            // json::exception derives from std::exception, so its handler has to stand before the
            // general one for a badly typed field to be answered with 400 instead of 500.
            refuse(res, 400, std::string("a field of the request has the wrong type: ") + e.what());
        } catch (const std::exception &e) {
            refuse(res, 500, e.what());
        }
    };
    auto withBody = [&](const httplib::Request &req, httplib::Response &res,
                        const std::function<json(const json &)> &work) {
        // The body is parsed on the server's thread, and only the work itself waits for the panel
        // thread. The catch here is for requestJson; onPanel answers the refusals of the work.
        try {
            json body = requestJson(req);
            onPanel(res, [&] { return work(body); });
        } catch (const Refusal &refusal) {
            refuse(res, refusal.status, refusal.message);
        }
    };

    for (size_t i = 0; i < webFileCount; ++i) {
        const WebFile &file = webFiles[i];
        std::string path = std::string("/") + file.name;
        std::string body(reinterpret_cast<const char *>(file.data), file.size);
        // The start page is served at "/" alone, with the session's token written in place of the
        // nine-character mark, so its scripts can send it back.
        if (path == "/index.html") {
            size_t mark = body.find("{{TOKEN}}");
            if (mark != std::string::npos) {
                body.replace(mark, 9, token);
            }
            path = "/";
        }
        std::string type = contentType(file.name);
        // body and type are copied into the handler, because they end with this turn of the loop
        // while the handler lives as long as the server.
        server.Get(path, [body, type](const httplib::Request &, httplib::Response &res) {
            res.set_content(body, type.c_str());
        });
    }
    server.Get("/api/state", [&](const httplib::Request &, httplib::Response &res) {
        onPanel(res, [&] {
            // A reloaded page numbers its previews on from here.
            json answer = bench.state();
            answer["previewSeq"] = latestPreview.load();
            return answer;
        });
    });
    server.Get("/api/preview", [&](const httplib::Request &req, httplib::Response &res) {
        std::optional<long long> count = parseInteger(req.get_param_value("seq"), 0, LLONG_MAX);
        if (!count) {
            refuse(res, 400, "the preview request needs seq, a count");
            return;
        }
        uint64_t seq = uint64_t(*count);
        uint64_t seen = latestPreview.load();
        // Raises latestPreview to seq but never lowers it. A failed exchange loads the current
        // number into seen, and the loop ends once seq is no longer larger. With 5 stored, request
        // 7 sets it to 7, while request 4 changes nothing.
        while (seq > seen && !latestPreview.compare_exchange_weak(seen, seq)) {
        }
        onPanel(res, [&] {
            // A newer request has come in since: this one is stale.
            if (seq < latestPreview.load()) {
                // Tested when the task's turn comes, not when it was queued. If 5, 6 and 7 wait
                // behind a long task, 5 and 6 return at once and only 7 is rendered.
                return json{{"seq", seq}, {"stale", true}};
            }
            json answer = bench.preview();
            answer["seq"] = seq;
            return answer;
        });
    });
    server.Post("/api/set", [&](const httplib::Request &req, httplib::Response &res) {
        withBody(req, res, [&](const json &body) { return bench.set(body, std::nullopt); });
    });
    // The file the page's requester chose, for the set in the query.
    server.Post("/api/set-file", [&](const httplib::Request &req, httplib::Response &res) {
        // The id and value arrive as query text because the request body is the file itself.
        // Wrapped in json, the id goes through the same reading as one from a JSON body.
        std::optional<uint32_t> id = idFrom(json(req.get_param_value("id")));
        json body{{"id", id ? json(*id) : json()}, {"value", req.get_param_value("value")}};
        std::string fileName = req.get_param_value("name");
        // The upload is stored on the panel thread too, where its counter may be changed, and
        // set() then receives its path.
        onPanel(res, [&] { return bench.set(body, bench.store(fileName, req.body)); });
    });
    server.Post("/api/press", [&](const httplib::Request &req, httplib::Response &res) {
        withBody(req, res, [&](const json &body) { return bench.press(body); });
    });
    server.Post("/api/connect", [&](const httplib::Request &req, httplib::Response &res) {
        withBody(req, res, [&](const json &body) { return bench.connect(body); });
    });
    server.Post("/api/disconnect", [&](const httplib::Request &req, httplib::Response &res) {
        withBody(req, res, [&](const json &body) { return bench.disconnect(body); });
    });
    server.Post("/api/node", [&](const httplib::Request &req, httplib::Response &res) {
        withBody(req, res, [&](const json &body) { return bench.useNode(body); });
    });
    server.Post("/api/scene/save", [&](const httplib::Request &req, httplib::Response &res) {
        // Has its own handlers instead of onPanel, because a successful answer is the scene's raw
        // bytes and not JSON.
        try {
            json body = requestJson(req);
            std::vector<unsigned char> bytes =
                panelThread.call([&] { return bench.saveScene(body); });
            res.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
            res.set_header("Content-Disposition", "attachment; filename=\"morvane.scene\"");
        } catch (const Refusal &refusal) {
            refuse(res, refusal.status, refusal.message);
        } catch (const json::exception &e) {
            refuse(res, 400, std::string("a field of the request has the wrong type: ") + e.what());
        }
    });
    server.Post("/api/scene/open", [&](const httplib::Request &req, httplib::Response &res) {
        // The body is the scene file itself, so it is not parsed as JSON.
        onPanel(res, [&] { return bench.openScene(req.body); });
    });
    server.Post("/api/scene/pick", [&](const httplib::Request &req, httplib::Response &res) {
        withBody(req, res, [&](const json &body) { return bench.pickNode(body); });
    });

    // Port 0 lets the system choose a free one, and the number returned is what the Host check and
    // the printed address use. Both ways give -1 on failure and bind to the loopback address only.
    port = options.port == 0 ? server.bind_to_any_port("127.0.0.1")
                             : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0) {
        panelThread.call([&] { bench.stop(); });
        std::fprintf(stderr, "morvane-host: cannot listen on 127.0.0.1 port %d\n", options.port);
        return 1;
    }
    std::printf("morvane-host: serving %s at http://127.0.0.1:%d/ (Ctrl+C stops)\n",
                panelThread.call([&] { return bench.userName(); }).c_str(), port);
    // Output into a pipe or file is buffered, and a program waiting for the address would not see
    // the line while the server runs.
    std::fflush(stdout);

    std::thread waiter([&] {
        int received = 0;
        // Takes the stop signal in an ordinary thread, where stopping the server is permitted,
        // unlike in a signal handler. It relies on the signals being blocked everywhere.
        sigwait(&signals, &received);
        server.stop();
    });
    bool listened = server.listen_after_bind();
    // Wakes the waiter when the server stopped by itself.
    kill(getpid(), SIGTERM);
    // If a signal had stopped the server, the waiter is already past sigwait and the extra SIGTERM
    // stays pending, since it is blocked; the process still ends through the normal cleanup.
    waiter.join();
    // The session is destroyed on the thread that made it, before the destructors of the Workbench
    // and PanelThread run.
    panelThread.call([&] { bench.stop(); });
    return listened ? 0 : 1;
}

} // namespace tool
