// The workbench's page, built into the tool from tools/morvane-host/web/.
#ifndef MORVANE_TOOLS_WEBFILES_H
#define MORVANE_TOOLS_WEBFILES_H

#include <cstddef>

namespace tool {

struct WebFile {
    const char *name; // "index.html", "app.js", ...
    const unsigned char *data;
    size_t size;
};

extern const WebFile webFiles[];
extern const size_t webFileCount;

// The shipped presets' scenes, from presets/, for the workbench's list.
extern const WebFile presetFiles[];
extern const size_t presetFileCount;

} // namespace tool

#endif
