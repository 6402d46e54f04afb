// The entry of the workbench's library, which the tool looks up by name.
#include "tools/morvane-host/serve/serve.h"

#include "common/progress.h"
#include "hostsim/services/hostcalls.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) int
morvaneHostServe(const tool::ServeOptions *options, std::string *traps) {
    common::Progress::setEnabled(options->progress);
    int status = tool::serve(*options);
    std::vector<std::string> hits = hostsim::trapHits();
    *traps = hits.empty() ? std::string() : hostsim::trapSummary(hits);
    return status;
}

// The tool checks it, in the file and here, before it calls the entry.
extern "C" __attribute__((visibility("default"))) const char morvaneHostServeStamp[] =
    MORVANE_SERVE_STAMP_TEXT;

// The tool calls the entry by this type.
static_assert(std::is_same<decltype(&morvaneHostServe), tool::ServeEntry>::value,
              "the entry's type is the one the tool calls");
