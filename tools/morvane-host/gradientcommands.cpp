/*
 * Carries the colour-band node's settings both ways between a gradient::NodeSettings and the names
 * the node uses. settingPairs turns the struct into pairs of name and text, while nodeSettingsOf
 * fills the struct from a node's panel. Both build the same names, the colours from colorNames and
 * the rest from a prefix and an index, so the two must change together. Reading starts with
 * colorBand, which turns away a node without col0 before its panel is touched.
 */
#include "tools/morvane-host/gradientcommands.h"

#include "tools/morvane-host/catalog.h"
#include "tools/morvane-host/values.h"

namespace tool {

namespace gradientcli {

namespace {

// The colour settings in the node's order: the base colour, bands 0 to 3.
const char *const colorNames[5] = {"color", "col0", "col1", "col2", "col3"};

} // namespace

std::vector<std::pair<std::string, std::string>> settingPairs(const gradient::NodeSettings &s) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int c = 0; c < 5; ++c) {
        const RgbColor &rgb = s.colors[c];
        pairs.emplace_back(colorNames[c], formatFloat(float(rgb.r)) + "," +
                                              formatFloat(float(rgb.g)) + "," +
                                              formatFloat(float(rgb.b)));
    }
    // Three keys only: keys[3] has no setting, and nodeSettingsOf sets it to 1.
    for (int k = 0; k < 3; ++k) {
        pairs.emplace_back("key" + std::to_string(k), formatFloat(float(s.bands.keys[k])));
    }
    for (int n = 0; n < 4; ++n) {
        pairs.emplace_back("ext" + std::to_string(n), formatFloat(float(s.bands.ext[n])));
    }
    for (int n = 0; n < 4; ++n) {
        const char *name = curveName(s.bands.blend[n]);
        // A blend number that curveName has no name for is written as the number itself.
        pairs.emplace_back("curve" + std::to_string(n),
                           name != nullptr ? name : std::to_string(s.bands.blend[n]));
    }
    return pairs;
}

namespace {

// Having col0 is the test for a colour-band node, and an empty Failure means it passed. Otherwise
// the message depends on whether the node has a panel.
common::Failure colorBand(const NodeRun &run) {
    if (run.hasSetting(*findSetting("col0"))) {
        return {};
    }
    if (!run.hasPanel()) {
        return run.label() + " is no colour-band node: it has no panel (use --node Morvane)";
    }
    return run.label() + " is no colour-band node: its colours come from an "
                         "image (use --node Morvane)";
}

} // namespace

common::Failure colorBandPicked(Session &session) {
    return colorBand(session.picked());
}

common::Failure nodeSettingsOf(Session &session, gradient::NodeSettings &s) {
    return nodeSettingsOf(session.picked(), s);
}

// s is filled while the values are read, so after a failure it may hold a mix of new and old ones.
common::Failure nodeSettingsOf(const NodeRun &run, gradient::NodeSettings &s) {
    if (common::Failure failure = colorBand(run)) {
        return failure;
    }
    // A colour-band node, so it has a panel.
    const hostsim::Panel &panel = run.panel();
    auto connected = [&](const char *name) -> common::Failure {
        return "setting " + std::string(name) + " of " + run.label() +
               " is connected to an input; the gradient would change along it";
    };
    for (int c = 0; c < 5; ++c) {
        std::optional<std::array<double, 3>> v = panel.getColor(findSetting(colorNames[c])->vid);
        if (!v) {
            return connected(colorNames[c]);
        }
        s.colors[c] = RgbColor{(*v)[0], (*v)[1], (*v)[2]};
    }
    s.bands.keys[3] = 1.0;
    for (int k = 0; k < 3; ++k) {
        std::string name = "key" + std::to_string(k);
        std::optional<double> v = panel.getFloat(findSetting(name)->vid);
        if (!v) {
            return connected(name.c_str());
        }
        s.bands.keys[k] = *v;
    }
    for (int n = 0; n < 4; ++n) {
        std::string ext = "ext" + std::to_string(n), curve = "curve" + std::to_string(n);
        std::optional<double> e = panel.getFloat(findSetting(ext)->vid);
        std::optional<int> c = panel.getInt(findSetting(curve)->vid);
        // With both missing, the ext setting is the one named.
        if (!e || !c) {
            return connected((e ? curve : ext).c_str());
        }
        s.bands.ext[n] = *e;
        s.bands.blend[n] = *c;
    }
    return {};
}

} // namespace gradientcli

} // namespace tool
