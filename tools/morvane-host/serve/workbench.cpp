/*
 * Keeps one host session alive behind the browser page: it describes the node's panel as JSON,
 * pushes edits through that panel, renders previews, and saves, opens and rewinds scenes.
 * rebuild() makes the session the request methods work on, and a method that changes it answers
 * with state(), so the page redraws from one description. Undo is a list of binary scene archives
 * with a cursor: record() adds one after a change, and undo and redo load one the way an uploaded
 * scene is loaded. Session, constants, history and upload folder are shared without a lock, so
 * calls must come one at a time, after start(). A request that cannot be met is thrown as a
 * Refusal carrying an HTTP status.
 */
#include "tools/morvane-host/serve/workbench.h"

#include "tools/morvane-host/serve/archive.h"
#include "tools/morvane-host/serve/limits.h"

#include "tools/morvane-host/catalog.h"
#include "tools/morvane-host/gradientcommands.h"
#include "tools/morvane-host/patterns.h"
#include "tools/morvane-host/render.h"
#include "tools/morvane-host/report.h"
#include "tools/morvane-host/values.h"
#include "tools/morvane-host/webfiles.h"

#include "common/fileread.h"
#include "common/filewrite.h"
#include "hostsim/services/nodes.h"
#include "tools/morvane-host/picture.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

namespace tool {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Packs three bytes at a time into the low 24 bits of n and reads them back as four 6-bit table
// indices. Where the input ends inside a group, the absent bytes count as zero and '=' takes their
// places: the single byte 0x4D gives indices 19 and 16, so "TQ==".
std::string base64(const std::vector<unsigned char> &bytes) {
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The exact output size, groups rounded up: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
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

// Letters, digits, dot, dash and underscore of the name's last part, so an
// upload's name never leads outside the folder it is written to.
std::string safeFileName(const std::string &name) {
    // Both separators count, whichever system the name comes from: "a\b/c.png" gives "c.png". A
    // name that ends in a separator leaves nothing and comes out as "upload".
    size_t slash = name.find_last_of("/\\");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string safe;
    for (char ch : base) {
        // Works byte by byte, so a letter of two UTF-8 bytes becomes two underscores.
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                     (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '_';
        safe += plain ? ch : '_';
    }
    // Turns "." and ".." into the empty name, which the return replaces; "..a.png" becomes
    // "a.png".
    while (!safe.empty() && safe[0] == '.') {
        safe.erase(0, 1);
    }
    // Cut at the front, because the extension is at the end: of 70 characters the first 6 go.
    if (safe.size() > 64) {
        safe.erase(0, safe.size() - 64);
    }
    return safe.empty() ? "upload" : safe;
}

// Compares whole path components rather than characters, so /tmp/ab is not taken to be inside
// /tmp/a.
bool insideFolder(const fs::path &path, const fs::path &within) {
    // Both alike: a "." or ".." in TMPDIR is in the folder's path too.
    fs::path normal = path.lexically_normal();
    fs::path folder = within.lexically_normal();
    // A trailing separator gives the folder an empty last component, which would be compared with
    // the first name below the folder and never match it.
    if (!folder.empty() && folder.filename().empty()) {
        folder = folder.parent_path(); // its trailing '/'
    }
    auto p = normal.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == normal.end() || *p != *f) {
            return false;
        }
    }
    // Something must be left of the path after the folder's components: the folder is not inside
    // itself.
    return p != normal.end();
}

// Lets the page send a number as JSON or as text. Null, booleans, arrays and objects give the
// empty text.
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
    // JSON has no NaN or infinity, so value is null for them and only text tells what was there.
    return json{{"text", formatStored(v, single)},
                {"value", std::isfinite(v) ? json(storedValue(v, single)) : json()}};
}

json numberOrNull(double v) {
    return std::isfinite(v) ? json(v) : json();
}

// "curve0" as a panel would caption it: "Curve 0".
std::string captionOf(const std::string &name) {
    std::string caption = name;
    // For "curve0" the last non-digit is at 4, so digits is 5 and the space goes in there. A name
    // of digits alone finds npos, which wraps to 0 and is left as it is; a name without final
    // digits gives its own size and is left too.
    size_t digits = caption.find_last_not_of("0123456789") + 1;
    if (digits > 0 && digits < caption.size()) {
        caption.insert(digits, " ");
    }
    if (!caption.empty()) {
        // toupper is undefined for negative values other than EOF, which a plain char may hold;
        // hence the cast.
        caption[0] = char(std::toupper(static_cast<unsigned char>(caption[0])));
    }
    return caption;
}

// A group's name by what it holds: "Keys", "Curves".
std::string groupName(const std::vector<uint32_t> &ids, size_t index) {
    static const struct {
        Setting::Kind kind;
        const char *name;
    } kinds[] = {
        {/*kind=*/Setting::Key, /*name=*/"Keys"},
        {/*kind=*/Setting::Ext, /*name=*/"Widths"},
        {/*kind=*/Setting::Color, /*name=*/"Colours"},
        {/*kind=*/Setting::Curve, /*name=*/"Curves"},
    };
    for (const auto &k : kinds) {
        // One id of another kind, or one that is no setting, spoils the name for the whole group.
        // The empty test is needed because all_of is true of an empty range, which would name an
        // empty group "Keys".
        bool all = !ids.empty() && std::all_of(ids.begin(), ids.end(), [&](uint32_t id) {
            const Setting *setting = settingOf(id);
            return setting != nullptr && setting->kind == k.kind;
        });
        if (all) {
            return k.name;
        }
    }
    // Numbered from 1 for the reader: the group at index 1 is "Group 2".
    return "Group " + std::to_string(index + 1);
}

// What the page calls a control: its table label; else the name of the node
// input that carries its setting; else the setting's name; else its id.
std::string controlName(const hostsim::ControlModel &c, const hostsim::Node &node) {
    if (!c.label.empty()) {
        return c.label;
    }
    const Setting *setting = settingOf(c.cid);
    if (setting == nullptr) {
        return hostsim::hexId(c.cid);
    }
    // A setting may name an input that this node does not have; the search then finds nothing and
    // the caption is used.
    if (setting->input != nullptr) {
        for (const auto &input : node.inputs) {
            if (input->name == setting->input) {
                return input->name;
            }
        }
    }
    return captionOf(setting->name);
}

// A number as a locale writes it, "0,8", read as "0.8"; other texts as given.
std::string decimalPoint(std::string text) {
    // Only a single comma with no point counts as a decimal sign: "1,234" becomes "1.234", while
    // "1,2,3" and "1,234.5" stay as they are.
    size_t comma = text.find(',');
    if (comma != std::string::npos && text.find(',', comma + 1) == std::string::npos &&
        text.find('.') == std::string::npos) {
        text[comma] = '.';
    }
    return text;
}

// As many snapshots as undo goes back, and the bytes they may hold (each
// holds the scene's images).
constexpr size_t historyLimit = 200;
// 256 MiB for the snapshots together, not for each; record() keeps the newest even when it is
// larger than this by itself.
constexpr size_t historyBytes = size_t(256) << 20;

// A word of a command line, quoted for a shell when it needs it.
std::string shellWord(const std::string &word) {
    // The empty word has to be quoted, for without quotes it would vanish from the command line.
    bool plain =
        !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789.,_-=%+/:#") == std::string::npos;
    if (plain) {
        return word;
    }
    // Inside single quotes only the quote itself ends the text, so it is written as close, escaped
    // quote, reopen: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char ch : word) {
        quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    return quoted + "'";
}

// The settings as settingPairs names them, each number as the double it is.
std::vector<std::pair<std::string, std::string>> exactPairs(const gradient::NodeSettings &s) {
    // Names, order and the curves' texts come from settingPairs; the first twelve values are then
    // written over by position. A change of order there must be followed here, or values land
    // under other names.
    std::vector<std::pair<std::string, std::string>> pairs = gradientcli::settingPairs(s);
    // Five colours, three keys, four extents, then the curves.
    for (size_t i = 0; i < 5; ++i) {
        const RgbColor &c = s.colors[i];
        pairs[i].second = formatNumber(c.r) + "," + formatNumber(c.g) + "," + formatNumber(c.b);
    }
    // The colours fill pairs 0 to 4, so keys are 5 to 7 and extents 8 to 11.
    for (size_t k = 0; k < 3; ++k) {
        pairs[5 + k].second = formatNumber(s.bands.keys[k]);
    }
    for (size_t n = 0; n < 4; ++n) {
        pairs[8 + n].second = formatNumber(s.bands.ext[n]);
    }
    return pairs;
}

// writeWholeFile returns a failure, so a true result means it did not work. Throwing lets setFile
// and openScene remove the upload's folder in their catch blocks.
void writeUpload(const fs::path &path, const std::string &bytes) {
    if (common::writeWholeFile(path.u8string(), {bytes.begin(), bytes.end()})) {
        throw Refusal{507, "the upload could not be stored"};
    }
}

} // namespace

// Puts the picture into the JSON answer itself, so the page needs no second request for it. The
// page's content policy in the routes has to go on allowing data: images.
std::string pngDataUrl(int width, int height, const unsigned char *rgb) {
    // A preview is a strip or two of the encoder's: encoded on this thread.
    std::vector<unsigned char> png;
    encodePicture(PictureType::Png, width, height, rgb, 1, png);
    return "data:image/png;base64," + base64(png);
}

// Takes an unsigned JSON number, or text in decimal or with a 0x prefix: "16" and "0x10" are both
// 16. Negative numbers, fractions and other types give nullopt. A json built in C++ from a signed
// int is not number_unsigned, so callers must build it from an unsigned one.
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
            // stoul stops at the first character it cannot use, so "12px" gives used = 2 of 4 and
            // is refused. The bound matters where unsigned long has 64 bits. Text without a
            // number, or too large for the type, throws and ends as nullopt.
            if (used == text.size() && n <= UINT32_MAX) {
                return uint32_t(n);
            }
        } catch (const std::exception &) {
        }
    }
    return std::nullopt;
}

// The order matters: presets first, then the session the command line asks for, then the kept
// session, and the first snapshot last, so that undo stops at the state the page first sees. A
// returned failure can leave a session without a usable node behind.
common::Failure Workbench::start() {
    const SessionRequest &request = options_.request;
    // Each preset read once, by a session of its own: before the workbench's,
    // for the stand-in host runs one at a time.
    fs::path presetFolder = folder_ / "presets";
    std::error_code ec;
    fs::create_directory(presetFolder, ec);
    for (size_t i = 0; i < presetFileCount; ++i) {
        const WebFile &file = presetFiles[i];
        fs::path path = presetFolder / file.name;
        // True means the write failed; that preset is left out and the server still starts.
        if (common::writeWholeFile(path.u8string(), {file.data, file.data + file.size})) {
            continue;
        }
        Session preset(options_.build, options_.host);
        gradient::NodeSettings settings;
        // The calls return a failure, so each ! reads as "it worked", and the chain stops at the
        // first that did not. A preset that cannot be read is missing from the list instead of
        // ending the start-up.
        if (!preset.openModule(options_.module) && !preset.loadScene(path.string()) &&
            !preset.pick("") && preset.ready() && !gradientcli::nodeSettingsOf(preset, settings)) {
            presets_.emplace_back(path.stem().string(), gradientcli::settingPairs(settings));
        }
    }
    fs::remove_all(presetFolder, ec);
    // Pairs compare by their first part, so this is the order by name in which presetNames() lists
    // them.
    std::sort(presets_.begin(), presets_.end());
    common::Failure failure = rebuild([&](Session &s) { return s.setUp(request); });
    // rebuild() empties constants_, so the command line's connections are entered after it.
    for (const auto &connection : request.connects) {
        constants_[constantKey(connection.first)] = connection.second;
    }
    // What the command line loaded may be named again by scenes.
    givenImages_ = failure ? std::vector<std::string>() : imagePaths();
    // One image given for a new node that takes one: that image is chosen.
    bool imageSet = std::any_of(request.sets.begin(), request.sets.end(), [](const auto &set) {
        const Setting *setting = findSetting(set.first);
        return setting != nullptr && setting->kind == Setting::Image;
    });
    // Nothing is chosen when a scene was loaded, when the command line sets an image setting
    // itself, or when the host's list does not hold exactly one image with a path.
    if (!failure && request.scene.empty() && request.images.size() == 1 && !imageSet &&
        givenImages_.size() == 1 && session_->picked().hasSetting(*findSetting("image"))) {
        failure = session_->set("image", "1");
    }
    if (failure) {
        return failure;
    }

    const fs::path kept = keptPath();
    // With the error code given, a path that cannot be looked at counts as no kept session instead
    // of throwing.
    bool isKept = !kept.empty() && fs::is_regular_file(kept, ec);
    // A restore that was asked for outright ends the start-up with a message when it fails, rather
    // than going on with another session. An offer only notes the file's time for the page.
    if (options_.kept == ServeOptions::Kept::Restore) {
        if (!isKept) {
            return "no session is kept" +
                   (kept.empty() ? std::string(" (no state folder)") : " at " + kept.string());
        }
        std::vector<unsigned char> bytes;
        if (std::optional<std::string> reason = common::readRegularFile(kept.u8string(), bytes)) {
            return "the kept session " + kept.string() + " cannot be read: " + *reason;
        }
        // start() reports by return value, and the caller in serve() has no handler for a Refusal,
        // so it is turned into text here.
        try {
            openSnapshot(std::string(bytes.begin(), bytes.end()));
        } catch (const Refusal &refusal) {
            return "the kept session " + kept.string() + " cannot be restored: " + refusal.message +
                   " (--fresh starts without it)";
        }
        opened_ = "the kept session";
    } else if (options_.kept == ServeOptions::Kept::Offer && isKept) {
        auto written = fs::last_write_time(kept, ec);
        if (!ec) {
            // The file clock may count from another epoch than the system clock, so the file's age
            // is carried over instead of its time: a file written 60 s ago becomes the system time
            // now less 60 s, in milliseconds.
            auto system = std::chrono::time_point_cast<std::chrono::milliseconds>(
                written - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
            offered_ = system.time_since_epoch().count();
        }
    }
    // Put in directly and not through record(), so the kept file on disk stays untouched until the
    // first change.
    history_ = {saveScene(json{{"form", "binary"}})};
    at_ = 0;
    return std::nullopt;
}

// Reads the panel afresh on each call, so changes the module made to other controls during an edit
// reach the page as well.
json Workbench::state() {
    requireNode();
    hostsim::Panel &panel = session_->panel();
    hostsim::PanelModel model = hostsim::describePanel(panel);
    json controls = json::array();
    for (const hostsim::ControlModel &c : model.controls) {
        json control{{"id", c.cid},
                     {"hex", hostsim::hexId(c.cid)},
                     {"label", c.label},
                     {"name", controlName(c, session_->picked().node())},
                     {"ctrlClass", c.ctrlClass},
                     {"dataType", c.dataType},
                     {"slider", c.slider},
                     {"group", c.group},
                     {"choices", c.choices},
                     {"popup", c.popup},
                     {"button", c.button}};
        // Range, disabledBy, items and setting are present only for controls that have them; a
        // reader must test for the key.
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
        if (const Setting *setting = settingOf(c.cid)) {
            control["setting"] = setting->name;
        }
        control["single"] = session_->picked().fromFloatField(c.cid);
        controls.push_back(std::move(control));
    }
    json inputs = json::array();
    for (const auto &input : session_->picked().node().inputs) {
        // constants_ can hold an entry for an input that is no longer connected, so the entry is
        // shown only while the input is.
        auto constant = constants_.find(constantKey(input->name));
        bool known = constant != constants_.end() && input->connected;
        // The input named "Input" is marked because preview() drives it itself; disconnect()
        // refuses it for the same reason.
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
            // A nameless image still takes its place in the array, so positions go on matching the
            // host's list.
            images.push_back(name != nullptr ? name : "");
        }
    }
    json groupNames = json::array();
    for (size_t g = 0; g < model.groups.size(); ++g) {
        groupNames.push_back(groupName(model.groups[g], g));
    }
    // Filled only to learn whether the node's settings can be read as a gradient, which is what
    // colorBand reports.
    gradient::NodeSettings bands;
    json servers = json::array();
    for (const hostsim::NodeServer &type : session_->nodeTypes()) {
        servers.push_back({{"name", type.name}, {"user", type.userName}});
    }
    json nodes = json::array();
    int picked = 0;
    for (const auto &run : session_->nodes()) {
        // Compared by address, not by label, to get the index that pickNode() takes back.
        if (run.get() == &session_->picked()) {
            picked = int(nodes.size());
        }
        nodes.push_back({{"server", run->server},
                         {"user", run->userName},
                         {"number", run->number},
                         {"label", run->label()}});
    }
    // start() can come through here while restoring, before history_ has its first snapshot.
    // Written as at_ + 1 < size(), canRedo is then false; size() - 1 would wrap round to a huge
    // number.
    return {{"servers", servers},
            {"node", {{"server", session_->serverName()}, {"user", session_->userName()}}},
            {"controls", controls},
            {"groups", model.groups},
            {"groupNames", groupNames},
            {"inputs", inputs},
            {"images", images},
            {"nodes", nodes},
            {"picked", picked},
            {"commands", session_->host().commands().commands()},
            {"warnings", session_->warnings()},
            {"maxUpload", options_.maxUpload},
            {"presets", presetNames()},
            {"opened", opened_},
            {"colorBand", !gradientcli::nodeSettingsOf(*session_, bands)},
            {"card", cardText(*session_, false)},
            {"commandLine", commandLine()},
            {"canUndo", at_ > 0},
            {"canRedo", at_ + 1 < history_.size()},
            {"kept",
             {{"path", keptPath().string()},
              {"offered", offered_ ? json(*offered_) : json()},
              {"error", keptError_}}}};
}

// Finds the control, parses the value by the control's kind, checks its range, and only then calls
// the panel, so a malformed or outside value is refused before the module sees it. A file is the
// path the host's file requester gives if the module asks for one during the edit.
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
    // A control that exists but holds no value is refused in the same way as an unknown id.
    std::optional<hostsim::ValueKind> kind =
        control != nullptr ? hostsim::valueKind(panel, control->cid) : std::nullopt;
    if (!kind) {
        throw Refusal{400, "no control with a value has the id " +
                               shortEcho(textOf(request.value("id", json())))};
    }
    const std::string name = controlName(*control, session_->picked().node());
    // Any event other than "track" counts as a finished value.
    int event =
        request.value("event", std::string("value")) == "track" ? LWXPEVENT_TRACK : LWXPEVENT_VALUE;
    const json value = request.value("value", json());
    std::string bad = "malformed value for " + name + ": " + shortEcho(value.dump());
    hostsim::FileRequest &requester = session_->host().fileRequest();
    // Both counts are taken before the edit; compared afterwards, they tell whether the module
    // asked for a file or loaded an image during it.
    size_t requestsBefore = requester.requests().size();
    int imagesBefore = session_->imageCount();
    if (file) {
        // Must come before setPanelValue, for the module asks for the file while that call runs.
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
            // One bad component refuses the whole colour; typed is set only once all three have
            // been parsed.
            std::optional<double> v = parseNumber(decimalPoint(textOf(value[i])));
            if (!v) {
                throw Refusal{400, bad};
            }
            rgb[i] = *v;
        }
        typed = rgb;
        break;
    }
    case hostsim::ValueKind::Integer: {
        // Bounded to 32 bits here, so the cast below cannot lose anything.
        std::optional<long long> v = parseInteger(textOf(value), INT32_MIN, INT32_MAX);
        if (!v) {
            throw Refusal{400, bad};
        }
        typed = int32_t(*v);
        break;
    }
    case hostsim::ValueKind::Number: {
        std::optional<double> v = parseNumber(decimalPoint(textOf(value)));
        if (!v) {
            throw Refusal{400, bad};
        }
        typed = *v;
        break;
    }
    }
    // Only what the panel gives, as the command line takes it.
    if (std::optional<std::string> range = outsideRange(panel, *control, typed)) {
        throw Refusal{400, name + " takes " + *range + ", not " +
                               shortEcho(value.is_array() ? value.dump() : textOf(value))};
    }
    // A result of 0 is no error: the page gets it as taken = false beside the state.
    int taken = hostsim::setPanelValue(panel, control->cid, typed, event);
    // Ends the choice made above once the edit is over; left in place, it could answer a later
    // edit's request with this upload.
    requester.cancel();
    session_->picked().userSet.insert(control->cid);
    // A new image in the host's list is the sign that the file was read. With a file given and the
    // count unchanged, the upload is refused.
    if (file && session_->imageCount() == imagesBefore) {
        throw Refusal{422, "the uploaded file is not an image the host can read"};
    }
    json answer = state();
    answer["taken"] = taken != 0;
    // The module wanted a file and had none. The id and value go back to the page, which can send
    // them again with the chosen file to /api/set-file, where the same edit is repeated. If
    // several were asked for, the last one counts.
    if (requester.requests().size() > requestsBefore && !file) {
        const hostsim::FileRequestRecord &asked = requester.requests().back();
        answer["fileRequest"] = {{"title", asked.title},
                                 {"fileType", asked.fileType},
                                 {"id", control->cid},
                                 {"value", value}};
    }
    return answer;
}

// Each upload gets a numbered folder of its own, so two files named a.png do not overwrite each
// other. After a success the folder stays, because the host's image keeps its path and saveScene()
// reads the file again from there.
json Workbench::setFile(const json &request, const std::string &name, const std::string &bytes) {
    fs::path own = folder_ / std::to_string(++uploads_);
    std::error_code ec;
    fs::create_directory(own, ec);
    try {
        fs::path path = own / safeFileName(name);
        writeUpload(path, bytes);
        return set(request, path.string());
    } catch (...) {
        // What is refused does not stay on disk.
        fs::remove_all(own, ec);
        throw;
    }
}

json Workbench::press(const json &request) {
    requireNode();
    hostsim::Panel &panel = session_->panel();
    std::optional<uint32_t> id = idFrom(request.value("id", json()));
    if (!id || panel.buttons.count(*id) == 0) {
        throw Refusal{400,
                      "no button has the id " + shortEcho(textOf(request.value("id", json())))};
    }
    panel.press(*id);
    return state();
}

json Workbench::connect(const json &request) {
    requireNode();
    std::string input = request.value("input", std::string());
    // A name over 64 bytes is answered here with a shortened echo; shorter ones get the session's
    // own message.
    if (input.size() > 64) {
        throw Refusal{400, session_->userName() + " has no input \"" + shortEcho(input) + "\""};
    }
    std::string value = textOf(request.value("value", json()));
    if (common::Failure failure = session_->connect(input, value)) {
        throw Refusal{400, *failure};
    }
    // Noted only once the connection has been made, since state() shows it as the input's
    // constant.
    constants_[constantKey(input)] = value;
    return state();
}

json Workbench::disconnect(const json &request) {
    requireNode();
    std::string input = request.value("input", std::string());
    hostsim::Node &node = session_->picked().node();
    hostsim::Input *found = node.input(input);
    if (found == nullptr || input == "Input") {
        throw Refusal{400, session_->userName() + " has no input \"" + shortEcho(input) +
                               "\" to disconnect"};
    }
    // Disconnecting an input that is already open is no error: the call is passed over, and the
    // erase below does nothing for an absent key.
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
    // pick() returns a failure when it finds no such node, and only then is useNode() called. With
    // add true, pick() is not tried at all, so a second node of the same server can be asked for.
    if (add || session_->pick(server)) {
        if (common::Failure failure = session_->useNode(server)) {
            throw Refusal{400, *failure};
        }
    }
    return state();
}

json Workbench::pickNode(const json &request) {
    requireNode();
    json index = request.value("index", json());
    const auto &nodes = session_->nodes();
    // The index is a position in the nodes array of state(). The sign is tested before the cast to
    // size_t, and a fraction such as 1.0 is not an integer to the JSON library, so it is refused.
    if (!index.is_number_integer() || index.get<long long>() < 0 ||
        size_t(index.get<long long>()) >= nodes.size()) {
        throw Refusal{400, "no node of the scene has the index " + shortEcho(index.dump())};
    }
    if (common::Failure failure = session_->pick(nodes[index.get<size_t>()]->label())) {
        throw Refusal{400, *failure};
    }
    return state();
}

// Builds a zip of the scene and its images. Besides downloads, record() uses it for the undo
// snapshots and the kept session, so a change of the archive's form has to stay readable by
// openIn().
std::string Workbench::saveScene(const json &request) {
    requireNode();
    std::string form = request.value("form", std::string("text"));
    if (form != "text" && form != "binary") {
        throw Refusal{400, "the scene form is text or binary, not \"" + shortEcho(form) + "\""};
    }
    // The images copied beside the scene under names of their own, and the
    // scene saved there naming them so; then the paths as they were.
    fs::path own = folder_ / ("save-" + std::to_string(++uploads_));
    // Its destructor runs on every way out, a throw included: the images get their real paths back
    // and the folder goes. It holds plain pointers to the host's images, so no image may be freed
    // before it ends.
    struct Staged {
        fs::path own;
        std::vector<std::pair<hostsim::Image *, std::string>> paths;
        ~Staged() {
            for (auto &p : paths) {
                p.first->path = p.second;
            }
            std::error_code ignored;
            fs::remove_all(own, ignored);
        }
    } staged{own, {}};
    std::error_code ec;
    fs::create_directory(own, ec);
    std::vector<ArchiveEntry> entries;
    // The scene's own name is taken from the start, so an image called morvane.scene is stored as
    // 2-morvane.scene.
    std::set<std::string> names{"morvane.scene"};
    for (LWImageID id : session_->host().images().images()) {
        hostsim::Image &image = hostsim::Image::of(id);
        // An image without a path has no file to pack, so it is left out of the archive.
        if (image.path.empty()) {
            continue;
        }
        std::vector<unsigned char> bytes;
        if (std::optional<std::string> reason = common::readRegularFile(image.path, bytes)) {
            throw Refusal{500, "the image " + image.path + " cannot be read: " + *reason};
        }
        std::string name = safeFileName(fs::path(image.path).filename().string());
        // insert reports false for a name already taken. Three images called a.png become a.png,
        // 2-a.png and 3-a.png.
        for (int n = 2; !names.insert(name).second; ++n) {
            name = std::to_string(n) + "-" + safeFileName(fs::path(image.path).filename().string());
        }
        // Noted before the path is overwritten, so the destructor can undo this one too if a later
        // step throws.
        staged.paths.emplace_back(&image, image.path);
        // Relative, for the scene to name it relative to itself.
        image.path = fs::relative(own / name, ec).string();
        // The bytes go straight into the archive; no file is written at the path the image now
        // names.
        entries.push_back({"morvane-scene/" + name, std::string(bytes.begin(), bytes.end())});
    }
    fs::path path = own / "morvane.scene";
    if (common::Failure failure =
            session_->save(path.string(), form == "text" ? hostsim::SceneForm::Text
                                                         : hostsim::SceneForm::Binary)) {
        throw Refusal{500, *failure};
    }
    std::vector<unsigned char> bytes;
    if (std::optional<std::string> reason = common::readRegularFile(path.u8string(), bytes)) {
        throw Refusal{500, "the saved scene cannot be read: " + *reason};
    }
    entries.insert(entries.begin(),
                   {"morvane-scene/morvane.scene", std::string(bytes.begin(), bytes.end())});
    return writeZip(entries);
}

json Workbench::openScene(const std::string &bytes) {
    return openScene(bytes, std::nullopt);
}

// The folder stays after a success, since the images of the opened scene are in it. It is numbered
// from the same counter as uploads and saves; the prefix keeps it apart from those.
json Workbench::openScene(const std::string &bytes,
                          const std::optional<std::vector<ArchiveEntry>> &unpacked) {
    fs::path own = folder_ / ("open-" + std::to_string(++uploads_));
    std::error_code ec;
    fs::create_directory(own, ec);
    try {
        return openIn(own, bytes, unpacked);
    } catch (...) {
        // What is refused does not stay on disk.
        fs::remove_all(own, ec);
        throw;
    }
}

// Works in three steps: unpack and find the scene, save the present session, then rebuild from the
// new scene. Refusals in the first step leave the present session as it was. Only one session can
// be alive at a time, so the new scene cannot be tried beside the old one, and hence the backup.
json Workbench::openIn(const fs::path &own, const std::string &bytes,
                       const std::optional<std::vector<ArchiveEntry>> &unpacked) {
    // A scene is known by its content, not by its name or extension.
    auto isScene = [](const std::string &data) {
        return hostsim::sceneFormOf(reinterpret_cast<const unsigned char *>(data.data()),
                                    data.size())
            .has_value();
    };
    fs::path scene;
    if (looksLikeZip(bytes)) {
        std::vector<ArchiveEntry> entries;
        // The route reads an uploaded archive on its own thread and passes the entries in;
        // snapshots and the kept session come without them and are read here.
        if (unpacked) {
            entries = *unpacked;
        } else if (std::optional<std::string> reason =
                       readZip(bytes, options_.maxUpload, entries)) {
            throw Refusal{400, *reason};
        }
        for (const ArchiveEntry &entry : entries) {
            fs::path path = own / fs::u8path(entry.name);
            std::error_code ec;
            // A name given twice, or both as a file and as a folder, is the
            // archive's fault, not the disk's.
            if (fs::exists(fs::symlink_status(path, ec)) ||
                (!fs::create_directories(path.parent_path(), ec) && ec) ||
                !fs::is_directory(path.parent_path(), ec)) {
                throw Refusal{400, "the archive's entry " + shortEcho(entry.name) +
                                       " cannot be unpacked: its name is taken by another entry"};
            }
            writeUpload(path, entry.bytes);
            if (isScene(entry.bytes)) {
                // The search goes on after the first scene so that a second one is noticed and
                // refused instead of one being picked by its place in the archive.
                if (!scene.empty()) {
                    throw Refusal{400, "the archive holds more than one scene"};
                }
                scene = path;
            }
        }
        if (scene.empty()) {
            throw Refusal{400, "the archive holds no scene"};
        }
    } else if (isScene(bytes)) {
        scene = own / "opened.scene";
        writeUpload(scene, bytes);
    } else {
        throw Refusal{400, "the upload is not a scene file or an archive of one"};
    }
    // The session as it was, to come back to when the scene fails: beside
    // the upload's folder, where no entry of it can be.
    std::string backup = own.string() + ".before-open.scene";
    // Taken now because rebuild() destroys the session the label belongs to.
    std::string label = session_->picked().label();
    // save() returns a failure, so saved is true when none came back. A failed backup does not
    // stop the opening; it only rules out the way back below.
    bool saved = !session_->save(backup, hostsim::SceneForm::Binary);
    // The backup is not in the upload's folder, so removing that folder would not take it along;
    // this removes it after success and failure alike.
    struct RemoveAfter {
        std::string path;
        ~RemoveAfter() {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } removeBackup{backup};
    auto loadAndPick = [](const std::string &path, const std::string &node) {
        // Captured by value, because the returned function outlives the references it was made
        // from.
        return [path, node](Session &s) {
            common::Failure failure = s.loadScene(path);
            return failure ? failure : s.pick(node);
        };
    };
    common::Failure failure = rebuild(loadAndPick(scene.string(), ""));
    // Can only be checked after loading, when the session knows which images the scene names.
    if (!failure) {
        failure = imagesOutside();
    }
    if (failure) {
        // rebuild() returns a failure, so the inner branch runs when there is no backup or the
        // backup does not load either. It starts a new node, so that the page has something to go
        // on with, and the first failure is still the one reported.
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
    // hardware_concurrency may give 0 when the number is not known.
    threads = threads > 0 ? threads : 1;
    std::unique_ptr<unsigned char[]> strip = render(
        *session_, RenderJob{stripWidth, stripHeight, threads, Pattern::Ramp}, Samples::Rgb8);
    std::unique_ptr<unsigned char[]> radial = render(
        *session_, RenderJob{radialSize, radialSize, threads, Pattern::Radial}, Samples::Rgb8);
    // Input driven by the ramp again, and the strip's colours unrounded.
    session_->connectInput([](const LWNodalAccess &access) {
        // Reads access.sx, so the loop below has to set it before each evaluate().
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
    return {{"strip", pngDataUrl(stripWidth, stripHeight, strip.get())},
            {"radial", pngDataUrl(radialSize, radialSize, radial.get())},
            {"colors", colors}};
}

// Applies all the settings or none. The settings read first serve twice: as the names and order
// the request must match, and as the values to go back to.
json Workbench::applyGradient(const json &request) {
    requireNode();
    gradient::NodeSettings before;
    if (common::Failure failure = gradientcli::nodeSettingsOf(*session_, before)) {
        throw Refusal{409, *failure};
    }
    // Exactly the settings a fit gives, in its order.
    std::vector<std::pair<std::string, std::string>> pairs = gradientcli::settingPairs(before);
    const json given = request.value("settings", json());
    bool shaped = given.is_array() && given.size() == pairs.size();
    for (size_t i = 0; shaped && i < pairs.size(); ++i) {
        const json &pair = given[i];
        shaped =
            pair.is_array() && pair.size() == 2 && pair[0] == pairs[i].first && pair[1].is_string();
        if (shaped) {
            // Only the value is taken from the request; the name has just been found equal to the
            // node's own.
            pairs[i].second = pair[1].get<std::string>();
        }
    }
    if (!shaped) {
        throw Refusal{400, "settings must be the fit's [name, value] pairs, from color to curve3"};
    }
    // Settings are made one at a time, so a failure at the third leaves two already changed; the
    // loop inside puts all of them back.
    for (const auto &[name, value] : pairs) {
        if (common::Failure failure = session_->set(name, value)) {
            // Back to the very values, not the fit's single-precision texts.
            for (const auto &[oldName, oldValue] : exactPairs(before)) {
                session_->set(oldName, oldValue);
            }
            throw Refusal{400, *failure};
        }
    }
    return state();
}

ExportedGradient Workbench::exportGradient(const json &request) {
    requireNode();
    gradient::NodeSettings s;
    if (common::Failure failure = gradientcli::nodeSettingsOf(*session_, s)) {
        throw Refusal{409, *failure};
    }
    // Qualified because the member of the same name would otherwise hide the free function.
    return tool::exportGradient(s, request.value("form", std::string()));
}

std::vector<std::string> Workbench::presetNames() const {
    std::vector<std::string> names;
    for (const auto &preset : presets_) {
        names.push_back(preset.first);
    }
    return names;
}

json Workbench::applyPreset(const json &request) {
    requireNode();
    const std::string name = request.value("name", std::string());
    auto found = std::find_if(presets_.begin(), presets_.end(),
                              [&](const auto &preset) { return preset.first == name; });
    if (found == presets_.end()) {
        throw Refusal{400, "no preset is named " + shortEcho(name)};
    }
    // Put in the form of a page's request, so a preset passes the same checks and the same way
    // back as a fit.
    json settings = json::array();
    for (const auto &[setting, value] : found->second) {
        settings.push_back({setting, value});
    }
    json answer = applyGradient(json{{"settings", settings}});
    // Set only after the settings were taken. The answer was built before that and still holds the
    // old text, so it is corrected below.
    opened_ = "preset " + name;
    answer["opened"] = opened_;
    return answer;
}

// The empty path means there is no place to keep a session; keep() then does nothing, and start()
// treats it as nothing kept.
fs::path Workbench::keptPath() {
    fs::path base;
#ifdef _WIN32
    const char *local = std::getenv("LOCALAPPDATA");
    if (local != nullptr && *local != '\0') {
        base = fs::u8path(local);
    }
#else
    const char *state = std::getenv("XDG_STATE_HOME");
    const char *home = std::getenv("HOME");
    // Only an absolute path is used: the server works in its temporary folder, so a relative one
    // would land there and be removed at exit.
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else if (home != nullptr && home[0] == '/') {
        base = fs::path(home) / ".local" / "state";
    }
#endif
    return base.empty() ? fs::path() : base / "morvane-host" / "workbench-session.zip";
}

// A failed write does not fail the edit that led to it. The reason goes to the page through
// state() as the kept error, and the next good write clears it.
void Workbench::keep(const std::string &bytes) {
    const fs::path path = keptPath();
    if (path.empty()) {
        return;
    }
    std::error_code ec;
    // The error is not looked at here: without the folder the write below fails and gives the
    // reason.
    fs::create_directories(path.parent_path(), ec);
    common::Failure failure = common::writeWholeFile(path.u8string(), {bytes.begin(), bytes.end()});
    keptError_ = failure ? *failure : std::string();
}

void Workbench::record() {
    if (session_ == nullptr || !session_->ready()) {
        return;
    }
    std::string now = saveScene(json{{"form", "binary"}});
    // A change that leaves the archive byte for byte the same adds no undo step and writes
    // nothing.
    if (!history_.empty() && history_[at_] == now) {
        return;
    }
    // A change made after an undo drops the steps that could be redone: with 4 snapshots and at_ =
    // 1, two stay, the new one is the third, and at_ becomes 2.
    if (!history_.empty()) {
        history_.resize(at_ + 1);
    }
    history_.push_back(std::move(now));
    size_t bytes = 0;
    for (const std::string &snapshot : history_) {
        bytes += snapshot.size();
    }
    // The oldest go first, until both limits hold or only the newest is left.
    while (history_.size() > 1 && (history_.size() > historyLimit || bytes > historyBytes)) {
        bytes -= history_.front().size();
        history_.erase(history_.begin());
    }
    // Set after the trimming, since erasing at the front moves every index down.
    at_ = history_.size() - 1;
    // The first change replaces what was kept: the offer is over.
    offered_.reset();
    keep(history_[at_]);
}

void Workbench::openSnapshot(const std::string &bytes) {
    // Taken before openScene(), which replaces the session. Opening a scene picks its node with an
    // empty name, so without this each undo could move the page to another node.
    std::string label = session_ != nullptr && session_->ready() ? session_->picked().label() : "";
    openScene(bytes);
    if (!label.empty()) {
        // The result is not looked at: an older snapshot may not hold that node, and the pick made
        // by openScene() then stands.
        session_->pick(label);
    }
}

// Moves the cursor and loads what is there; the snapshots stay as they are, so redo can come back.
// The route does not call record() after it, for an archive that came out different would cut off
// the steps to redo.
json Workbench::undo() {
    requireNode();
    if (at_ == 0) {
        throw Refusal{409, "there is nothing to undo"};
    }
    openSnapshot(history_[--at_]);
    // The kept file follows the cursor, so the next start finds the state after the undo, not
    // before it.
    keep(history_[at_]);
    return state();
}

json Workbench::redo() {
    requireNode();
    if (at_ + 1 >= history_.size()) {
        throw Refusal{409, "there is nothing to redo"};
    }
    openSnapshot(history_[++at_]);
    keep(history_[at_]);
    return state();
}

json Workbench::reset() {
    requireNode();
    // A copy, since rebuild() destroys the session before the function that uses the name runs.
    const std::string server = session_->serverName();
    if (common::Failure failure = rebuild([&](Session &s) { return s.useNode(server); })) {
        throw Refusal{500, *failure};
    }
    opened_.clear();
    return state();
}

// Answers the offer that start() made. Declining leaves the kept file where it is, until a
// recorded change or a move through the history writes over it.
json Workbench::answerKept(const json &request) {
    requireNode();
    if (!offered_) {
        throw Refusal{409, "no kept session is offered"};
    }
    const json restore = request.value("restore", json());
    if (!restore.is_boolean()) {
        throw Refusal{400, "the answer needs restore, true or false"};
    }
    if (restore.get<bool>()) {
        std::vector<unsigned char> bytes;
        const fs::path kept = keptPath();
        if (std::optional<std::string> reason = common::readRegularFile(kept.u8string(), bytes)) {
            throw Refusal{409, "the kept session " + kept.string() + " cannot be read: " + *reason};
        }
        openSnapshot(std::string(bytes.begin(), bytes.end()));
        opened_ = "the kept session";
    }
    // Reached for both answers, but not when the restore threw, so the page can try again.
    offered_.reset();
    return state();
}

std::string Workbench::commandLine() {
    // Widths in % as the page shows them; images are the page's own uploads.
    std::string line = "morvane-host show --card --node " + shellWord(session_->userName());
    // Works from the printed text of show: lines without " = " and names that are no setting are
    // passed over, so a change of that print changes this command too.
    std::istringstream shown(showText(*session_, false, false));
    for (std::string text; std::getline(shown, text);) {
        size_t equals = text.find(" = ");
        if (equals == std::string::npos) {
            continue;
        }
        // The 3 is the length of " = ".
        std::string name = text.substr(0, equals), value = text.substr(equals + 3);
        const Setting *setting = findSetting(name);
        if (setting == nullptr || setting->kind == Setting::Image) {
            continue;
        }
        if (setting->kind == Setting::Ext) {
            if (std::optional<double> v = parseNumber(value)) {
                char percent[32];
                // Widths are held as fractions, so 0.25 becomes 25%. Ten digits hide the rounding
                // of the product: 0.07 * 100 is 7.000000000000001 in doubles and prints as 7%.
                std::snprintf(percent, sizeof percent, "%.10g%%", *v * 100.0);
                value = percent;
            }
        }
        // Name and value are quoted together, as the shell has to pass them on as one word.
        line += " --set " + shellWord(name + "=" + value);
    }
    return line;
}

// Guards the uses of session_ in the request methods: the pointer can be null, and a session whose
// rebuild failed exists without being ready.
void Workbench::requireNode() const {
    if (session_ == nullptr || !session_->ready()) {
        throw Refusal{409, "no node is loaded"};
    }
}

// The node's label is part of the key, so inputs of the same name on two nodes keep separate
// constants. It uses the node picked at the moment of the call.
std::string Workbench::constantKey(const std::string &input) const {
    return session_->picked().label() + "/" + input;
}

// The shape tells the kinds apart: null for no value, an array of three text and value pairs for a
// colour, a bare number for an integer, and one text and value pair for any other number.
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

// Images without a path are left out, so there can be fewer paths than images.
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

common::Failure Workbench::rebuild(const std::function<common::Failure(Session &)> &make) {
    session_.reset();
    // The keys are labels, which nodes of the new session can bear again, so old constants would
    // show up on them.
    constants_.clear();
    session_ = std::make_unique<Session>(options_.build, options_.host);
    // The host is set up before openModule(), so this holds for what the module does while it
    // loads, and the pixel limit for the images that make() loads.
    session_->host().fileRequest().cancel();
    session_->host().commands().offer();
    session_->requirePanels("and the workbench shows a node's panel (the other commands drive the "
                            "node without one)");
    if (options_.maxPixels != 0) {
        session_->host().images().setMaxPixels(options_.maxPixels);
    }
    common::Failure failure = session_->openModule(options_.module);
    // make runs only once the module is open, and its failure is returned as it is.
    return failure ? failure : make(*session_);
}

// Lets a scene use only images from the command line or from the workbench's folder, where uploads
// and unpacked archives are. saveScene() packs whatever file an image names, so another path would
// bring that file into the archive.
common::Failure Workbench::imagesOutside() {
    for (const std::string &path : imagePaths()) {
        // Both sides are made absolute and normal in the same way, so a/../b.png and b.png compare
        // as equal. A relative path is taken from the folder the server works in.
        fs::path image = fs::absolute(path).lexically_normal();
        bool given =
            std::any_of(givenImages_.begin(), givenImages_.end(), [&](const std::string &known) {
                return fs::absolute(known).lexically_normal() == image;
            });
        if (!given && !insideFolder(image, folder_)) {
            return "the scene names an image outside the workbench's uploads: " + shortEcho(path);
        }
    }
    return std::nullopt;
}

} // namespace tool
