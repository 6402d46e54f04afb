// morvane-host: runs the nodes of the module file in the stand-in host, to
// evaluate, inspect, render and save them without a 3D host at hand.
#include "common/filewrite.h"
#include "common/progress.h"
#include "hostsim/services/hostcalls.h"
#include "hostsim/services/release.h"
#include "tools/morvane-host/arguments.h"
#include "tools/morvane-host/completion.h"
#include "tools/morvane-host/gradientcommands.h"
#include "tools/morvane-host/patterns.h"
#include "tools/morvane-host/picture.h"
#include "tools/morvane-host/render.h"
#include "tools/morvane-host/report.h"
#include "tools/morvane-host/serve/serve.h"
#include "tools/morvane-host/session.h"
#include "tools/morvane-host/values.h"
#include "tools/morvane-host/version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

// A current build, above every build that changes a service name.
const unsigned defaultBuild = 3000;
// The host builds a module may be told: the 12 bits of the product info.
const unsigned lastBuild = 4095;
// Each side of a rendered picture, at most.
const int maxSide = 16384;
// Render threads, at most.
const int maxThreads = 1024;
// The workbench's port, and its largest upload.
const int defaultPort = 8642;
const size_t defaultMaxUpload = size_t(32) << 20;
// Exit codes: a command that failed, and a command line that is wrong.
const int failed = 1, misused = 2;
const char *const exitCodes =
    "Exit codes: 0 done, 1 the command failed (or its output could not be written), 2 the "
    "command line is wrong.";

const char *const moduleFileName = "KV_Morvane_Node.p";

// What the command line gives, typed as far as the options allow. Integers
// are decimal only (CLI11 would also read 0x10), and so are read by
// decimal() below.
struct Options {
    std::string module;
    std::string node;
    std::string scene;
    std::vector<std::string> images, sets, connects, addNodes;
    unsigned build = defaultBuild;
    std::string host; // a host release; empty: the one the module's names fit
    bool json = false;
    bool noInput = false;
    bool force = false;
    std::vector<std::string> ts; // strictly as tool::parseNumber reads them
    std::string out;
    std::string size = "256x64";
    std::string pattern = "ramp";
    int threads = 0; // 0: one per core
    hostsim::SceneForm format = hostsim::SceneForm::Text;
    std::string helpTopic;
    int port = defaultPort;
    size_t maxUpload = defaultMaxUpload;
    uint64_t maxPixels = hostsim::defaultMaxPixels;
};

void printError(const std::string &message) {
    std::fprintf(stderr, "morvane-host: %s\n", tool::escapeControls(message).c_str());
}

// The errno of the first write to standard output that failed, or 0.
int outputError = 0;

// Everything the commands print goes through here, so that a failed write
// is known at exit, whatever its errno by then.
void emit(const std::string &text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && outputError == 0) {
        outputError = errno != 0 ? errno : EIO;
    }
}

// A command whose output did not reach standard output (a full disk, a
// closed pipe) failed, however it ended.
int checkedOutput(int status) {
    errno = 0;
    if (std::fflush(stdout) != 0 && outputError == 0) {
        outputError = errno != 0 ? errno : EIO;
    }
    if (outputError == 0 && std::ferror(stdout)) {
        outputError = EIO;
    }
    if (outputError != 0 && status == 0) {
        printError(std::string("cannot write to standard output: ") + std::strerror(outputError));
        return failed;
    }
    return status;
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

// An integer option's check: a decimal integer from low to high; otherwise
// the message ("--build: needs ...") says what it needs.
CLI::Validator decimal(long long low, long long high, std::string needs) {
    return CLI::Validator(
        [low, high, needs](std::string &text) -> std::string {
            return tool::parseInteger(text, low, high) ? std::string()
                                                       : needs + ", not " + tool::quote(text);
        },
        "");
}

// --format: a form's name, taken as the form itself.
CLI::Validator sceneForm() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            static const struct {
                const char *name;
                hostsim::SceneForm form;
            } forms[] = {{"text", hostsim::SceneForm::Text},
                         {"binary", hostsim::SceneForm::Binary}};
            for (const auto &row : forms) {
                if (tool::nameKey(text) == row.name) {
                    text = std::to_string(int(row.form));
                    return "";
                }
            }
            return "needs text or binary, not " + tool::quote(text);
        },
        "");
}

void addModuleOption(CLI::App &cmd, Options &o) {
    cmd.add_option("--module", o.module,
                   "the module file (default: KV_Morvane_Node.p beside the tool)")
        ->type_name("FILE");
}

void addJsonFlag(CLI::App &cmd, Options &o) {
    cmd.add_flag("--json", o.json, "print one JSON document, with exact values");
}

void addNodeOptions(CLI::App &cmd, Options &o) {
    addModuleOption(cmd, o);
    cmd.add_option("--node", o.node,
                   "the node: Morvane or Morvane2 (or KvM_MORV, KvM_MOR2); in a scene NAME#N "
                   "is its N-th node of that type")
        ->type_name("NAME");
    cmd.add_option("--scene", o.scene,
                   "start from a scene file's nodes and images; - reads it from standard input")
        ->type_name("FILE");
    cmd.add_option("--image", o.images, "add an image file to the scene's Image list")
        ->type_name("FILE")
        ->allow_extra_args(false);
    cmd.add_option("--set", o.sets,
                   "set a panel value as a user would, by its name (morvane-host settings lists "
                   "them and their ranges) or the label its panel shows; a value outside the "
                   "panel's range is refused")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    cmd.add_option("--connect", o.connects,
                   "connect a node input (any that settings lists) to a number or a colour "
                   "r,g,b or #rrggbb")
        ->type_name("INPUT=VALUE")
        ->allow_extra_args(false);
    cmd.add_option("--build", o.build, "the host build the module is told, 0 to 4095")
        ->type_name("N")
        ->check(decimal(0, lastBuild, "needs a build number from 0 to 4095"));
    cmd.add_option("--host", o.host,
                   "the host release played: " + hostsim::releaseNames() +
                       " (default: the newest whose node table names the module holds)")
        ->type_name("RELEASE")
        ->check(CLI::Validator(
            [](std::string &text) -> std::string {
                return hostsim::findRelease(text) != nullptr
                           ? std::string()
                           : "needs a host release, " + hostsim::releaseNames() + ", not " +
                                 tool::quote(text);
            },
            ""));
    cmd.add_option("--max-pixels", o.maxPixels, "refuse larger images (default 256000000)")
        ->type_name("N")
        ->check(decimal(1, LLONG_MAX, "needs a pixel count of 1 or more"));
}

void addInfoOptions(CLI::App &cmd, Options &o) {
    addModuleOption(cmd, o);
    addJsonFlag(cmd, o);
}

void addSettingsOptions(CLI::App &cmd, Options &o) {
    addModuleOption(cmd, o);
    cmd.add_option("--node", o.node, "only this node: Morvane or Morvane2")->type_name("NAME");
    addJsonFlag(cmd, o);
}

void addForceFlag(CLI::App &cmd, Options &o) {
    cmd.add_flag("--force,-f", o.force,
                 "write an output whose name is for another kind of file, or binary data to a "
                 "terminal");
}

void addEvalOptions(CLI::App &cmd, Options &o) {
    addNodeOptions(cmd, o);
    addJsonFlag(cmd, o);
    cmd.add_flag("--no-input", o.noInput, "evaluate once with nothing connected to Input");
    cmd.add_option("T", o.ts, "values of Input (put -- before a value such as -inf)");
}

void addShowOptions(CLI::App &cmd, Options &o) {
    addNodeOptions(cmd, o);
    addJsonFlag(cmd, o);
}

void addRenderOptions(CLI::App &cmd, Options &o) {
    addNodeOptions(cmd, o);
    cmd.add_option("--out,-o", o.out,
                   "the picture: .png, .bmp, .tga, .jpg, or .hdr (floats); - for "
                   "standard output (PNG)")
        ->type_name("FILE")
        ->required();
    addForceFlag(cmd, o);
    cmd.add_option("--size", o.size, "WxH, or N for NxN (default 256x64)")->type_name("SIZE");
    cmd.add_option("--pattern", o.pattern, "ramp, radial or noise (default ramp)")
        ->type_name("NAME");
    cmd.add_option("--threads", o.threads,
                   "threads that render and encode, 1 to 1024 (default: one per core)")
        ->type_name("N")
        ->check(decimal(1, maxThreads, "needs a count from 1 to 1024"));
}

void addSaveOptions(CLI::App &cmd, Options &o) {
    addNodeOptions(cmd, o);
    cmd.add_option("--out,-o", o.out, "the scene file; - for standard output")
        ->type_name("FILE")
        ->required();
    cmd.add_option("--add-node", o.addNodes,
                   "add a new node of that type to the scene; --node of that type then picks it")
        ->type_name("NAME")
        ->allow_extra_args(false);
    addForceFlag(cmd, o);
    cmd.add_option("--format", o.format, "text or binary, in any case (default text)")
        ->type_name("FORM")
        ->transform(sceneForm());
}

void addServeOptions(CLI::App &cmd, Options &o) {
    addNodeOptions(cmd, o);
    cmd.add_option("--port", o.port,
                   "the port on 127.0.0.1, 0 to 65535 (default 8642; 0 picks "
                   "a free one)")
        ->type_name("N")
        ->check(decimal(0, 65535, "needs a port from 0 to 65535"));
    cmd.add_option("--max-upload", o.maxUpload, "the largest upload (default 32 MiB)")
        ->type_name("BYTES")
        ->check(decimal(1, 1LL << 40, "needs a count of bytes"));
}

void addHelpOptions(CLI::App &cmd, Options &o) {
    cmd.add_option("COMMAND", o.helpTopic, "the command");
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

// The session the command line asks for, or none after printing why: the
// --set and --connect pairs must be NAME=VALUE.
std::optional<tool::SessionRequest> sessionRequest(const Options &o) {
    tool::SessionRequest request{o.scene, o.node, o.addNodes, o.images, {}, {}};
    for (const auto &[texts, pairs] :
         {std::make_pair(&o.sets, &request.sets), std::make_pair(&o.connects, &request.connects)}) {
        for (const std::string &text : *texts) {
            std::string name, value;
            if (!splitPair(text, name, value)) {
                printError((texts == &o.sets ? "--set needs NAME=VALUE, not "
                                             : "--connect needs INPUT=VALUE, not ") +
                           tool::quote(text));
                return std::nullopt;
            }
            pairs->emplace_back(name, value);
        }
    }
    return request;
}

// -q and -v: warnings and progress silenced, or the time each step took.
tool::Verbosity verbosity;
using Clock = std::chrono::steady_clock;
const Clock::time_point toolStarted = Clock::now();

void printTiming(const char *step, Clock::time_point since,
                 Clock::time_point until = Clock::now()) {
    tool::printStepTime(verbosity, step, since, until);
}

void printWarnings(const tool::Session &session) {
    for (const std::string &warning : session.warnings()) {
        tool::printWarning(verbosity, warning);
    }
}

// An image-ramp node with no image gives black, which is no fault of the
// values asked for; a missing image file has been warned about already.
void hintNoImage(tool::Session &session) {
    const tool::Setting &image = *tool::findSetting("image");
    if (!session.picked().hasSetting(image) || !session.host().images().loadFailures().empty()) {
        return;
    }
    std::optional<int> chosen = session.panel().getInt(image.vid);
    if (chosen && (*chosen <= 0 || *chosen > session.imageCount())) {
        tool::printWarning(verbosity, session.picked().label() +
                                          " has no image chosen, so it gives black (choose one "
                                          "with --set image=FILE)");
    }
}

// What every command but help is run with.
struct Run {
    CLI::App &app;
    const Options &o;
    std::string modulePath;
    const char *argv0;
};

// A module that calls into host slots it must not gave results that cannot
// be trusted, whatever the command made of them.
int untrusted(const std::string &trapSummary, int status) {
    printError("the module called host members outside the host contract: " + trapSummary +
               "; its results cannot be trusted");
    return status == 0 ? failed : status;
}

// The session with the module open and the command line's request set up;
// false after printing why, with the exit code in status.
bool setUp(tool::Session &session, const Run &r, int &status) {
    std::optional<tool::SessionRequest> request = sessionRequest(r.o);
    if (!request) {
        status = misused;
        return false;
    }
    session.host().images().setMaxPixels(r.o.maxPixels);
    Clock::time_point step = Clock::now();
    common::Failure failure = session.openModule(r.modulePath);
    printTiming("opening the module", step);
    if (!failure) {
        step = Clock::now();
        failure = session.setUp(*request);
        printTiming("setting up the nodes, scene and images", step);
        printWarnings(session);
    }
    if (failure) {
        status = failWith(*failure);
        return false;
    }
    return true;
}

int runInfo(const Run &r) {
    tool::Session session(r.o.build, r.o.host);
    if (common::Failure failure = session.openModule(r.modulePath)) {
        return failWith(*failure);
    }
    emit(tool::infoText(session, r.modulePath, r.o.json));
    return 0;
}

int runSettings(const Run &r) {
    tool::Session session(r.o.build, r.o.host);
    common::Failure failure = session.openModule(r.modulePath);
    if (!failure && r.o.node.empty()) {
        for (const hostsim::NodeServer &nodeType : session.nodeTypes()) {
            failure = failure ? failure : session.useNode(nodeType.userName);
        }
    } else if (!failure) {
        failure = session.useNode(r.o.node);
    }
    if (failure) {
        return failWith(*failure);
    }
    emit(tool::settingsText(session, r.o.json));
    return 0;
}

// Whether --connect names the input that eval and render drive.
bool connectsInput(const Options &o) {
    return std::any_of(o.connects.begin(), o.connects.end(), [](const std::string &pair) {
        return tool::nameKey(pair.substr(0, pair.find('='))) == "input";
    });
}

int runEval(const Run &r) {
    // Checked before anything runs, so that a wrong value writes nothing.
    std::vector<tool::EvalResult> results;
    bool inputConnected = connectsInput(r.o);
    if (inputConnected && (!r.o.ts.empty() || r.o.noInput)) {
        return failWith("eval drives Input with the values T: give T, --no-input or --connect "
                        "Input=V");
    }
    if (r.o.ts.empty() && !r.o.noInput && !inputConnected) {
        printError("eval needs input values T, --no-input, or --connect Input=V");
        return misused;
    }
    for (const std::string &t : r.o.ts) {
        std::optional<double> v = tool::parseNumber(t);
        if (!v) {
            printError("malformed input value " + tool::quote(t));
            return misused;
        }
        results.push_back({*v, {}});
    }
    tool::Session session(r.o.build, r.o.host);
    int status = 0;
    if (!setUp(session, r, status)) {
        return status;
    }
    hintNoImage(session);
    if (r.o.noInput) {
        session.disconnectInput();
    }
    if (r.o.noInput || inputConnected) {
        results.push_back({std::nullopt, session.evaluate(hostsim::sampleAt(0.0, 0.0))});
    }
    for (tool::EvalResult &result : results) {
        if (result.input) {
            double t = *result.input;
            session.connectInput([t](const LWNodalAccess &) { return hostsim::Color{t, t, t}; });
            result.color = session.evaluate(hostsim::sampleAt(0.0, 0.0));
        }
    }
    emit(tool::evalText(session, results, r.o.json));
    return 0;
}

int runShow(const Run &r) {
    tool::Session session(r.o.build, r.o.host);
    int status = 0;
    if (!setUp(session, r, status)) {
        return status;
    }
    bool all = !r.o.scene.empty() && r.o.node.empty() && session.nodes().size() > 1;
    emit(tool::showText(session, all, r.o.json));
    return 0;
}

// Binary data is not written to a terminal unless forced, as gzip does.
bool binaryOutputAllowed(const Options &o, const char *what) {
    if (o.out == common::standardOutputPath && !o.force && isatty(fileno(stdout))) {
        printError(std::string("standard output is a terminal: the ") + what +
                   " is not written there (redirect it, or give --force)");
        return false;
    }
    return true;
}

// The rows, then the writing of the file, which the last tenth stands for.
int renderPicture(tool::Session &session, const Options &o, int width, int height, int threads,
                  tool::PictureType type, tool::Pattern pattern) {
    tool::RenderJob job{width, height, threads, pattern};
    std::atomic<int> doneRows{0};
    common::Failure failure;
    Clock::time_point started = Clock::now();
    common::Progress progress("rendering " + o.out, [&]() { return doneRows * 0.9 / height; });
    tool::Samples samples =
        type == tool::PictureType::Hdr ? tool::Samples::Rgbe : tool::Samples::Rgb8;
    // --threads bounds all of the command's work, the encoding too: one
    // thread asked for is one thread used. The render threads encode the
    // picture's strips as their rows come in.
    tool::StripEncoder encoder(type, width, height, threads);
    std::unique_ptr<unsigned char[]> pixels =
        tool::render(session, job, samples, &doneRows, &encoder);
    Clock::time_point rendered = Clock::now();
    failure = tool::writePicture(o.out, encoder, pixels.get());
    pixels.reset();
    progress.finish();
    printTiming("rendering the picture (and encoding PNG and HDR strips)", started, rendered);
    printTiming("encoding the rest and writing the picture", rendered);
    return failure ? failWith(*failure) : 0;
}

int runRender(const Run &r) {
    // Checked before anything runs, so that a wrong option writes nothing.
    const Options &o = r.o;
    int width = 0, height = 0;
    tool::PictureType type = tool::PictureType::Png;
    tool::Pattern pattern = tool::Pattern::Ramp;
    if (!tool::parseSize(o.size, maxSide, width, height)) {
        printError("--size needs WxH or N, each from 1 to " + std::to_string(maxSide) + ", not " +
                   tool::quote(o.size));
        return misused;
    }
    if (o.out != common::standardOutputPath && !tool::pictureTypeOf(o.out, type) && !o.force) {
        printError(tool::quote(o.out) + ": unknown picture type (use " + tool::pictureExtensions +
                   ", or --force to write a PNG)");
        return misused;
    }
    if (!binaryOutputAllowed(o, "picture")) {
        return misused;
    }
    if (!tool::parsePattern(o.pattern, pattern)) {
        printError("--pattern needs ramp, radial or noise, not " + tool::quote(o.pattern));
        return misused;
    }
    if (connectsInput(o)) {
        return failWith("render drives Input by its pattern: --connect Input is for eval, show, "
                        "save and serve");
    }
    tool::Session session(o.build, o.host);
    int status = 0;
    if (!setUp(session, r, status)) {
        return status;
    }
    hintNoImage(session);
    int threads = o.threads != 0 ? o.threads : int(std::thread::hardware_concurrency());
    return renderPicture(session, o, width, height, threads, type, pattern);
}

int runSave(const Run &r) {
    const Options &o = r.o;
    if (o.out != common::standardOutputPath && tool::namesOtherFile(o.out) && !o.force) {
        printError(tool::quote(o.out) + ": the name is for a picture or a program, not a scene "
                                        "(--force writes the scene there anyway)");
        return misused;
    }
    if (o.format == hostsim::SceneForm::Binary && !binaryOutputAllowed(o, "binary scene")) {
        return misused;
    }
    tool::Session session(r.o.build, r.o.host);
    int status = 0;
    if (!setUp(session, r, status)) {
        return status;
    }
    common::Failure failure = session.save(r.o.out, r.o.format);
    return failure ? failWith(*failure) : 0;
}

int runServe(const Run &r) {
#ifdef MORVANE_SERVE
    std::optional<tool::SessionRequest> request = sessionRequest(r.o);
    if (!request) {
        return misused;
    }
    const std::string library = besideTool(r.argv0, tool::serveLibraryName);
    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    void *entry = handle != nullptr ? dlsym(handle, tool::serveEntryName) : nullptr;
    if (entry == nullptr) {
        const char *why = dlerror();
        return failWith(library +
                        ": the workbench's library, which serve needs beside the tool, "
                        "could not be loaded (" +
                        std::string(why != nullptr ? why : "no entry") + ")");
    }
    const tool::ServeOptions options{r.modulePath,  r.o.build,     *request,         r.o.port,
                                     r.o.maxUpload, r.o.maxPixels, !verbosity.quiet, r.o.host};
    std::string traps;
    int status = reinterpret_cast<tool::ServeEntry>(entry)(&options, &traps);
    return traps.empty() ? status : untrusted(traps, status);
#else
    (void)r;
    return failWith("serve is not part of this build; the native (Linux) tool has it");
#endif
}

// fit and export read their own options: the rest of the command line is
// theirs, --help among it.
void addOwnOptions(CLI::App &cmd, Options &) {
    cmd.prefix_command();
    cmd.fallthrough(false);
    cmd.set_help_flag();
}

// The command's own parser on what followed its name, or on --help when
// help names it.
int runOwn(const Run &r, const char *name, tool::CommandEntry entry) {
    std::vector<std::string> args{name};
    if (r.o.helpTopic == name) {
        args.push_back("--help");
    } else {
        std::vector<std::string> rest = r.app.get_subcommand(name)->remaining();
        args.insert(args.end(), rest.begin(), rest.end());
    }
    std::vector<char *> argv;
    for (std::string &arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    int status = entry(int(args.size()), argv.data(), r.modulePath, verbosity);
    // The command has said what the module called that it must not.
    hostsim::clearTrapHits();
    return status;
}

int runFit(const Run &r) {
    return runOwn(r, "fit", tool::fitCommand);
}

int runExport(const Run &r) {
    return runOwn(r, "export", tool::exportCommand);
}

int runHelp(const Run &r);
int runCompletion(const Run &r);
int runManPage(const Run &r);

void addCompletionOptions(CLI::App &cmd, Options &o) {
    cmd.add_option("SHELL", o.helpTopic, "bash or zsh")->required();
}

void addManPageOptions(CLI::App &, Options &) {}

// Every command: the help and the dispatch both read this table.
const struct Command {
    const char *name;
    const char *help;
    void (*addOptions)(CLI::App &cmd, Options &o);
    int (*run)(const Run &r);
} commands[] = {
    {"info", "the module file: its path, version and servers", addInfoOptions, runInfo},
    {"settings", "every setting and input of each node, with defaults", addSettingsOptions,
     runSettings},
    {"eval", "the colour the node gives for input values", addEvalOptions, runEval},
    {"show", "the node's panel values (every node of a scene)", addShowOptions, runShow},
    {"render", "a picture of the node, Input driven by a pattern", addRenderOptions, runRender},
    {"save", "a scene file of the nodes and images", addSaveOptions, runSave},
    {"serve", "a workbench in the browser: the node's panel and a preview that follows every edit",
     addServeOptions, runServe},
    {"fit", "the colour-band node fitted to a gradient: .ggr, CSS, colour list or image row",
     addOwnOptions, runFit},
    {"export", "the colour-band node's gradient as .ggr, CSS, PNG or CSV", addOwnOptions,
     runExport},
    {"help", "help on a command", addHelpOptions, runHelp},
    {"completion", "the shell completion script of bash or zsh", addCompletionOptions,
     runCompletion},
    {"manpage", "the manual page, in roff", addManPageOptions, runManPage},
};

int runCompletion(const Run &r) {
    if (r.o.helpTopic != "bash" && r.o.helpTopic != "zsh") {
        printError("completion needs bash or zsh, not " + tool::quote(r.o.helpTopic));
        return misused;
    }
    emit(r.o.helpTopic == "bash" ? tool::bashCompletion(r.app) : tool::zshCompletion(r.app));
    return 0;
}

int runManPage(const Run &r) {
    emit(tool::manPage(r.app, tool::toolVersion(), exitCodes));
    return 0;
}

const Command *findCommand(const std::string &name) {
    for (const Command &command : commands) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

int runHelp(const Run &r) {
    if (r.o.helpTopic.empty()) {
        // The tool's own help: help() would give the selected command's.
        emit(r.app.get_formatter()->make_help(&r.app, "morvane-host", CLI::AppFormatMode::Normal));
        return 0;
    }
    if (findCommand(r.o.helpTopic) == nullptr) {
        printError("no command " + tool::quote(r.o.helpTopic) + " to help with");
        return misused;
    }
    if (const Command *own = findCommand(r.o.helpTopic); own && own->addOptions == addOwnOptions) {
        return own->run(r);
    }
    emit(r.app.get_subcommand(r.o.helpTopic)->help("morvane-host"));
    return 0;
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
            for (const Command &command : commands) {
                names.push_back(command.name);
            }
            if (findCommand(arg) != nullptr) {
                where = app.get_subcommand(arg);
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

} // namespace

#ifdef _WIN32
static UINT consoleCodePage = 0;
static void restoreConsoleCodePage() {
    SetConsoleOutputCP(consoleCodePage);
}
#endif

namespace {

int runTool(int argc, char **argv) {
#ifdef _WIN32
    // Image names and paths are printed in UTF-8; the console gets back its
    // own code page when the tool ends.
    consoleCodePage = GetConsoleOutputCP();
    if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        std::atexit(restoreConsoleCodePage);
    }
#endif
    Options o;
    CLI::App app{"Runs the nodes of the Morvane module file in a stand-in host: evaluate, "
                 "inspect, render and save them without a 3D host.",
                 "morvane-host"};
    app.require_subcommand(0, 1);
    bool version = false;
    app.add_flag("--version", version, "print the tool's version and the module file's version");
    addModuleOption(app, o);
    app.add_flag("--quiet,-q", verbosity.quiet, "no warnings, and no progress on a terminal");
    app.add_flag("--verbose,-v", verbosity.verbose, "the time each step took, on standard error");
    // The flags above may also follow the command.
    app.fallthrough();
    app.footer("Run morvane-host COMMAND --help (or morvane-host help COMMAND) for a command's "
               "options, or morvane-host settings for every setting and input.\n\n" +
               std::string(exitCodes));
    for (const Command &command : commands) {
        command.addOptions(*app.add_subcommand(command.name, command.help), o);
    }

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
    std::string modulePath = o.module.empty() ? besideTool(argv[0], moduleFileName) : o.module;
    const Command *command =
        app.get_subcommands().empty() ? nullptr : findCommand(app.get_subcommands()[0]->get_name());
    if (version && (command == nullptr || std::string(command->name) != "help")) {
        std::string moduleVersion = tool::moduleFileVersion(modulePath);
        emit("morvane-host " + std::string(tool::toolVersion()) + "\n" + modulePath + " " +
             (moduleVersion.empty() ? "(no version found)" : moduleVersion) + "\n");
        return moduleVersion.empty() ? failed : 0;
    }
    if (command == nullptr) {
        std::fputs(app.help().c_str(), stderr);
        return misused;
    }
    common::Progress::setEnabled(!verbosity.quiet);
    int status = command->run(Run{app, o, modulePath, argv[0]});
    printTiming("in all", toolStarted);
    std::vector<std::string> traps = hostsim::trapHits();
    return traps.empty() ? status : untrusted(hostsim::trapSummary(traps), status);
}

} // namespace

int main(int argc, char **argv) {
    tool::Utf8Arguments arguments(argc, argv);
    return checkedOutput(runTool(arguments.argc(), arguments.argv()));
}
