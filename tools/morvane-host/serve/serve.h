// morvane-host serve: a workbench in the browser. The node's panel is drawn
// from the module's own tables, every edit reaches the module through its
// panel functions, and a preview renders the node after each edit.
#ifndef MORVANE_TOOLS_SERVE_SERVE_H
#define MORVANE_TOOLS_SERVE_SERVE_H

#include "../session.h"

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
};

// Serves on 127.0.0.1 until SIGINT or SIGTERM; returns the exit code.
int serve(const ServeOptions &options);

} // namespace tool

#endif
