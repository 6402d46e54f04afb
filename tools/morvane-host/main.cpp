// morvane-host: runs a node of the module file in the stand-in host, to
// evaluate, inspect, render and save it without a 3D host at hand.
#include "patterns.h"
#include "png.h"
#include "render.h"
#include "serve.h"
#include "session.h"
#include "values.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

const char usage[] =
    "usage: morvane-host info   [--module FILE]\n"
    "       morvane-host eval   [COMMON] [--no-input] T...\n"
    "       morvane-host show   [COMMON]\n"
    "       morvane-host render [COMMON] --out FILE.png [--size WxH] [--pattern "
    "ramp|radial|noise] [--threads N]\n"
    "       morvane-host save   [COMMON] --out FILE [--format text|binary]\n"
    "       morvane-host serve  [COMMON] [--port N] [--max-upload BYTES]\n"
    "COMMON: --module FILE  --node NAME  --scene FILE  --image FILE  --set NAME=VALUE\n"
    "        --connect INPUT=VALUE  --build N\n";

// A current build, above every build that changes a service name.
const unsigned defaultBuild = 3000;

struct Options {
    std::string command;
    std::string module;
    std::string node;
    std::string scene;
    std::vector<std::string> images;
    std::vector<std::pair<std::string, std::string>> sets, connects;
    unsigned build = defaultBuild;
    bool noInput = false;
    std::vector<double> ts;
    std::string out;
    int width = 256, height = 64;
    tool::Pattern pattern = tool::Pattern::Ramp;
    int threads = 0;
    hostsim::SceneForm form = hostsim::SceneForm::Text;
    tool::ServeOptions serve;
};

int failWith(const std::string &message) {
    std::fprintf(stderr, "morvane-host: %s\n", message.c_str());
    return 1;
}

std::string besideTool(const char *argv0, const char *file) {
    std::string self;
#ifdef _WIN32
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    self = n > 0 && n < sizeof path ? std::string(path, n) : std::string(argv0);
#else
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    self = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(argv0);
#endif
    size_t slash = self.find_last_of("/\\");
    return slash == std::string::npos ? file : self.substr(0, slash + 1) + file;
}

bool splitPair(const std::string &text, std::pair<std::string, std::string> &pair) {
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        return false;
    }
    pair = {text.substr(0, eq), text.substr(eq + 1)};
    return true;
}

// Returns an error text, empty on success.
std::string parseOptions(int argc, char **argv, Options &o) {
    if (argc < 2) {
        return "no command given";
    }
    o.command = argv[1];
    if (o.command != "info" && o.command != "eval" && o.command != "show" &&
        o.command != "render" && o.command != "save" && o.command != "serve") {
        return "unknown command \"" + o.command + "\"";
    }
    bool common = o.command != "info";
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string &into) {
            if (i + 1 >= argc) {
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string v;
        std::pair<std::string, std::string> pair;
        if (arg == "--module") {
            if (!value(o.module)) {
                return "--module needs a file";
            }
        } else if (!common) {
            return "unknown option \"" + arg + "\" for info";
        } else if (arg == "--node") {
            if (!value(o.node)) {
                return "--node needs a name";
            }
        } else if (arg == "--scene") {
            if (!value(o.scene)) {
                return "--scene needs a file";
            }
        } else if (arg == "--image") {
            if (!value(v)) {
                return "--image needs a file";
            }
            o.images.push_back(v);
        } else if (arg == "--set" || arg == "--connect") {
            if (!value(v) || !splitPair(v, pair)) {
                return arg + " needs NAME=VALUE";
            }
            (arg == "--set" ? o.sets : o.connects).push_back(pair);
        } else if (arg == "--build") {
            std::optional<long> n;
            if (!value(v) || !(n = tool::parseInteger(v)) || *n < 0 || *n > 4095) {
                return "--build needs a build number from 0 to 4095";
            }
            o.build = static_cast<unsigned>(*n);
        } else if (arg == "--no-input" && o.command == "eval") {
            o.noInput = true;
        } else if (arg == "--out" && (o.command == "render" || o.command == "save")) {
            if (!value(o.out)) {
                return "--out needs a file";
            }
        } else if (arg == "--size" && o.command == "render") {
            int w = 0, h = 0;
            char extra = 0;
            if (!value(v) || std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 1 ||
                h < 1 || w > 16384 || h > 16384) {
                return "--size needs WxH, each from 1 to 16384";
            }
            o.width = w;
            o.height = h;
        } else if (arg == "--pattern" && o.command == "render") {
            if (!value(v) || !tool::parsePattern(v, o.pattern)) {
                return "--pattern needs ramp, radial or noise";
            }
        } else if (arg == "--threads" && o.command == "render") {
            std::optional<long> n;
            if (!value(v) || !(n = tool::parseInteger(v)) || *n < 1 || *n > 1024) {
                return "--threads needs a count from 1 to 1024";
            }
            o.threads = static_cast<int>(*n);
        } else if (arg == "--format" && o.command == "save") {
            if (!value(v) || (v != "text" && v != "binary")) {
                return "--format needs text or binary";
            }
            o.form = v == "text" ? hostsim::SceneForm::Text : hostsim::SceneForm::Binary;
        } else if ((arg == "--port" || arg == "--max-upload") && o.command == "serve") {
            std::optional<long> n;
            if (!value(v) || !(n = tool::parseInteger(v)) || *n < 0 ||
                (arg == "--port" && *n > 65535)) {
                return arg + " needs a count" + (arg == "--port" ? " from 0 to 65535" : "");
            }
            if (arg == "--port") {
                o.serve.port = int(*n);
            } else {
                o.serve.maxUpload = size_t(*n);
            }
        } else if (o.command == "eval" && !arg.empty() && arg.compare(0, 2, "--") != 0) {
            std::optional<double> t = tool::parseNumber(arg);
            if (!t) {
                return "malformed input value \"" + arg + "\"";
            }
            o.ts.push_back(*t);
        } else {
            return "unknown option \"" + arg + "\" for " + o.command;
        }
    }
    if ((o.command == "render" || o.command == "save") && o.out.empty()) {
        return o.command + " needs --out FILE";
    }
    if (o.command == "eval" && o.ts.empty() && !o.noInput) {
        return "eval needs input values T, or --no-input";
    }
    return "";
}

int commandInfo(hostsim::ModuleFile &module) {
    for (const ServerRecord *rec = module.descriptor()->serverDefs;
         rec != nullptr && rec->className != nullptr; ++rec) {
        const char *user = "-", *group = "-";
        for (const ServerTagInfo *tag = rec->tagInfo; tag != nullptr && tag->string != nullptr;
             ++tag) {
            if (tag->tag == SRVTAG_USERNAME) {
                user = tag->string;
            } else if (tag->tag == SRVTAG_NODEGROUP) {
                group = tag->string;
            }
        }
        std::printf("%-13s %-8s %-8s %s\n", rec->className, rec->name, user, group);
    }
    return 0;
}

void printColor(const std::array<double, 3> &c) {
    std::printf("%s %s %s\n", tool::formatNumber(c[0]).c_str(), tool::formatNumber(c[1]).c_str(),
                tool::formatNumber(c[2]).c_str());
}

int commandEval(tool::Session &session, const Options &o) {
    if (o.noInput) {
        session.disconnectInput();
        printColor(session.evaluate(LWNodalAccess{}));
        return 0;
    }
    for (double t : o.ts) {
        session.connectInput([t](const LWNodalAccess &) { return hostsim::Color{t, t, t}; });
        printColor(session.evaluate(LWNodalAccess{}));
    }
    return 0;
}

int commandShow(tool::Session &session) {
    hostsim::Panel &panel = *session.panel();
    for (const LWXPanelControl *c = panel.controls; c != nullptr && c->cid != 0; ++c) {
        const tool::Setting *setting = nullptr;
        for (size_t i = 0; i < tool::settingCount; ++i) {
            if (tool::settings[i].vid == c->cid) {
                setting = &tool::settings[i];
            }
        }
        if (setting == nullptr) {
            continue; // a button carries no value
        }
        std::string text = "(connected)";
        switch (setting->kind) {
        case tool::Setting::Number:
            if (std::optional<double> v = panel.getFloat(c->cid)) {
                text = tool::formatNumber(*v);
            }
            break;
        case tool::Setting::Color:
            if (std::optional<std::array<double, 3>> v = panel.getColor(c->cid)) {
                text = tool::formatNumber((*v)[0]) + "," + tool::formatNumber((*v)[1]) + "," +
                       tool::formatNumber((*v)[2]);
            }
            break;
        case tool::Setting::Curve:
            if (std::optional<int> v = panel.getInt(c->cid)) {
                const char *name = tool::curveName(*v);
                text = name != nullptr ? name : std::to_string(*v);
            }
            break;
        case tool::Setting::Image:
            if (std::optional<int> v = panel.getInt(c->cid)) {
                std::vector<std::string> items = panel.popupItems(c->cid);
                std::string item = *v >= 0 && size_t(*v) < items.size() ? items[*v] : "(none)";
                text = std::to_string(*v) + " " + item;
            }
            break;
        }
        std::printf("%s = %s\n", setting->name, text.c_str());
    }
    return 0;
}

int commandRender(tool::Session &session, const Options &o) {
    int threads = o.threads > 0 ? o.threads : int(std::thread::hardware_concurrency());
    tool::RenderJob job{o.width, o.height, threads, o.pattern};
    std::atomic<int> doneRows{0};
    std::vector<unsigned char> pixels;
    // Progress only on a terminal, and only for pictures that take a while.
    bool progress = isatty(fileno(stderr)) && double(o.width) * o.height >= 1e6;
    std::thread renderer([&]() { pixels = tool::render(session, job, &doneRows); });
    while (progress && doneRows < o.height) {
        std::fprintf(stderr, "\rrendering %s: %3d%%", o.out.c_str(), doneRows * 100 / o.height);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    renderer.join();
    if (progress) {
        std::fprintf(stderr, "\rrendering %s: 100%%\n", o.out.c_str());
    }
    std::string error;
    if (!tool::writePng(o.out, o.width, o.height, pixels, error)) {
        return failWith(error);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    std::string error = parseOptions(argc, argv, o);
    if (argc < 2 ||
        (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
        std::fputs(usage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "morvane-host: %s (morvane-host --help lists the commands)\n",
                     error.c_str());
        return 2;
    }
    if (o.module.empty()) {
        o.module = besideTool(argv[0], "KV_Morvane_Node.p");
    }
    if (o.command == "serve") {
#ifdef MORVANE_SERVE
        o.serve = {o.module, o.build,    o.node,       o.scene,          o.images,
                   o.sets,   o.connects, o.serve.port, o.serve.maxUpload};
        return tool::serve(o.serve);
#else
        return failWith("serve is not part of this build; the native tool has it");
#endif
    }
    tool::Session session(o.build);
    if (!session.openModule(o.module)) {
        return failWith(session.error());
    }
    if (o.command == "info") {
        return commandInfo(const_cast<hostsim::ModuleFile &>(session.module()));
    }
    bool ok = o.scene.empty() ? session.useNode(o.node.empty() ? "Morvane" : o.node)
                              : session.loadScene(o.scene, o.node);
    for (size_t i = 0; ok && i < o.images.size(); ++i) {
        ok = session.addImage(o.images[i]);
    }
    for (size_t i = 0; ok && i < o.sets.size(); ++i) {
        ok = session.set(o.sets[i].first, o.sets[i].second);
    }
    for (size_t i = 0; ok && i < o.connects.size(); ++i) {
        ok = session.connect(o.connects[i].first, o.connects[i].second);
    }
    if (!ok) {
        return failWith(session.error());
    }
    if (o.command == "eval") {
        return commandEval(session, o);
    }
    if (o.command == "show") {
        return commandShow(session);
    }
    if (o.command == "render") {
        return commandRender(session, o);
    }
    if (!session.save(o.out, o.form)) {
        return failWith(session.error());
    }
    return 0;
}
