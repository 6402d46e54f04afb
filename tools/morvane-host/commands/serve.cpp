// morvane-host serve: the workbench in the browser, from its own library
// beside the tool.
#include "tools/morvane-host/commands/command.h"

#include "tools/morvane-host/serve/serve.h"

#ifdef MORVANE_SERVE
#include <dlfcn.h>
#endif

namespace tool::cli {

namespace {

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
    CLI::Option *restore =
        cmd.add_flag("--restore", o.restore,
                     "start with the session the last serve kept (in the user's state folder)");
    cmd.add_flag("--fresh", o.fresh,
                 "start afresh: the kept session is neither offered nor restored, and the "
                 "first change replaces it")
        ->excludes(restore);
}

int runServe(const Run &r) {
#ifdef MORVANE_SERVE
    std::optional<SessionRequest> request = sessionRequest(r.o);
    if (!request) {
        return misused;
    }
    const std::string library = besideTool(r.argv0, serveLibraryName);
    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    void *entry = handle != nullptr ? dlsym(handle, serveEntryName) : nullptr;
    if (entry == nullptr) {
        const char *why = dlerror();
        return failWith(library +
                        ": the workbench's library, which serve needs beside the tool, "
                        "could not be loaded (" +
                        std::string(why != nullptr ? why : "no entry") + ")");
    }
    ServeOptions options{r.modulePath,  r.o.build,     *request,         r.o.port,
                         r.o.maxUpload, r.o.maxPixels, !verbosity.quiet, r.o.host};
    options.kept = r.o.restore ? ServeOptions::Kept::Restore
                   : r.o.fresh ? ServeOptions::Kept::Fresh
                               : ServeOptions::Kept::Offer;
    std::string traps;
    int status = reinterpret_cast<ServeEntry>(entry)(&options, &traps);
    return traps.empty() ? status : untrusted(traps, status);
#else
    (void)r;
    return failWith("serve is not part of this build; the native (Linux) tool has it");
#endif
}

} // namespace

const Command serveCommand{
    "serve", "a workbench in the browser: the node's panel and a preview that follows every edit",
    addServeOptions, runServe};

} // namespace tool::cli
