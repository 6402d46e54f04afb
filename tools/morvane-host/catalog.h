// The settings and inputs of both nodes as a user names them, with what each
// does in a user's words. Names match either way and in any case: "key1",
// "Key 1" and "KEY1" are one name. Defaults and curve names are not kept
// here: they are read from the node's own panel.
#ifndef MORVANE_TOOLS_CATALOG_H
#define MORVANE_TOOLS_CATALOG_H

#include "hostsim/drivers/noderun.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tool {

struct Setting {
    const char *name;  // as listed: "key0"
    const char *input; // the node input of the same value, or null
    uint32_t vid;
    enum Kind { Key, Ext, Color, Curve, TextureV, Image } kind;
    const char *about; // what it does
};

extern const Setting settings[];
extern const size_t settingCount;

// The setting named by its own name or its input's name, or null.
const Setting *findSetting(const std::string &name);
// The setting of a panel value id, or null.
const Setting *settingOf(uint32_t vid);
// What the input of that name does, for inputs that are no setting.
const char *inputAbout(const std::string &input);
// How the panel holds a setting of the kind.
hostsim::ValueKind valueKindOf(Setting::Kind kind);
// Range and unit, as listed.
const char *rangeOf(Setting::Kind kind);

} // namespace tool

#endif
