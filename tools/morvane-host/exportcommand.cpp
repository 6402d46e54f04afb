// morvane-host export: the colour-band node's gradient as a .ggr, a CSS
// linear-gradient, a 256 x 1 PNG or a CSV lookup table.
#include "gradientcommands.h"

#include "picture.h"
#include "values.h"

#include "hostsim/filewrite.h"
#include "tools/gradient/export.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tool {

namespace {

using namespace gradientcli;

// The scene, --as and --out start out empty, and formOf and runExport read that as "not given";
// the module is filled by exportCommand before parsing.
struct ExportOptions {
    std::string module, scene, node = "Morvane", as, out, name = "Morvane";
    std::vector<std::string> sets;
    bool linear = false;
};

// The form from --as, or else from the extension of --out.
std::string formOf(const ExportOptions &o) {
    if (!o.as.empty()) {
        return o.as;
    }
    // The last dot of the whole path counts. A name without one, such as - for standard output,
    // gives no extension, so --as is then needed.
    size_t dot = o.out.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : o.out.substr(dot + 1);
    // Just the extension is lowercased, so fade.PNG means png. The unsigned char parameter
    // matters, as tolower is undefined for negative values, which the bytes of a UTF-8 name may
    // be.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

int runExport(const ExportOptions &o, const Verbosity &verbosity) {
    std::string form = formOf(o);
    // The form is settled before the module is opened, so a wrong command line costs no loading,
    // and the choices below can rely on one of these four.
    if (form != "ggr" && form != "css" && form != "png" && form != "csv") {
        return fail("export needs --as ggr, css, png or csv (or an --out with that extension)",
                    misused);
    }
    SessionRequest request{o.scene, o.node, {}, {}, {}, {}};
    for (const std::string &text : o.sets) {
        // The split is at the first equals sign, so A=b=c sets A to b=c. An equals sign in first
        // place leaves no name and is refused.
        size_t eq = text.find('=');
        if (eq == std::string::npos || eq == 0) {
            return fail("--set needs NAME=VALUE, not " + quote(text), misused);
        }
        request.sets.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    }
    auto step = std::chrono::steady_clock::now();
    Session session(3000);
    if (hostsim::Failure failure = session.openModule(o.module)) {
        return fail(*failure);
    }
    // The result is held back until the time and the warnings are out, since the warnings may
    // explain why the set-up failed.
    hostsim::Failure setUp = session.setUp(request);
    printStepTime(verbosity, "setting up the node", step);
    for (const std::string &w : session.warnings()) {
        printWarning(verbosity, w);
    }
    if (setUp) {
        return fail(*setUp);
    }
    step = std::chrono::steady_clock::now();
    gradient::NodeSettings s;
    if (hostsim::Failure failure = nodeSettingsOf(session, s)) {
        return fail(*failure);
    }
    if (form == "png") {
        std::vector<unsigned char> rgb;
        // The 256 samples make one row of 768 bytes, red, green and blue in turn, which is the
        // layout of the 256 x 1 picture.
        for (const RgbColor &c : gradient::nodeSamples(s, o.linear, 256)) {
            for (double v : {c.r, c.g, c.b}) {
                // There is no clamp here, so the samples must lie within 0 to 1. Rounding goes to
                // the nearest level: 0.5 gives 127.5 and is stored as 128.
                rgb.push_back(static_cast<unsigned char>(std::lround(v * 255.0)));
            }
        }
        hostsim::Failure failure = writePng(o.out, 256, 1, rgb);
        printStepTime(verbosity, "writing the gradient", step);
        return failure ? fail(*failure) : 0;
    }
    // The .ggr and CSS forms are built from the same knots, while the CSV comes straight from the
    // settings. png has returned above, so the last arm can only be css.
    std::string text = form == "csv"   ? gradient::csvTable(s, o.linear)
                       : form == "ggr" ? gradient::ggrText(gradient::nodeKnots(s, o.linear), o.name)
                                       : gradient::cssText(gradient::nodeKnots(s, o.linear));
    if (std::optional<std::string> failure =
            hostsim::writeWholeFile(o.out, std::vector<unsigned char>(text.begin(), text.end()))) {
        return fail(*failure);
    }
    printStepTime(verbosity, "writing the gradient", step);
    return 0;
}

} // namespace

// Puts the defaults in place, lets CLI11 overwrite them with what was typed, then runs the export.
int exportCommand(int argc, char **argv, const std::string &defaultModule, Verbosity &verbosity) {
    ExportOptions o;
    o.module = defaultModule;
    CLI::App app{"Writes the colour-band node's gradient for other tools: a GIMP .ggr or a CSS "
                 "linear-gradient that follow each curve within ΔE 0.5, a 256 x 1 PNG, or a CSV "
                 "lookup table.",
                 "morvane-host export"};
    app.add_option("--scene", o.scene, "the scene file of the node")->type_name("FILE");
    app.add_option("--node", o.node, "the node: Morvane, or Morvane#N of the scene")
        ->type_name("NAME");
    // --set may be repeated, and a CLI11 option that fills a vector would otherwise go on to
    // swallow the words after its first value. With this each --set takes one.
    app.add_option("--set", o.sets, "set a panel value first, as a user would")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app.add_option("--as", o.as, "ggr, css, png or csv (default: the extension of --out)")
        ->type_name("FORM");
    app.add_option("--out", o.out, "the file to write; - for standard output")
        ->type_name("FILE")
        ->required();
    app.add_option("--name", o.name, "the .ggr's gradient name (default Morvane)")
        ->type_name("TEXT");
    app.add_flag("--linear", o.linear, "the node's colours are linear light: encode them as sRGB");
    addModuleOption(app, o.module);
    // A status here means that parsing has already settled the outcome, so the export is not
    // started.
    if (std::optional<int> status = parseCommandLine(app, argc, argv, verbosity)) {
        return *status;
    }
    return checkedStatus(runExport(o, verbosity));
}

} // namespace tool
