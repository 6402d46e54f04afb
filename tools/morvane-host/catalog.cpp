#include "tools/morvane-host/catalog.h"

#include "panels/shared/valueids.h"
#include "tools/morvane-host/values.h"

namespace tool {

// A null second field means the setting has no input name, so findSetting can reach that row by
// its first name only. The first name must be spelled the way nameKey returns it, because it is
// compared unconverted.
const Setting settings[] = {
    {"color", "Color", VID_COLR, Setting::Color, "base colour, which band 0 fades in from"},
    {"col0", "Col 0", VID_COL0, Setting::Color, "colour of band 0"},
    {"col1", "Col 1", VID_COL1, Setting::Color, "colour of band 1"},
    {"col2", "Col 2", VID_COL2, Setting::Color, "colour of band 2"},
    {"col3", "Col 3", VID_COL3, Setting::Color, "colour of band 3"},
    {"key0", "Key 0", VID_KEY0, Setting::Key, "where band 0 ends and band 1 begins"},
    {"key1", "Key 1", VID_KEY1, Setting::Key, "where band 1 ends and band 2 begins"},
    {"key2", "Key 2", VID_KEY2, Setting::Key, "where band 2 ends and band 3 begins"},
    {"ext0", "Ext 0", VID_EXT0, Setting::Ext, "how much of band 0 its fade takes"},
    {"ext1", "Ext 1", VID_EXT1, Setting::Ext, "how much of band 1 its fade takes"},
    {"ext2", "Ext 2", VID_EXT2, Setting::Ext, "how much of band 2 its fade takes"},
    {"ext3", "Ext 3", VID_EXT3, Setting::Ext, "how much of band 3 its fade takes"},
    {"curve0", nullptr, VID_FLAG0, Setting::Curve, "shape of band 0's fade"},
    {"curve1", nullptr, VID_FLAG1, Setting::Curve, "shape of band 1's fade"},
    {"curve2", nullptr, VID_FLAG2, Setting::Curve, "shape of band 2's fade"},
    {"curve3", nullptr, VID_FLAG3, Setting::Curve, "shape of band 3's fade"},
    {"texv", "TextureV", VID_TEXV, Setting::TextureV,
     "the image row the colours are sampled along"},
    {"image", nullptr, VID_IMAGE, Setting::Image,
     "the image the colours come from, by its position in the Image list, or a file to add"},
};
const size_t settingCount = sizeof settings / sizeof settings[0];

const Setting *findSetting(const std::string &name) {
    std::string key = nameKey(name);
    for (const Setting &setting : settings) {
        if (key == setting.name || (setting.input != nullptr && key == nameKey(setting.input))) {
            return &setting;
        }
    }
    return nullptr;
}

const Setting *settingOf(uint32_t vid) {
    for (const Setting &setting : settings) {
        if (setting.vid == vid) {
            return &setting;
        }
    }
    return nullptr; // a button carries no value
}

// Any other input gives an empty text, not null, so the result can be used as a string without a
// check.
const char *inputAbout(const std::string &input) {
    return nameKey(input) == "input"
               ? "the value the bands are looked up by; with nothing connected the node gives black"
               : "";
}

hostsim::ValueKind valueKindOf(Setting::Kind kind) {
    switch (kind) {
    case Setting::Key:
    case Setting::Ext:
    case Setting::TextureV:
        return hostsim::ValueKind::Number;
    case Setting::Color:
        return hostsim::ValueKind::Color;
    case Setting::Curve:
    case Setting::Image:
        break;
    }
    // Curve and Image break out to here: a curve is held as its code and an image as its list
    // position, with 0 for none.
    return hostsim::ValueKind::Integer;
}

const char *rangeOf(Setting::Kind kind) {
    switch (kind) {
    case Setting::Key:
        return "0 to 1, in input units";
    case Setting::Ext:
        return "0 to 1 of the band's width, or 0% to 100%";
    case Setting::Color:
        return "r,g,b, each 0 to 1";
    case Setting::Curve:
        return "a curve name or its code";
    case Setting::TextureV:
        return "0.01 to 0.99 of the image's height, from the top";
    case Setting::Image:
        return "0 (none) to the number of images";
    }
    return "";
}

} // namespace tool
