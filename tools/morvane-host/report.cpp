/*
 * Turns a session's module, nodes, settings and results into the text or JSON a command prints;
 * the builders return strings, and only the warning and timing functions write, to standard error.
 * Panel values take one path: shownValue reads a control into a Shown, and shownText or shownJson
 * formats it, so both forms come from the same reading. The panel card goes further and searches
 * for the fewest decimals that keep a node's colours within a deltaE bound. The one state shared
 * between calls is the list of warnings, which addNotes copies into a document, so a command must
 * give its warnings before it builds its JSON.
 */
#include "tools/morvane-host/report.h"

#include "tools/gradient/colour.h"
#include "tools/gradient/gradient.h"
#include "tools/morvane-host/gradientcommands.h"
#include "tools/morvane-host/values.h"
#include "tools/morvane-host/version.h"

#include <nlohmann/json.hpp>

#include "hostsim/services/hosttext.h"
#include "hostsim/services/images.h"
#include "imageramp/shared/hostbuilds.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tool {

namespace {

using Json = nlohmann::ordered_json;

// Fills text with blanks up to width bytes; text that is as long or longer gets one blank instead,
// so neighbouring columns never run together. "CLASS" at width 14 gets nine blanks, while a
// 20-byte name gets one and pushes the rest of its row to the right.
std::string padded(const std::string &text, size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text + " ";
}

// A value as the panel holds it; nothing while its input is connected.
struct Shown {
    // Borrowed, not owned. shownText and shownJson dereference it for a value that is not
    // connected, so whoever fills a Shown by hand must set it.
    const Setting *setting = nullptr;
    // Starts true so that shownValue can return early when the panel gives no value; the fields
    // below then keep their defaults and must not be read as the setting's value.
    bool connected = true;
    bool single = false; // from a single-precision scene field
    double number = 0.0;
    std::array<double, 3> color{};
    int code = 0;
    std::string item; // image name, or curve name ("" outside the list)
};

// Which of number, color and code is filled follows the type the panel returns, not the setting's
// kind; the formatters pick the field by kind, so the two have to agree for each setting.
Shown shownValue(const NodeRun &run, const Setting &setting, unsigned build) {
    Shown shown;
    shown.setting = &setting;
    shown.single = run.fromFloatField(setting.vid);
    std::optional<hostsim::PanelValue> value = hostsim::panelValue(run.panel(), setting.vid);
    if (!value) {
        return shown;
    }
    shown.connected = false;
    if (const double *number = std::get_if<double>(&*value)) {
        shown.number = *number;
    } else if (const hostsim::Color *color = std::get_if<hostsim::Color>(&*value)) {
        shown.color = *color;
    } else {
        // The last alternative has to be the 32-bit integer: std::get throws if the variant holds
        // anything else.
        shown.code = std::get<int32_t>(*value);
    }
    if (setting.kind == Setting::Curve) {
        const char *name = curveName(shown.code);
        shown.item = name != nullptr ? name : "";
    } else if (setting.kind == Setting::Image) {
        std::vector<std::string> items = run.panel().popupItems(setting.vid);
        // Position 0 means no image, and a position past the popup's items has no name to show;
        // both become "(none)". The lower bound is tested first, so a negative code never reaches
        // the cast to size_t. With three items, codes 1 and 2 are looked up, and 0, 3 and -1 are
        // not.
        shown.item = shown.code > 0 && size_t(shown.code) < items.size()
                         ? terminalText(items[size_t(shown.code)], build)
                         : "(none)";
    }
    return shown;
}

// The connected test comes first because such a Shown holds only defaults. An image reads as its
// position and name, such as "2 wood", and a curve as its name, or as its bare code when curveName
// knows none.
std::string shownText(const Shown &s) {
    if (s.connected) {
        return "(connected)";
    }
    switch (s.setting->kind) {
    case Setting::Key:
    case Setting::Ext:
    case Setting::TextureV:
        return formatStored(s.number, s.single);
    case Setting::Color:
        return formatStored(s.color[0], s.single) + "," + formatStored(s.color[1], s.single) + "," +
               formatStored(s.color[2], s.single);
    case Setting::Curve:
        return s.item.empty() ? std::to_string(s.code) : s.item;
    case Setting::Image:
        return std::to_string(s.code) + " " + s.item;
    }
    return "";
}

// Follows the same cases as shownText but keeps numbers as JSON numbers. A connected setting
// becomes null, which a reader can tell from a real 0.
Json shownJson(const Shown &s) {
    if (s.connected) {
        return nullptr;
    }
    switch (s.setting->kind) {
    case Setting::Key:
    case Setting::Ext:
    case Setting::TextureV:
        return storedValue(s.number, s.single);
    case Setting::Color:
        return Json::array({storedValue(s.color[0], s.single), storedValue(s.color[1], s.single),
                            storedValue(s.color[2], s.single)});
    case Setting::Curve:
        return Json{{"code", s.code}, {"name", s.item.empty() ? Json(nullptr) : Json(s.item)}};
    case Setting::Image:
        // The position is kept even when the name is null, so a position outside the popup still
        // shows up in the document.
        return Json{{"position", s.code},
                    {"name", s.code == 0 || s.item == "(none)" ? Json(nullptr) : Json(s.item)}};
    }
    return nullptr;
}

// The pointers refer to nodes the session owns, so the list must not outlive the session or a
// change to its nodes. Without all it holds exactly one entry, the picked node.
std::vector<const NodeRun *> shownNodes(Session &session, bool all) {
    std::vector<const NodeRun *> runs;
    if (all) {
        for (const auto &run : session.nodes()) {
            runs.push_back(run.get());
        }
    } else {
        runs.push_back(&session.picked());
    }
    return runs;
}

// None for a node without a panel.
std::vector<const Setting *> panelSettings(const NodeRun &run) {
    std::vector<const Setting *> list;
    const LWXPanelControl *first = run.hasPanel() ? run.panel().controls : nullptr;
    // The control array ends at the entry whose cid is 0. Controls that settingOf does not know
    // are passed over, and the rest keep the panel's order, which is the order show and settings
    // print.
    for (const LWXPanelControl *c = first; c != nullptr && c->cid != 0; ++c) {
        if (const Setting *setting = settingOf(c->cid)) {
            list.push_back(setting);
        }
    }
    return list;
}

std::vector<std::string> connectedInputs(const NodeRun &run) {
    std::vector<std::string> names;
    for (const auto &input : run.node().inputs) {
        // "Input" is left out because eval and render drive it themselves; its being connected
        // says nothing about how the scene is wired.
        if (input->connected && input->name != "Input") {
            names.push_back(input->name);
        }
    }
    return names;
}

// Names and paths may hold bytes that are no UTF-8; they become U+FFFD.
std::string dumped(const Json &doc) {
    // The replace handler matters: with the library's default, dump throws on bytes that are not
    // UTF-8. The false leaves other characters unescaped, so valid UTF-8 names stay readable.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string inputTypeName(int type) {
    return type == NOT_COLOR ? "colour" : "number";
}

const char *const noPanel = "no panel: its module gives it no interface, so it has no settings";

// An output's type as eval's JSON names its values.
std::string outputTypeName(int type) {
    // Types not listed here, NOT_COLOR among them, fall through to "color". evalText uses the
    // result as a JSON key, so changing a word changes the document's format.
    switch (type) {
    case NOT_SCALAR:
        return "scalar";
    case NOT_VECTOR:
        return "vector";
    case NOT_INTEGER:
        return "integer";
    case NOT_FUNCTION:
        return "function";
    case NOT_MATERIAL:
        return "material";
    }
    return "color";
}

// Halves round away from zero, as std::round does. With two decimals, 0.12345 becomes 12.345, then
// 12, then 0.12.
double roundedTo(double v, int decimals) {
    double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

// The decimals a person types: of the keys, of Ext's percent and of the
// colours' 0 to 255.
struct CardDigits {
    int key = 2, percent = 0, channel = 0;
};
// The limit for each part of CardDigits; it is also what guarantees that the search in panelCard
// ends.
const int mostDecimals = 7;

// Rounds in the unit a person types and converts back, so the result is what the node would hold
// after typing the card. With no decimals an Ext of 0.12345 goes through 12.345 to 12 percent, or
// 0.12, and a channel of 0.5 goes through 127.5 to 128, about 0.50196. Settings other than keys,
// Ext and colours are copied unrounded.
gradient::NodeSettings typedSettings(const gradient::NodeSettings &s, CardDigits d) {
    gradient::NodeSettings r = s;
    for (int k = 0; k < 3; ++k) {
        r.bands.keys[k] = roundedTo(s.bands.keys[k], d.key);
    }
    for (int n = 0; n < 4; ++n) {
        r.bands.ext[n] = roundedTo(s.bands.ext[n] * 100.0, d.percent) / 100.0;
    }
    for (RgbColor &c : r.colors) {
        for (double *v : {&c.r, &c.g, &c.b}) {
            *v = roundedTo(*v * 255.0, d.channel) / 255.0;
        }
    }
    return r;
}

// Samples the exact settings at cardSamples points as the reference and measures the typed
// settings against it. With linear the reference is encoded to sRGB here, and nodeDeltaE gets the
// same flag for the typed side; the two must change together.
gradient::ErrorSummary deltaEFrom(const gradient::NodeSettings &exact,
                                  const gradient::NodeSettings &typed, bool linear) {
    std::vector<RgbColor> reference;
    for (int i = 0; i < cardSamples; ++i) {
        RgbColor c = gradient::nodeColor(exact, gradient::sampleT(i, cardSamples));
        reference.push_back(linear ? gradient::encodeSrgb(c) : c);
    }
    return gradient::summarize(gradient::nodeDeltaE(typed, reference, linear));
}

// What a control sets, in the panel's words: its input's name, else its
// setting's ("Curve 0", "Image").
std::string cardName(const Setting &setting) {
    if (setting.input != nullptr) {
        return setting.input;
    }
    std::string name = setting.name;
    // The cast is needed because toupper is undefined for a negative char.
    name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    if (setting.kind == Setting::Curve) {
        // Puts the blank before the last character, so "curve0" becomes "Curve 0"; this relies on
        // the index being a single digit.
        name.insert(name.size() - 1, " ");
    }
    return name;
}

std::string roundedText(double v, int decimals) {
    // Adding 0.0 turns a negative zero into a plain one: -0.001 rounded to two decimals is -0,
    // which would otherwise keep its sign.
    return formatNumber(roundedTo(v, decimals) + 0.0);
}

std::string deltaEText(double v) {
    return formatNumber(std::round(v * 1e4) / 1e4);
}

} // namespace

namespace {

// Every warning the command gave, for its JSON document.
std::vector<std::string> &warningsGiven() {
    // One list for the whole process, made on first use. Nothing empties it, so later documents
    // repeat earlier warnings.
    static std::vector<std::string> given;
    return given;
}

} // namespace

void printWarning(const Verbosity &verbosity, const std::string &message) {
    // Recorded before the quiet test, so that JSON lists the warning even when nothing is printed.
    // The message is stored as given; control characters are escaped only for the terminal, since
    // JSON does its own escaping.
    warningsGiven().push_back(message);
    if (!verbosity.quiet) {
        std::fprintf(stderr, "morvane-host: warning: %s\n", escapeControls(message).c_str());
    }
}

void printStepTime(const Verbosity &verbosity, const char *step,
                   std::chrono::steady_clock::time_point since,
                   std::chrono::steady_clock::time_point until) {
    if (!verbosity.verbose) {
        return;
    }
    double seconds = std::chrono::duration<double>(until - since).count();
    char text[32];
    // to_chars ignores the locale, so the decimal point stays a point; 0.12345 seconds prints as
    // 0.123. It writes no terminating zero, which is why the string below is built from text up to
    // end.
    char *end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 3).ptr;
    std::fprintf(stderr, "morvane-host: %s s %s\n", std::string(text, end).c_str(), step);
}

std::string terminalText(const std::string &panelText, unsigned build) {
    // Builds up to and including lastBuildWithHostNames have their panel text passed through
    // unchanged; for later ones it is taken as ANSI and converted to UTF-8.
    return build <= lastBuildWithHostNames ? panelText : hostsim::utf8OfAnsi(panelText);
}

std::string infoText(Session &session, const std::string &modulePath, bool json) {
    std::string moduleVersion = moduleFileVersion(modulePath);
    const ModuleDescriptor *descriptor = session.module().descriptor();
    if (json) {
        Json servers = Json::array();
        // The server table ends at the record without a class name, and a null table lists
        // nothing. The text branch below walks it under the same conditions.
        for (const ServerRecord *rec = descriptor->serverDefs;
             rec != nullptr && rec->className != nullptr; ++rec) {
            std::string user = hostsim::serverTag(*rec, SRVTAG_USERNAME),
                        group = hostsim::serverTag(*rec, SRVTAG_NODEGROUP);
            servers.push_back(Json{{"class", rec->className},
                                   {"name", rec->name},
                                   {"user", user.empty() ? Json(nullptr) : Json(user)},
                                   {"group", group.empty() ? Json(nullptr) : Json(group)}});
        }
        Json doc{{"tool", {{"name", "morvane-host"}, {"version", toolVersion()}}},
                 {"module",
                  {{"path", modulePath},
                   {"version", moduleVersion.empty() ? Json(nullptr) : Json(moduleVersion)}}},
                 {"servers", servers}};
        return dumped(doc);
    }
    std::string text = "morvane-host " + std::string(toolVersion()) + "\n";
    text += "module  " + modulePath + "\n";
    text += "version " + (moduleVersion.empty() ? "(none)" : moduleVersion) + "\n\n";
    // The header and the rows below must use the same widths, 14, 9 and 9, or the columns drift
    // apart. A missing user or group is "-" here and null in JSON.
    text += padded("CLASS", 14) + padded("SERVER", 9) + padded("USER", 9) + "GROUP\n";
    for (const ServerRecord *rec = descriptor->serverDefs;
         rec != nullptr && rec->className != nullptr; ++rec) {
        std::string user = hostsim::serverTag(*rec, SRVTAG_USERNAME),
                    group = hostsim::serverTag(*rec, SRVTAG_NODEGROUP);
        text += padded(rec->className, 14) + padded(rec->name, 9) +
                padded(user.empty() ? "-" : user, 9) + (group.empty() ? "-" : group) + "\n";
    }
    return text;
}

namespace {

// A setting's range as numbers, as the panel takes the value (Ext as a
// fraction of the band, each colour channel alike); an image's goes to the
// number of images the session has.
Json rangeJson(const Setting &setting, size_t curves, int images) {
    switch (setting.kind) {
    case Setting::Key:
    case Setting::Ext:
    case Setting::Color:
        return Json{{"min", 0}, {"max", 1}};
    case Setting::Curve:
        // Codes count from 0, so five curves give a maximum of 4. The test for 0 is needed because
        // curves is unsigned and 0 - 1 would wrap to a huge number.
        return Json{{"min", 0}, {"max", curves == 0 ? 0 : curves - 1}};
    case Setting::TextureV:
        return Json{{"min", 0.01}, {"max", 0.99}};
    case Setting::Image:
        // The count itself, not one less: position 0 stands for no image, so three images give
        // positions 0 to 3.
        return Json{{"min", 0}, {"max", images}};
    }
    return Json();
}

} // namespace

// What a JSON document says beside its answer: the warnings given so far
// (also with --quiet) and the paths of the session's images.
void addNotes(Session &session, Json &doc) {
    Json images = Json::array();
    for (LWImageID image : session.host().images().images()) {
        const hostsim::Image &img = hostsim::Image::of(image);
        // An image without a path still takes its place as null, so the entries keep the host's
        // order and number.
        images.push_back(img.path.empty() ? Json(nullptr) : Json(img.path));
    }
    doc["images"] = images;
    // A copy of the list as it stands now: a warning given after this call is missing from the
    // document, so the notes go in last.
    doc["warnings"] = warningsGiven();
}

// Builds the text and the document in one pass over the nodes and returns one of them, so a new
// field usually needs adding in both places.
std::string settingsText(Session &session, bool json) {
    Json nodes = Json::array();
    std::string text;
    for (const auto &holder : session.nodes()) {
        const NodeRun &run = *holder;
        Json list = Json::array(), inputs = Json::array();
        text += (text.empty() ? "" : "\n") + run.userName + " (server " + run.server + ")\n";
        if (!run.hasPanel()) {
            text += "  " + std::string(noPanel) + "\n";
        }
        for (const Setting *setting : panelSettings(run)) {
            // What is printed as the default is the value the panel holds at this moment, so the
            // session must not have had its settings changed before the call.
            Shown shown = shownValue(run, *setting, session.build());
            std::string curves;
            Json curveList = Json::array();
            if (setting->kind == Setting::Curve) {
                // The index of a choice is the curve's code, so the order the panel gives must be
                // kept.
                std::vector<std::string> choices = run.panel().choices(setting->vid);
                for (size_t code = 0; code < choices.size(); ++code) {
                    curves += (curves.empty() ? "" : ", ") + choices[code] + " (" +
                              std::to_string(code) + ")";
                    curveList.push_back(Json{{"name", choices[code]}, {"code", code}});
                }
            }
            text += "  " + std::string(setting->name);
            if (setting->input != nullptr) {
                text += ", input \"" + std::string(setting->input) + "\"";
            }
            // A curve setting lists its choices with their codes; other kinds, and a curve without
            // choices, show the general range text.
            text += ": " + std::string(setting->about) + "\n      " +
                    (curves.empty() ? rangeOf(setting->kind) : curves) + "; default " +
                    shownText(shown) + "\n";
            Json row{{"name", setting->name},
                     {"input", setting->input != nullptr ? Json(setting->input) : Json(nullptr)},
                     {"about", setting->about},
                     {"range", rangeJson(*setting, curveList.size(), session.imageCount())},
                     {"rangeText", rangeOf(setting->kind)},
                     {"default", shownJson(shown)}};
            if (setting->kind == Setting::Curve) {
                row["curves"] = curveList;
            }
            list.push_back(row);
        }
        for (const auto &input : run.node().inputs) {
            // Without a panel no input stands for a setting, whatever its name.
            const Setting *setting = run.hasPanel() ? findSetting(input->name) : nullptr;
            inputs.push_back(
                Json{{"name", input->name},
                     {"type", inputTypeName(input->type)},
                     {"setting", setting != nullptr ? Json(setting->name) : Json(nullptr)}});
            // The text describes only inputs that stand for no setting, since a setting's own
            // entry has already named its input: by type when inputAbout has an empty description,
            // otherwise by that description. The JSON list above takes every input.
            if (setting == nullptr && *inputAbout(input->name) == '\0') {
                text += "  input \"" + input->name + "\" (" + outputTypeName(input->type) + ")\n";
            } else if (setting == nullptr) {
                text += "  input \"" + input->name + "\": " + inputAbout(input->name) +
                        "\n      0 to 1; eval and render drive it\n";
            }
        }
        nodes.push_back(Json{{"name", run.userName},
                             {"server", run.server},
                             {"panel", run.hasPanel()},
                             {"settings", list},
                             {"inputs", inputs}});
    }
    Json doc{{"nodes", nodes}};
    addNotes(session, doc);
    return json ? dumped(doc) : text;
}

// Prints "name = value" lines, with a heading per node only when all nodes are shown. Values are
// read at the time of the call, so this shows the settings as changed so far.
std::string showText(Session &session, bool all, bool json) {
    std::vector<const NodeRun *> runs = shownNodes(session, all);
    Json nodes = Json::array();
    std::string text;
    for (const NodeRun *run : runs) {
        Json values = Json::object();
        if (all) {
            text += "[" + run->label() + "]\n";
        }
        for (const Setting *setting : panelSettings(*run)) {
            Shown shown = shownValue(*run, *setting, session.build());
            text += std::string(setting->name) + " = " + shownText(shown) + "\n";
            values[setting->name] = shownJson(shown);
        }
        Json doc{{"name", run->userName}, {"number", run->number},
                 {"server", run->server}, {"panel", run->hasPanel()},
                 {"settings", values},    {"connected", connectedInputs(*run)}};
        // Without a setting to show, the node shows what it has instead: its
        // inputs and outputs. JSON gives them always.
        Json inputs = Json::array(), outputs = Json::array();
        // True for a node without a panel and for one whose panel has no control that settingOf
        // knows; the message below tells the two apart.
        bool bare = values.empty();
        if (bare) {
            text += run->userName + " (server " + run->server + "): " +
                    (run->hasPanel() ? "its panel holds no setting this tool knows" : noPanel) +
                    "\n";
        }
        // The loop runs for each node because the document needs the list, while the text gets a
        // line only for a bare node. The same holds for the outputs.
        for (const auto &input : run->node().inputs) {
            std::string type = outputTypeName(input->type);
            text += bare ? "input " + quote(input->name) + " (" + type +
                               (input->connected ? ", connected" : "") + ")\n"
                         : "";
            inputs.push_back(Json{{"name", input->name}, {"type", type}});
        }
        for (const auto &output : run->node().outputs) {
            std::string type = outputTypeName(output->type);
            text += bare ? "output " + quote(output->name) + " (" + type + ")\n" : "";
            outputs.push_back(Json{{"name", output->name}, {"type", type}});
        }
        doc["inputs"] = inputs;
        doc["outputs"] = outputs;
        nodes.push_back(doc);
    }
    Json doc{{"nodes", nodes}};
    addNotes(session, doc);
    return json ? dumped(doc) : text;
}

PanelCard panelCard(const NodeRun &run, unsigned build, bool linear) {
    PanelCard card;
    gradient::NodeSettings exact{};
    // A result that tests false means exact has been filled, hence the negation. Where it tests
    // true, the digit search is skipped and the rows use the panel's own values.
    card.colorBand = !gradientcli::nodeSettingsOf(run, exact);
    CardDigits digits;
    if (card.colorBand) {
        // Coarse digits, one more where it helps most until the colours are
        // within the bound.
        card.settings = typedSettings(exact, digits);
        card.fromExact = deltaEFrom(exact, card.settings, linear);
        // Greedy search: each round tries one more decimal on each part alone and keeps the trial
        // with the smallest maximum error. From 2, 0 and 0 decimals it compares 3/0/0, 2/1/0 and
        // 2/0/1. Each round uses up one decimal, so it ends after at most 5 + 7 + 7 = 19 steps.
        while (card.fromExact.max > cardDeltaE) {
            std::optional<CardDigits> best;
            gradient::ErrorSummary bestError{};
            for (int part = 0; part < 3; ++part) {
                CardDigits tried = digits;
                // A reference into the trial copy, so raising it leaves digits untouched for the
                // next part.
                int &d = part == 0 ? tried.key : part == 1 ? tried.percent : tried.channel;
                if (d == mostDecimals) {
                    continue;
                }
                ++d;
                gradient::ErrorSummary error =
                    deltaEFrom(exact, typedSettings(exact, tried), linear);
                // The strict comparison lets the earlier part win a tie: key, then percent, then
                // channel. The best trial is taken even when it does not lower the error, since a
                // later decimal may.
                if (!best || error.max < bestError.max) {
                    best = tried;
                    bestError = error;
                }
            }
            if (!best) {
                // The bound may still be missed here; fromExact then holds the error that remains.
                break; // every part at its most digits
            }
            digits = *best;
            // Rounded from exact again, not from the last card, so rounding errors do not add up.
            // bestError was measured on these same digits and needs no second run.
            card.settings = typedSettings(exact, digits);
            card.fromExact = bestError;
        }
    }
    if (!run.hasPanel()) {
        card.text = "    (" + std::string(noPanel) + ")\n";
        return card;
    }
    std::vector<std::array<std::string, 3>> rows;
    // The lengths of the headings LABEL and CONTROL, so that a column is never narrower than its
    // title.
    size_t widths[2] = {5, 7};
    for (const hostsim::ControlModel &c : hostsim::describePanel(run.panel()).controls) {
        const Setting *setting = settingOf(c.cid);
        std::string label = c.label.empty() ? "-" : c.label;
        if (setting == nullptr) {
            // A control that is no setting still gets a row, because the row numbers count the
            // panel's controls from the top.
            rows.push_back({label, c.button ? "(button)" : "", ""});
            continue;
        }
        Shown shown = shownValue(run, *setting, build);
        std::string value = shownText(shown);
        // The index is the name's last digit, so a name ending in 2 gives 2. For names that end in
        // a letter the result is meaningless, and the branches below must not use it.
        int n = setting->name[std::strlen(setting->name) - 1] - '0';
        if (shown.connected) {
            // "(connected)", as show says.
        } else if (setting->kind == Setting::Ext) {
            double ext = card.colorBand ? card.settings.bands.ext[n] : shown.number;
            // With a colour band the decimals are those the search settled on, otherwise at most
            // four: an Ext of 0.25 shows as "25%".
            value = roundedText(ext * 100.0, card.colorBand ? digits.percent : 4) + "%";
        } else if (setting->kind == Setting::Key && card.colorBand) {
            value = roundedText(card.settings.bands.keys[n], digits.key);
        } else if (setting->kind == Setting::Color) {
            // colors[0] belongs to the setting named "color"; the numbered ones follow, so a name
            // ending in 0 is colors[1].
            int index = std::string(setting->name) == "color" ? 0 : n + 1;
            // The rounded settings are printed, not the panel's values, so the numbers on the card
            // are the ones fromExact was measured with. Without a colour band digits.channel is
            // still 0, and 0.5 prints as 128.
            RgbColor rgb = card.colorBand
                               ? card.settings.colors[index]
                               : RgbColor{shown.color[0], shown.color[1], shown.color[2]};
            value = roundedText(rgb.r * 255.0, digits.channel) + " " +
                    roundedText(rgb.g * 255.0, digits.channel) + " " +
                    roundedText(rgb.b * 255.0, digits.channel);
        } else if (setting->kind == Setting::Image) {
            // Only the name, without the position that shownText puts before it.
            value = shown.item;
        }
        rows.push_back({label, cardName(*setting), value});
    }
    for (const auto &row : rows) {
        widths[0] = std::max(widths[0], row[0].size());
        widths[1] = std::max(widths[1], row[1].size());
    }
    // The four blanks stand over the row number and its blank. The one added to each width keeps
    // the longest entry apart from the next column.
    card.text = padded("", 4) + padded("LABEL", widths[0] + 1) + padded("CONTROL", widths[1] + 1) +
                "VALUE\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string number = std::to_string(i + 1);
        // Aligns numbers right in three places, so 7 gets two blanks and 12 gets one. The min
        // keeps the unsigned subtraction from wrapping once a number has more than three digits.
        card.text += std::string(3 - std::min<size_t>(3, number.size()), ' ') + number + " " +
                     padded(rows[i][0], widths[0] + 1) + padded(rows[i][1], widths[1] + 1) +
                     rows[i][2] + "\n";
    }
    return card;
}

std::string cardTitle(const NodeRun &run) {
    return "[" + run.label() + "] the panel from top to bottom; colours 0 to 255\n";
}

std::string cardText(Session &session, bool all) {
    std::string text;
    for (const NodeRun *run : shownNodes(session, all)) {
        PanelCard card = panelCard(*run, session.build(), false);
        text += (text.empty() ? "" : "\n") + cardTitle(*run) + card.text;
        // Without a colour band nothing was rounded against exact settings, so there is no error
        // to report.
        if (card.colorBand) {
            text += "# card deltaE from the exact values: mean " + deltaEText(card.fromExact.mean) +
                    ", max " + deltaEText(card.fromExact.max) + " over " +
                    std::to_string(cardSamples) + " samples\n";
        }
    }
    return text;
}

std::string evalText(Session &session, const std::vector<EvalResult> &results, bool json) {
    // A node without outputs is read as a colour, as setValue's data was.
    int type = session.outputType() != 0 ? session.outputType() : NOT_COLOR;
    if (json) {
        Json list = Json::array();
        for (const EvalResult &r : results) {
            Json value = Json::array();
            for (size_t i = 0; i < r.value.doubles(); ++i) {
                value.push_back(r.value.number[i]);
            }
            if (type == NOT_INTEGER) {
                // An integer result is held in its own field, so the array built from the doubles
                // is dropped.
                value = r.value.integer;
            } else if (value.size() == 1) {
                // A single number is written bare, so [0.5] becomes 0.5, while a colour stays an
                // array.
                value = Json(value[0]);
            }
            list.push_back(Json{{"input", r.input ? Json(*r.input) : Json(nullptr)},
                                {outputTypeName(type), value}});
        }
        Json doc{{"node", session.userName()}, {"number", session.picked().number}};
        // The output's name is added only for types other than colour, so a reader must not expect
        // the key in each document.
        if (type != NOT_COLOR) {
            doc["output"] = session.outputName();
        }
        doc["results"] = list;
        addNotes(session, doc);
        return dumped(doc);
    }
    // One line per result, in the order given, with numbers separated by blanks; the input a
    // result belongs to appears only in JSON.
    std::string text;
    for (const EvalResult &r : results) {
        if (type == NOT_INTEGER) {
            text += std::to_string(r.value.integer) + "\n";
            continue;
        }
        for (size_t i = 0; i < r.value.doubles(); ++i) {
            text += (i == 0 ? "" : " ") + formatNumber(r.value.number[i]);
        }
        text += "\n";
    }
    return text;
}

} // namespace tool
