// morvane-host serve: the workbench in the browser, from its own library
// beside the tool.
#include "tools/morvane-host/commands/command.h"

#include "tools/morvane-host/serve/serve.h"

#ifdef MORVANE_SERVE
#include "hostsim/drivers/modulecheck.h"

#include "common/fileread.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tool::cli {

namespace {

// Both numeric options carry their range check here, so a port such as 70000 is turned down while
// the command line is parsed, before runServe starts.
void addServeOptions(CLI::App &cmd, Options &o) {
    addNodeOptions(cmd, o);
    cmd.add_option("--port", o.port,
                   "the port on 127.0.0.1, 0 to 65535 (default 8642; 0 picks "
                   "a free one)")
        ->type_name("N")
        ->check(decimal(0, 65535, "needs a port from 0 to 65535"));
    // The upper bound is 2 to the 40th, 1099511627776 bytes. The LL matters, since shifting a
    // 32-bit int by 40 is undefined.
    cmd.add_option("--max-upload", o.maxUpload, "the largest upload (default 32 MiB)")
        ->type_name("BYTES")
        ->check(decimal(1, 1LL << 40, "needs a count of bytes"));
    // The option is kept so that --fresh can exclude it below. CLI11 makes an exclusion work both
    // ways, so giving both flags is a usage error and runServe need not settle which one wins.
    CLI::Option *restore =
        cmd.add_flag("--restore", o.restore,
                     "start with the session the last serve kept (in the user's state folder)");
    cmd.add_flag("--fresh", o.fresh,
                 "start afresh: the kept session is neither offered nor restored, and the "
                 "first change replaces it")
        ->excludes(restore);
}

#ifdef MORVANE_SERVE
// The library beside the tool, by an absolute path: from /proc/self/exe,
// else argv[0] made absolute; a bare name would be looked up along the
// library path (an empty entry of which is the current folder).
std::optional<std::string> libraryPath(const char *argv0) {
    namespace fs = std::filesystem;
    // The calls that take an error_code report trouble through it instead of throwing, which lets
    // a missing /proc fall through to argv[0].
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !self.is_absolute()) {
        // A null argv[0] becomes an empty text, which holds no slash and so ends in nullopt as a
        // bare name does.
        std::string given = argv0 != nullptr ? argv0 : "";
        if (given.find('/') == std::string::npos) {
            return std::nullopt; // found along PATH: no folder to go by
        }
        // A relative path is joined to the current folder, so this holds only while the process
        // has not changed folder since it started: bin/tool run from /opt/m gives /opt/m/bin/tool.
        self = fs::absolute(given, ec);
        if (ec) {
            return std::nullopt;
        }
    }
    // The tool's own file name is dropped and the library's put in its place. lexically_normal
    // works on the text alone: it folds "." and ".." without asking the disk or following links.
    return (self.parent_path() / serveLibraryName).lexically_normal().string();
}

// Why the file may not be mapped: not a regular file, cut short, or not of
// this build (its stamp is missing).
common::Failure refusedLibrary(const std::string &library) {
    // stat follows symbolic links, so a link to a regular file passes the test below, while a
    // folder, a pipe or a device does not.
    struct stat st {};
    if (stat(library.c_str(), &st) != 0) {
        return std::string(std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return std::string("not a regular file");
    }
    // The length has to be judged before dlopen: mapping a truncated file can succeed and then
    // kill the process with SIGBUS when a page past its end is touched.
    if (common::Failure failure = hostsim::incompleteModuleFile(library)) {
        return failure;
    }
    // The stamp is looked for in the plain bytes of the file because dlopen already runs a
    // library's initialisers. A check through dlsym alone would come after code of another build
    // had run.
    std::vector<unsigned char> bytes;
    if (common::Failure failure = common::readRegularFile(library, bytes)) {
        return failure;
    }
    const std::string stamp = MORVANE_SERVE_STAMP_TEXT;
    if (std::search(bytes.begin(), bytes.end(), stamp.begin(), stamp.end()) == bytes.end()) {
        return std::string("not the workbench of this build of the tool (" + stamp + ")");
    }
    // An empty Failure means that there is no objection and runServe may load the file.
    return std::nullopt;
}
#endif

// Settles the request first, then finds, checks and loads the library, and at last hands control
// to its entry point. Each step returns on failure, so nothing is loaded for a command line that
// cannot be used.
int runServe(const Run &r) {
#ifdef MORVANE_SERVE
    std::optional<SessionRequest> request = sessionRequest(r.o);
    if (!request) {
        return misused;
    }
    std::optional<std::string> found = libraryPath(r.argv0);
    if (!found) {
        return failWith(std::string("cannot tell the folder of the tool, where serve needs ") +
                        serveLibraryName +
                        " (no /proc/self/exe, and the command was run "
                        "by name alone): run it by its path");
    }
    const std::string &library = *found;
    // Gives each refusal below the same sentence around its own reason. It captures by reference,
    // which holds because found lives until runServe returns.
    auto cannotLoad = [&](const std::string &why) {
        return failWith(library +
                        ": the workbench's library, which serve needs beside the tool, "
                        "could not be loaded (" +
                        why + ")");
    };
    if (common::Failure failure = refusedLibrary(library)) {
        return cannotLoad(*failure);
    }
    // RTLD_NOW resolves the functions the library needs at once, so a missing one is reported here
    // and not in the middle of serving. RTLD_LOCAL keeps its symbols out of the lookups of
    // libraries loaded later.
    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when it is read, so it is called once and the result kept. It
        // may also return null, hence the fallback text.
        const char *why = dlerror();
        return cannotLoad(why != nullptr ? why : "the loader refused it");
    }
    // dlsym returns the address of the symbol, so the stamp must be exported as an array of char:
    // with a pointer variable, strcmp would read the pointer's own bytes.
    const char *stamp = static_cast<const char *>(dlsym(handle, serveStampName));
    void *entry = dlsym(handle, serveEntryName);
    // The byte search showed that the stamp text occurs somewhere in the file; this compares the
    // exported string exactly. The null test has to come before strcmp. When both symbols are
    // missing, the message names the entry.
    if (stamp == nullptr || std::strcmp(stamp, MORVANE_SERVE_STAMP_TEXT) != 0 || entry == nullptr) {
        return cannotLoad(entry == nullptr ? "no entry"
                                           : "not the workbench of this build of the tool");
    }
    // The values go in by position, so their order must follow the declaration of ServeOptions.
    ServeOptions options{r.modulePath,  r.o.build,     *request,         r.o.port,
                         r.o.maxUpload, r.o.maxPixels, !verbosity.quiet, r.o.host};
    // With neither flag the kept session is offered, which leaves the choice open until the
    // workbench runs.
    options.kept = r.o.restore ? ServeOptions::Kept::Restore
                   : r.o.fresh ? ServeOptions::Kept::Fresh
                               : ServeOptions::Kept::Offer;
    std::string traps;
    // The cast is not checked by the compiler: the equal stamps are what tie the library's entry
    // to this ServeEntry type. Both arguments point to locals of this function, so the entry must
    // not keep them after it returns.
    int status = reinterpret_cast<ServeEntry>(entry)(&options, &traps);
    // Text left in traps sends the status through untrusted(), which then decides what the command
    // returns; with none, the entry's own status stands.
    return traps.empty() ? status : untrusted(traps, status);
#else
    (void)r;
    // The command and its options exist in this build too, so asking for serve gives this
    // explanation and not an unknown-command error.
    return failWith("serve is not part of this build; the native (Linux) tool has it");
#endif
}

} // namespace

const Command serveCommand{
    "serve", "a workbench in the browser: the node's panel and a preview that follows every edit",
    addServeOptions, runServe};

} // namespace tool::cli
