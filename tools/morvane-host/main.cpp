// morvane-host: runs the nodes of the module file in the stand-in host, to
// evaluate, inspect, render and save them without a 3D host at hand.
#include "arguments.h"
#include "gradientcommands.h"
#include "hostsim/filewrite.h"
#include "hostsim/hostcalls.h"
#include "patterns.h"
#include "picture.h"
#include "render.h"
#include "report.h"
#include "serve.h"
#include "session.h"
#include "values.h"
#include "version.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// A current build, above every build that changes a service name.
const unsigned defaultBuild = 3000;
// Each side of a rendered picture, at most.
const int maxSide = 16384;
// Exit codes: a command that failed, and a command line that is wrong.
const int failed = 1, misused = 2;

struct Options {
    std::string module;
    std::string node;
    std::string scene;
    std::vector<std::string> images, sets, connects, addNodes;
    std::string build = std::to_string(defaultBuild);
    bool json = false;
    bool noInput = false;
    std::vector<std::string> ts;
    std::string out;
    std::string size = "256x64";
    std::string pattern = "ramp";
    std::string threads;
    std::string format = "text";
    std::string helpTopic;
    std::string port = "8642", maxUpload = "33554432";
    std::string maxPixels = std::to_string(hostsim::defaultMaxPixels);
};

void printError(const std::string &message) {
    std::fprintf(stderr, "morvane-host: %s\n", tool::escapeControls(message).c_str());
}

int failWith(const std::string &message) {
    printError(message);
    return failed;
}

std::string besideTool(const char *argv0, const char *file) {
    std::string self;
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    self = n > 0 && n < MAX_PATH ? std::filesystem::path(std::wstring(path, n)).u8string()
                                 : std::string(argv0);
#else
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    self = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(argv0);
#endif
    size_t slash = self.find_last_of("/\\");
    return slash == std::string::npos ? file : self.substr(0, slash + 1) + file;
}

CLI::App *findCommand(CLI::App &app, const std::string &name) {
    for (CLI::App *sub : app.get_subcommands([](CLI::App *) { return true; })) {
        if (sub->get_name() == name) {
            return sub;
        }
    }
    return nullptr;
}

// Edit distance, for suggesting the nearest name to a mistyped one.
size_t distance(const std::string &a, const std::string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::string nearest(const std::string &typed, const std::vector<std::string> &names) {
    std::string best;
    size_t bestDistance = typed.size() / 3 + 1;
    for (const std::string &name : names) {
        size_t d = distance(typed, name);
        if (d < bestDistance) {
            best = name;
            bestDistance = d;
        }
    }
    return best;
}

// "; did you mean --scene?" for the first argument that is no option or
// command of where it was typed.
std::string suggestion(CLI::App &app, int argc, char **argv) {
    CLI::App *where = &app;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            break;
        }
        std::vector<std::string> names;
        if (where == &app && arg.compare(0, 1, "-") != 0) {
            for (const CLI::App *sub : app.get_subcommands([](CLI::App *) { return true; })) {
                names.push_back(sub->get_name());
            }
            if (CLI::App *sub = findCommand(app, arg)) {
                where = sub;
                continue;
            }
        } else if (arg.compare(0, 2, "--") == 0) {
            std::string name = arg.substr(0, arg.find('='));
            for (const CLI::Option *option : where->get_options()) {
                for (const std::string &lname : option->get_lnames()) {
                    names.push_back("--" + lname);
                }
            }
            if (std::find(names.begin(), names.end(), name) != names.end()) {
                continue;
            }
            arg = name;
        } else {
            continue;
        }
        std::string best = nearest(arg, names);
        return best.empty() ? "" : "; did you mean " + best + "?";
    }
    return "";
}

void addModuleOption(CLI::App *cmd, Options &o) {
    cmd->add_option("--module", o.module,
                    "the module file (default: KV_Morvane_Node.p beside the tool)")
        ->type_name("FILE");
}

void addNodeOptions(CLI::App *cmd, Options &o) {
    addModuleOption(cmd, o);
    cmd->add_option("--node", o.node,
                    "the node: Morvane or Morvane2 (or KvM_MORV, KvM_MOR2); in a scene NAME#N "
                    "is its N-th node of that type")
        ->type_name("NAME");
    cmd->add_option("--scene", o.scene, "start from a scene file's nodes and images")
        ->type_name("FILE");
    cmd->add_option("--image", o.images, "add an image file to the scene's Image list")
        ->type_name("FILE")
        ->allow_extra_args(false);
    cmd->add_option("--set", o.sets,
                    "set a panel value as a user would (morvane-host settings lists them)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    cmd->add_option("--connect", o.connects, "connect a node input to a number or a colour r,g,b")
        ->type_name("INPUT=VALUE")
        ->allow_extra_args(false);
    cmd->add_option("--build", o.build, "the host build the module is told, 0 to 4095")
        ->type_name("N");
    cmd->add_option("--max-pixels", o.maxPixels, "refuse larger images (default 256000000)")
        ->type_name("N");
}

void addJsonFlag(CLI::App *cmd, Options &o) {
    cmd->add_flag("--json", o.json, "print one JSON document, with exact values");
}

bool splitPair(const std::string &text, std::string &name, std::string &value) {
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        return false;
    }
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

// An integer option from low to high; otherwise prints what it needs.
std::optional<long long> integerOption(const std::string &text, long long low, long long high,
                                       const char *needs) {
    std::optional<long long> n = tool::parseInteger(text, low, high);
    if (!n) {
        printError(needs + std::string(", not ") + tool::quote(text));
    }
    return n;
}

void printWarnings(const tool::Session &session) {
    for (const std::string &warning : session.warnings()) {
        printError("warning: " + warning);
    }
}

// Progress on a terminal, for pictures that take a while: the rows, then
// the writing of the file, which the last tenth stands for.
int commandRender(tool::Session &session, const Options &o, int width, int height, int threads,
                  tool::PictureType type, tool::Pattern pattern) {
    tool::RenderJob job{width, height, threads, pattern};
    std::atomic<int> doneRows{0};
    std::atomic<bool> finished{false};
    bool written = false;
    std::string error;
    bool progress = isatty(fileno(stderr)) && double(width) * height >= 1e6;
    std::thread worker([&]() {
        if (type == tool::PictureType::Hdr) {
            written = tool::writeHdr(o.out, width, height,
                                     tool::renderFloats(session, job, &doneRows), error);
        } else {
            written = tool::writePicture(o.out, type, width, height,
                                         tool::render(session, job, &doneRows), error);
        }
        finished = true;
    });
    while (progress && !finished) {
        std::fprintf(stderr, "\rrendering %s: %3d%%", o.out.c_str(), doneRows * 90 / height);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    worker.join();
    if (progress) {
        std::fprintf(stderr, written ? "\rrendering %s: 100%%\n" : "\n", o.out.c_str());
    }
    return written ? 0 : failWith(error);
}

int run(CLI::App &app, const Options &o, const char *argv0) {
    std::string command = app.get_subcommands().empty() ? "" : app.get_subcommands()[0]->get_name();
    std::string modulePath = o.module.empty() ? besideTool(argv0, "KV_Morvane_Node.p") : o.module;
    // Checked before anything runs, so that a wrong option writes nothing.
    int width = 0, height = 0;
    tool::PictureType type = tool::PictureType::Png;
    tool::Pattern pattern = tool::Pattern::Ramp;
    hostsim::SceneForm form =
        o.format == "binary" ? hostsim::SceneForm::Binary : hostsim::SceneForm::Text;
    std::vector<tool::EvalResult> results;
    std::optional<long long> build =
        integerOption(o.build, 0, 4095, "--build needs a build number from 0 to 4095");
    if (!build) {
        return misused;
    }
    std::optional<long long> maxPixels =
        integerOption(o.maxPixels, 1, LLONG_MAX, "--max-pixels needs a pixel count of 1 or more");
    if (!maxPixels) {
        return misused;
    }
    int threads = int(std::thread::hardware_concurrency());
    if (command == "render") {
        if (!o.threads.empty()) {
            std::optional<long long> n =
                integerOption(o.threads, 1, 1024, "--threads needs a count from 1 to 1024");
            if (!n) {
                return misused;
            }
            threads = int(*n);
        }
        if (!tool::parseSize(o.size, maxSide, width, height)) {
            printError("--size needs WxH or N, each from 1 to " + std::to_string(maxSide) +
                       ", not " + tool::quote(o.size));
            return misused;
        }
        if (o.out != hostsim::standardOutputPath && !tool::pictureTypeOf(o.out, type)) {
            printError(tool::quote(o.out) + ": unknown picture type (use " +
                       tool::pictureExtensions + ")");
            return misused;
        }
        if (!tool::parsePattern(o.pattern, pattern)) {
            printError("--pattern needs ramp, radial or noise, not " + tool::quote(o.pattern));
            return misused;
        }
    }
    if (command == "eval") {
        if (o.ts.empty() && !o.noInput) {
            printError("eval needs input values T, or --no-input");
            return misused;
        }
        for (const std::string &t : o.ts) {
            std::optional<double> v = tool::parseNumber(t);
            if (!v) {
                printError("malformed input value " + tool::quote(t));
                return misused;
            }
            results.push_back({*v, {}});
        }
    }
    tool::SessionRequest request{o.scene, o.node, o.addNodes, o.images, {}, {}};
    for (const auto &[texts, pairs] :
         {std::make_pair(&o.sets, &request.sets), std::make_pair(&o.connects, &request.connects)}) {
        for (const std::string &text : *texts) {
            std::string name, value;
            if (!splitPair(text, name, value)) {
                printError((texts == &o.sets ? "--set needs NAME=VALUE, not "
                                             : "--connect needs INPUT=VALUE, not ") +
                           tool::quote(text));
                return misused;
            }
            pairs->emplace_back(name, value);
        }
    }

    if (command == "serve") {
#ifdef MORVANE_SERVE
        std::optional<long long> port =
            integerOption(o.port, 0, 65535, "--port needs a port from 0 to 65535");
        if (!port) {
            return misused;
        }
        std::optional<long long> maxUpload =
            integerOption(o.maxUpload, 1, 1LL << 40, "--max-upload needs a count of bytes");
        if (!maxUpload) {
            return misused;
        }
        return tool::serve({modulePath, static_cast<unsigned>(*build), request, int(*port),
                            size_t(*maxUpload), uint64_t(*maxPixels)});
#else
        return failWith("serve is not part of this build; the native (Linux) tool has it");
#endif
    }
    tool::Session session(static_cast<unsigned>(*build));
    session.host().images().setMaxPixels(uint64_t(*maxPixels));
    if (!session.openModule(modulePath)) {
        return failWith(session.error());
    }
    if (command == "info") {
        std::fputs(tool::infoText(session, modulePath, o.json).c_str(), stdout);
        return 0;
    }
    if (command == "settings") {
        bool ok = true;
        if (o.node.empty()) {
            for (const auto &nodeType : session.nodeTypes()) {
                ok = ok && session.useNode(nodeType.second);
            }
        } else {
            ok = session.useNode(o.node);
        }
        if (!ok) {
            return failWith(session.error());
        }
        std::fputs(tool::settingsText(session, o.json).c_str(), stdout);
        return 0;
    }
    bool ok = session.setUp(request);
    printWarnings(session);
    if (!ok) {
        return failWith(session.error());
    }
    if (command == "eval") {
        if (o.noInput) {
            session.disconnectInput();
            results.push_back({std::nullopt, session.evaluate(hostsim::sampleAt(0.0, 0.0))});
        }
        for (tool::EvalResult &r : results) {
            if (r.input) {
                double t = *r.input;
                session.connectInput([t](const LWNodalAccess &) {
                    return hostsim::Color{t, t, t};
                });
                r.color = session.evaluate(hostsim::sampleAt(0.0, 0.0));
            }
        }
        std::fputs(tool::evalText(session, results, o.json).c_str(), stdout);
        return 0;
    }
    if (command == "show") {
        bool all = !o.scene.empty() && o.node.empty() && session.nodes().size() > 1;
        std::fputs(tool::showText(session, all, o.json).c_str(), stdout);
        return 0;
    }
    if (command == "render") {
        return commandRender(session, o, width, height, threads, type, pattern);
    }
    if (!session.save(o.out, form)) {
        return failWith(session.error());
    }
    return 0;
}

} // namespace

#ifdef _WIN32
static UINT consoleCodePage = 0;
static void restoreConsoleCodePage() {
    SetConsoleOutputCP(consoleCodePage);
}
#endif

int main(int argc, char **argv) {
    tool::Utf8Arguments arguments(argc, argv);
    argc = arguments.argc();
    argv = arguments.argv();
#ifdef _WIN32
    // Image names and paths are printed in UTF-8; the console gets back its
    // own code page when the tool ends.
    consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        std::atexit(restoreConsoleCodePage);
    }
#endif
    if (tool::CommandEntry entry = tool::gradientCommand(argc, argv)) {
        return entry(argc - 1, argv + 1, besideTool(argv[0], "KV_Morvane_Node.p"));
    }
    Options o;
    CLI::App app{"Runs the nodes of the Morvane module file in a stand-in host: evaluate, "
                 "inspect, render and save them without a 3D host.",
                 "morvane-host"};
    app.require_subcommand(0, 1);
    bool version = false;
    app.add_flag("--version", version, "print the tool's version and the module file's version");
    addModuleOption(&app, o);
    app.footer("Run morvane-host COMMAND --help for a command's options, or "
               "morvane-host settings for every setting and input.");

    CLI::App *info = app.add_subcommand("info", "the module file: its path, version and servers");
    addModuleOption(info, o);
    addJsonFlag(info, o);

    CLI::App *settingsCmd =
        app.add_subcommand("settings", "every setting and input of each node, with defaults");
    addModuleOption(settingsCmd, o);
    settingsCmd->add_option("--node", o.node, "only this node: Morvane or Morvane2")
        ->type_name("NAME");
    addJsonFlag(settingsCmd, o);

    CLI::App *eval = app.add_subcommand("eval", "the colour the node gives for input values");
    addNodeOptions(eval, o);
    addJsonFlag(eval, o);
    eval->add_flag("--no-input", o.noInput, "evaluate once with nothing connected to Input");
    eval->add_option("T", o.ts, "values of Input (put -- before a value such as -inf)");

    CLI::App *show = app.add_subcommand("show", "the node's panel values (every node of a scene)");
    addNodeOptions(show, o);
    addJsonFlag(show, o);

    CLI::App *render = app.add_subcommand("render", "a picture of the node, Input driven by a "
                                                    "pattern");
    addNodeOptions(render, o);
    render
        ->add_option("--out", o.out,
                     "the picture: .png, .bmp, .tga, .jpg, or .hdr (floats); - for "
                     "standard output (PNG)")
        ->type_name("FILE")
        ->required();
    render->add_option("--size", o.size, "WxH, or N for NxN (default 256x64)")->type_name("SIZE");
    render->add_option("--pattern", o.pattern, "ramp, radial or noise (default ramp)")
        ->type_name("NAME");
    render->add_option("--threads", o.threads, "render threads, 1 to 1024 (default: one per core)")
        ->type_name("N");

    CLI::App *save = app.add_subcommand("save", "a scene file of the nodes and images");
    addNodeOptions(save, o);
    save->add_option("--out", o.out, "the scene file; - for standard output")
        ->type_name("FILE")
        ->required();
    save->add_option("--add-node", o.addNodes, "add a new node of that type to the scene")
        ->type_name("NAME")
        ->allow_extra_args(false);
    save->add_option("--format", o.format, "text or binary (default text)")
        ->type_name("FORM")
        ->check(CLI::IsMember({"text", "binary"}));

    CLI::App *serve = app.add_subcommand("serve", "a workbench in the browser: the node's panel "
                                                  "and a preview that follows every edit");
    addNodeOptions(serve, o);
    serve
        ->add_option("--port", o.port,
                     "the port on 127.0.0.1, 0 to 65535 (default 8642; 0 picks "
                     "a free one)")
        ->type_name("N");
    serve->add_option("--max-upload", o.maxUpload, "the largest upload (default 32 MiB)")
        ->type_name("BYTES");

    CLI::App *help = app.add_subcommand("help", "help on a command");
    help->add_option("COMMAND", o.helpTopic, "the command");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::string where = "morvane-host";
        for (const CLI::App *sub : app.get_subcommands()) {
            where += " " + sub->get_name();
        }
        printError(e.what() + suggestion(app, argc, argv) + " (" + where + " --help tells more)");
        return misused;
    }
    if (help->parsed()) {
        CLI::App *topic = o.helpTopic.empty() ? &app : findCommand(app, o.helpTopic);
        if (topic == nullptr) {
            printError("no command " + tool::quote(o.helpTopic) + " to help with");
            return misused;
        }
        std::fputs(topic->help(topic == &app ? "" : "morvane-host").c_str(), stdout);
        return 0;
    }
    if (version) {
        std::string modulePath =
            o.module.empty() ? besideTool(argv[0], "KV_Morvane_Node.p") : o.module;
        std::string moduleVersion = tool::moduleFileVersion(modulePath);
        std::printf("morvane-host %s\n%s %s\n", tool::toolVersion(), modulePath.c_str(),
                    moduleVersion.empty() ? "(no version found)" : moduleVersion.c_str());
        return moduleVersion.empty() ? failed : 0;
    }
    if (app.get_subcommands().empty()) {
        std::fputs(app.help().c_str(), stderr);
        return misused;
    }
    int status = run(app, o, argv[0]);
    // A module that calls into host slots it must not gave results that
    // cannot be trusted, whatever the command made of them.
    std::vector<std::string> traps = hostsim::trapHits();
    if (!traps.empty()) {
        printError("the module called host members outside the host contract: " +
                   hostsim::trapSummary(traps) + "; its results cannot be trusted");
        return status == 0 ? failed : status;
    }
    return status;
}
