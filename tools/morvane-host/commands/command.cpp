#include "tools/morvane-host/commands/command.h"

#include "common/filewrite.h"
#include "hostsim/scene/scenefile.h"
#include "hostsim/services/release.h"
#include "tools/morvane-host/values.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace tool::cli {

namespace {

// The host builds a module may be told: the 12 bits of the product info.
const unsigned lastBuild = 4095;

// The errno of the first write to standard output that failed, or 0.
int outputError = 0;

std::string trimmed(const std::string &text) {
    size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// NAME=VALUE, with blanks around either ("ext 0 = 50%") dropped.
bool splitPair(const std::string &text, std::string &name, std::string &value) {
    size_t eq = text.find('=');
    if (eq == std::string::npos) {
        return false;
    }
    name = trimmed(text.substr(0, eq));
    value = trimmed(text.substr(eq + 1));
    return !name.empty();
}

// The kinds of file a name is for, by its extension.
const struct {
    const char *ext;
    FileKind kind;
    const char *what;
} namedKinds[] = {
    {"scene", FileKind::Scene, "a scene"},      {"png", FileKind::Picture, "a picture"},
    {"bmp", FileKind::Picture, "a picture"},    {"tga", FileKind::Picture, "a picture"},
    {"jpg", FileKind::Picture, "a picture"},    {"jpeg", FileKind::Picture, "a picture"},
    {"hdr", FileKind::Picture, "a picture"},    {"gif", FileKind::Picture, "a picture"},
    {"psd", FileKind::Picture, "a picture"},    {"pnm", FileKind::Picture, "a picture"},
    {"ppm", FileKind::Picture, "a picture"},    {"pgm", FileKind::Picture, "a picture"},
    {"tif", FileKind::Picture, "a picture"},    {"tiff", FileKind::Picture, "a picture"},
    {"exr", FileKind::Picture, "a picture"},    {"webp", FileKind::Picture, "a picture"},
    {"p", FileKind::Program, "a module"},       {"dll", FileKind::Program, "a program"},
    {"so", FileKind::Program, "a program"},     {"exe", FileKind::Program, "a program"},
    {"dylib", FileKind::Program, "a program"},  {"ggr", FileKind::Gradient, "a GIMP gradient"},
    {"css", FileKind::Gradient, "a CSS file"},  {"csv", FileKind::Gradient, "a CSV table"},
    {"svg", FileKind::Gradient, "an SVG file"}, {"json", FileKind::Gradient, "a JSON file"},
};

std::string extensionOf(const std::string &path) {
    size_t dot = path.rfind('.'), slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// What the bytes at the start of a file say it is, when they say.
std::optional<std::pair<FileKind, const char *>> kindOfBytes(const std::string &head) {
    auto starts = [&](const char *magic, size_t size) {
        return head.size() >= size && head.compare(0, size, magic, size) == 0;
    };
    if (hostsim::sceneFormOf(reinterpret_cast<const unsigned char *>(head.data()), head.size())) {
        return std::make_pair(FileKind::Scene, "a scene");
    }
    static const struct {
        const char *magic;
        size_t size;
        FileKind kind;
        const char *what;
    } magics[] = {{"\x89PNG", 4, FileKind::Picture, "a picture"},
                  {"\xFF\xD8\xFF", 3, FileKind::Picture, "a picture"},
                  {"BM", 2, FileKind::Picture, "a picture"},
                  {"GIF8", 4, FileKind::Picture, "a picture"},
                  {"#?RADIANCE", 10, FileKind::Picture, "a picture"},
                  {"#?RGBE", 6, FileKind::Picture, "a picture"},
                  {"II*\0", 4, FileKind::Picture, "a picture"},
                  {"MM\0*", 4, FileKind::Picture, "a picture"},
                  {"8BPS", 4, FileKind::Picture, "a picture"},
                  {"\x7F"
                   "ELF",
                   4, FileKind::Program, "a program"},
                  {"MZ", 2, FileKind::Program, "a program"},
                  {"\xCF\xFA\xED\xFE", 4, FileKind::Program, "a program"},
                  {"GIMP Gradient", 13, FileKind::Gradient, "a GIMP gradient"}};
    for (const auto &m : magics) {
        if (starts(m.magic, m.size)) {
            return std::make_pair(m.kind, m.what);
        }
    }
    return std::nullopt;
}

// The first bytes of the regular file at the path (through links); empty
// when there is none, or it cannot be read, which the writer then reports.
std::string headOf(const std::filesystem::path &path) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) {
        return "";
    }
    std::ifstream in(path, std::ios::binary);
    char bytes[256];
    in.read(bytes, sizeof bytes);
    return std::string(bytes, size_t(in.gcount()));
}

} // namespace

const char *const exitCodes =
    "Exit codes: 0 done, 1 the command failed (or its output could not be written), 2 the "
    "command line is wrong.";

Verbosity verbosity;

void printError(const std::string &message) {
    std::fprintf(stderr, "morvane-host: %s\n", escapeControls(message).c_str());
}

int failWith(const std::string &message) {
    printError(message);
    return failed;
}

void emit(const std::string &text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && outputError == 0) {
        outputError = errno != 0 ? errno : EIO;
    }
}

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

int untrusted(const std::string &trapSummary, int status) {
    printError("the module called host members outside the host contract: " + trapSummary +
               "; its results cannot be trusted");
    return status == 0 ? failed : status;
}

void printTiming(const char *step, Clock::time_point since, Clock::time_point until) {
    printStepTime(verbosity, step, since, until);
}

void printWarnings(const Session &session) {
    for (const std::string &warning : session.warnings()) {
        printWarning(verbosity, warning);
    }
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

CLI::Validator decimal(long long low, long long high, std::string needs) {
    return CLI::Validator(
        [low, high, needs](std::string &text) -> std::string {
            return parseInteger(text, low, high) ? std::string() : needs + ", not " + quote(text);
        },
        "");
}

void addModuleOption(CLI::App &cmd, Options &o) {
    cmd.add_option("--module", o.module,
                   "the module file (default: KV_Morvane_Node.p beside the tool)")
        ->type_name("FILE");
}

void addJsonFlag(CLI::App &cmd, Options &o, const char *help) {
    cmd.add_flag("--json", o.json, help);
}

void addNodeOption(CLI::App &cmd, Options &o, const char *help) {
    cmd.add_option("--node", o.node, help)->type_name("NAME");
}

void addSceneOption(CLI::App &cmd, Options &o, const char *help) {
    cmd.add_option("--scene", o.scene, help)->type_name("FILE");
}

void addSetOption(CLI::App &cmd, Options &o, const char *help) {
    cmd.add_option("--set", o.sets, help)->type_name("NAME=VALUE")->allow_extra_args(false);
}

void addMaxPixelsOption(CLI::App &cmd, Options &o) {
    cmd.add_option("--max-pixels", o.maxPixels, "refuse larger images (default 256000000)")
        ->type_name("N")
        ->check(decimal(1, LLONG_MAX, "needs a pixel count of 1 or more"));
}

CLI::Option *addOutOption(CLI::App &cmd, Options &o, const char *help) {
    return cmd.add_option("--out,-o", o.out, help)->type_name("FILE");
}

void addForceFlag(CLI::App &cmd, Options &o) {
    cmd.add_flag("--force,-f", o.force,
                 "write an output under a name for another kind of file, over a file of another "
                 "kind or a scene --scene does not name, or binary data to a terminal");
}

void addCardFlag(CLI::App &cmd, Options &o) {
    cmd.add_flag("--card", o.card,
                 "print the panel card: the values as they go into the host's panel, in its "
                 "order and units, rounded to within deltaE 0.5")
        ->excludes("--json");
}

void addNodeOptions(CLI::App &cmd, Options &o) {
    addModuleOption(cmd, o);
    addNodeOption(cmd, o,
                  "the node: Morvane or Morvane2 (or KvM_MORV, KvM_MOR2); in a scene NAME#N "
                  "is its N-th node of that type");
    addSceneOption(cmd, o,
                   "start from a scene file's nodes and images; - reads it from standard input");
    cmd.add_option("--image", o.images, "add an image file to the scene's Image list")
        ->type_name("FILE")
        ->allow_extra_args(false);
    addSetOption(cmd, o,
                 "set a panel value as a user would, by its name (morvane-host settings lists "
                 "them and their ranges) or the label its panel shows; a value outside the "
                 "panel's range is refused");
    cmd.add_option("--connect", o.connects,
                   "connect a node input (any that settings lists) to a number or a colour "
                   "r,g,b, #rrggbb or #rgb")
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
    addMaxPixelsOption(cmd, o);
}

std::optional<SessionRequest> sessionRequest(const Options &o) {
    SessionRequest request{o.scene, o.node, o.addNodes, o.images, {}, {}};
    for (const auto &[texts, pairs] :
         {std::make_pair(&o.sets, &request.sets), std::make_pair(&o.connects, &request.connects)}) {
        for (const std::string &text : *texts) {
            std::string name, value;
            if (!splitPair(text, name, value)) {
                printError((texts == &o.sets ? "--set needs NAME=VALUE, not "
                                             : "--connect needs INPUT=VALUE, not ") +
                           quote(text));
                return std::nullopt;
            }
            pairs->emplace_back(name, value);
        }
    }
    return request;
}

bool setUp(Session &session, const Run &r, int &status) {
    std::optional<SessionRequest> request = sessionRequest(r.o);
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
        printError(*failure);
        status = session.usageFault() ? misused : failed;
        return false;
    }
    // A name the node does not have is the command line's mistake.
    if (common::Failure why = session.chooseInputOutput(r.o.input, r.o.output)) {
        printError(*why);
        status = misused;
        return false;
    }
    return true;
}

common::Failure chooseLoneImage(Session &session, const Options &o) {
    bool imageSet = std::any_of(o.sets.begin(), o.sets.end(), [](const std::string &text) {
        std::string name, value;
        const Setting *setting = splitPair(text, name, value) ? findSetting(name) : nullptr;
        return setting != nullptr && setting->kind == Setting::Image;
    });
    if (o.scene.empty() && o.images.size() == 1 && !imageSet && session.imageCount() == 1 &&
        session.picked().hasSetting(*findSetting("image"))) {
        return session.set("image", "1");
    }
    return {};
}

void hintNoImage(Session &session) {
    const Setting &image = *findSetting("image");
    if (!session.picked().hasSetting(image) || !session.host().images().loadFailures().empty()) {
        return;
    }
    std::optional<int> chosen = session.panel().getInt(image.vid);
    if (chosen && (*chosen <= 0 || *chosen > session.imageCount())) {
        printWarning(verbosity, session.picked().label() +
                                    " has no image chosen, so it gives black (choose one "
                                    "with --set image=FILE)");
    }
}

bool connectsInput(const Options &o) {
    std::string driven = nameKey(o.input.empty() ? "Input" : o.input);
    return std::any_of(o.connects.begin(), o.connects.end(), [&](const std::string &pair) {
        return nameKey(pair.substr(0, pair.find('='))) == driven;
    });
}

void addInputOutputOptions(CLI::App &cmd, Options &o) {
    cmd.add_option("--input", o.input,
                   "the input driven (default: Input, or else the node's first input)")
        ->type_name("NAME");
    cmd.add_option("--output", o.output,
                   "the output read, shown as its type holds it (default: the node's first)")
        ->type_name("NAME");
}

bool binaryOutputAllowed(const Options &o, const char *what) {
    if (o.out == common::standardOutputPath && !o.force && isatty(fileno(stdout))) {
        printError(std::string("standard output is a terminal: the ") + what +
                   " is not written there (redirect it, or give --force)");
        return false;
    }
    return true;
}

const OutputKind sceneOutput{"a scene", FileKind::Scene, {"scene"}};

OutputKind pictureOutput(std::vector<std::string> names) {
    if (names.empty()) {
        names = {"png", "bmp", "tga", "jpg", "jpeg", "hdr"};
    }
    return {names.size() == 1 && names[0] == "png" ? "a PNG picture" : "a picture",
            FileKind::Picture, names};
}

OutputKind exportOutput(const std::string &form) {
    if (form == "png") {
        return pictureOutput({"png"});
    }
    return {form == "ggr"   ? "a GIMP gradient"
            : form == "css" ? "a CSS gradient"
                            : "a CSV table",
            FileKind::Gradient,
            {form}};
}

bool outputAllowed(const Options &o, const std::string &path, const OutputKind &output) {
    if (path == common::standardOutputPath || o.force) {
        return true;
    }
    std::string ext = extensionOf(path);
    if (std::find(output.names.begin(), output.names.end(), ext) == output.names.end()) {
        for (const auto &named : namedKinds) {
            if (ext == named.ext) {
                printError(quote(path) + ": the name is for " + named.what + ", not " +
                           output.what + " (--force writes " + output.what + " there anyway)");
                return false;
            }
        }
    }
    std::filesystem::path at = std::filesystem::u8path(path);
    std::optional<std::pair<FileKind, const char *>> there = kindOfBytes(headOf(at));
    if (there && there->first != output.kind) {
        printError(quote(path) + ": the file there is " + there->second + ", not " + output.what +
                   " (--force replaces it)");
        return false;
    }
    if (there && there->first == FileKind::Scene) {
        std::error_code ignored;
        if (o.scene.empty() || o.scene == common::standardOutputPath ||
            !std::filesystem::equivalent(std::filesystem::u8path(o.scene), at, ignored)) {
            printError(quote(path) +
                       ": a scene is there already, and --scene does not name it "
                       "(give --scene " +
                       quote(path) + " to change that scene, or --force to replace it)");
            return false;
        }
    }
    return true;
}

} // namespace tool::cli
