#include "tools/morvane-host/report.h"

#include "tools/morvane-host/values.h"
#include "tools/morvane-host/version.h"

#include <nlohmann/json.hpp>

#include "hostsim/services/hosttext.h"
#include "imageramp/shared/hostbuilds.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace tool {

namespace {

using Json = nlohmann::ordered_json;

std::string padded(const std::string &text, size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text + " ";
}

// A value as the panel holds it; nothing while its input is connected.
struct Shown {
    const Setting *setting = nullptr;
    bool connected = true;
    bool single = false; // from a single-precision scene field
    double number = 0.0;
    std::array<double, 3> color{};
    int code = 0;
    std::string item; // image name, or curve name ("" outside the list)
};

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
        shown.code = std::get<int32_t>(*value);
    }
    if (setting.kind == Setting::Curve) {
        const char *name = curveName(shown.code);
        shown.item = name != nullptr ? name : "";
    } else if (setting.kind == Setting::Image) {
        std::vector<std::string> items = run.panel().popupItems(setting.vid);
        shown.item = shown.code > 0 && size_t(shown.code) < items.size()
                         ? terminalText(items[size_t(shown.code)], build)
                         : "(none)";
    }
    return shown;
}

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
        return Json{{"position", s.code},
                    {"name", s.code == 0 || s.item == "(none)" ? Json(nullptr) : Json(s.item)}};
    }
    return nullptr;
}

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

std::vector<const Setting *> panelSettings(const NodeRun &run) {
    std::vector<const Setting *> list;
    for (const LWXPanelControl *c = run.panel().controls; c != nullptr && c->cid != 0; ++c) {
        if (const Setting *setting = settingOf(c->cid)) {
            list.push_back(setting);
        }
    }
    return list;
}

std::vector<std::string> connectedInputs(const NodeRun &run) {
    std::vector<std::string> names;
    for (const auto &input : run.node().inputs) {
        if (input->connected && input->name != "Input") {
            names.push_back(input->name);
        }
    }
    return names;
}

// Names and paths may hold bytes that are no UTF-8; they become U+FFFD.
std::string dumped(const Json &doc) {
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string inputTypeName(int type) {
    return type == NOT_COLOR ? "colour" : "number";
}

// An output's type as eval's JSON names its values.
std::string outputTypeName(int type) {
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

} // namespace

void printWarning(const Verbosity &verbosity, const std::string &message) {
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
    char *end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 3).ptr;
    std::fprintf(stderr, "morvane-host: %s s %s\n", std::string(text, end).c_str(), step);
}

std::string terminalText(const std::string &panelText, unsigned build) {
    return build <= lastBuildWithHostNames ? panelText : hostsim::utf8OfAnsi(panelText);
}

std::string infoText(Session &session, const std::string &modulePath, bool json) {
    std::string moduleVersion = moduleFileVersion(modulePath);
    const ModuleDescriptor *descriptor = session.module().descriptor();
    if (json) {
        Json servers = Json::array();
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

std::string settingsText(Session &session, bool json) {
    Json nodes = Json::array();
    std::string text;
    for (const auto &holder : session.nodes()) {
        const NodeRun &run = *holder;
        Json list = Json::array(), inputs = Json::array();
        text += (text.empty() ? "" : "\n") + run.userName + " (server " + run.server + ")\n";
        for (const Setting *setting : panelSettings(run)) {
            Shown shown = shownValue(run, *setting, session.build());
            std::string curves;
            Json curveList = Json::array();
            if (setting->kind == Setting::Curve) {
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
            text += ": " + std::string(setting->about) + "\n      " +
                    (curves.empty() ? rangeOf(setting->kind) : curves) + "; default " +
                    shownText(shown) + "\n";
            Json row{{"name", setting->name},
                     {"input", setting->input != nullptr ? Json(setting->input) : Json(nullptr)},
                     {"about", setting->about},
                     {"range", rangeOf(setting->kind)},
                     {"default", shownJson(shown)}};
            if (setting->kind == Setting::Curve) {
                row["curves"] = curveList;
            }
            list.push_back(row);
        }
        for (const auto &input : run.node().inputs) {
            const Setting *setting = findSetting(input->name);
            inputs.push_back(
                Json{{"name", input->name},
                     {"type", inputTypeName(input->type)},
                     {"setting", setting != nullptr ? Json(setting->name) : Json(nullptr)}});
            if (setting == nullptr) {
                text += "  input \"" + input->name + "\": " + inputAbout(input->name) +
                        "\n      0 to 1; eval and render drive it\n";
            }
        }
        nodes.push_back(Json{{"name", run.userName},
                             {"server", run.server},
                             {"settings", list},
                             {"inputs", inputs}});
    }
    return json ? dumped(Json{{"nodes", nodes}}) : text;
}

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
        nodes.push_back(Json{{"name", run->userName},
                             {"number", run->number},
                             {"server", run->server},
                             {"settings", values},
                             {"connected", connectedInputs(*run)}});
    }
    return json ? dumped(Json{{"nodes", nodes}}) : text;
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
                value = r.value.integer;
            } else if (value.size() == 1) {
                value = Json(value[0]);
            }
            list.push_back(Json{{"input", r.input ? Json(*r.input) : Json(nullptr)},
                                {outputTypeName(type), value}});
        }
        Json doc{{"node", session.userName()}, {"number", session.picked().number}};
        if (type != NOT_COLOR) {
            doc["output"] = session.outputName();
        }
        doc["results"] = list;
        return dumped(doc);
    }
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
