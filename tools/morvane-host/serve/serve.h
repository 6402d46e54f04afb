// morvane-host serve: a workbench in the browser. The node's panel is drawn
// from the module's own tables, every edit reaches the module through its
// panel functions, and a preview renders the node after each edit.
#ifndef MORVANE_TOOLS_SERVE_SERVE_H
#define MORVANE_TOOLS_SERVE_SERVE_H

#include "tools/morvane-host/session.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tool {

struct ServeOptions {
    std::string module;
    unsigned build = 0;
    SessionRequest request; // the start-up session, as the other commands make theirs
    int port = 8642;        // 0 picks a free port
    size_t maxUpload = size_t(32) << 20;
    uint64_t maxPixels = 0; // an image's largest size; 0 keeps the host's own limit
    bool progress = true;   // progress lines, as -q leaves them (the library keeps its own switch)
    std::string host;       // the host release; empty: the one the module's names fit
    // The session kept from the last serve: offered on the page, restored
    // at start, or set aside for a fresh one.
    enum class Kept { Offer, Restore, Fresh } kept = Kept::Offer;
};

// Serves on 127.0.0.1 until SIGINT or SIGTERM; returns the exit code.
int serve(const ServeOptions &options);

// The workbench is a library of its own beside the tool, loaded by `serve`
// alone: the HTTP library and what it links (TLS and compression, all bound
// when loaded) would otherwise load with every command and double its
// start-up. Its entry serves, then gives the summary of the host slots the
// module called outside the contract, which this library's stand-in host
// recorded (empty for none).
constexpr const char *serveLibraryName = "morvane-host-serve.so";
constexpr const char *serveEntryName = "morvaneHostServe";
using ServeEntry = int (*)(const ServeOptions *options, std::string *traps);
// The library's stamp, which the tool checks before it calls the entry: a
// library of another build, or any other that exports the entry, is not
// called. The build gives both the same MORVANE_SERVE_STAMP, and the tool
// finds the stamp in the file before it maps it.
constexpr const char *serveStampName = "morvaneHostServeStamp";
#ifdef MORVANE_SERVE_STAMP
#define MORVANE_SERVE_STAMP_TEXT "morvane-host-serve stamp " MORVANE_SERVE_STAMP
#endif

} // namespace tool

#endif
