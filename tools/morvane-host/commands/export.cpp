// morvane-host export: the colour-band node's gradient as a .ggr, a CSS
// linear-gradient, a 256 x 1 PNG or a CSV lookup table.
#include "tools/morvane-host/commands/command.h"

#include "common/filewrite.h"
#include "tools/gradient/export.h"
#include "tools/morvane-host/gradientcommands.h"
#include "tools/morvane-host/picture.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tool::cli {

namespace {

using namespace gradientcli;

// The long description, shown under the command's options.
const char *const about =
    "Writes the colour-band node's gradient for other tools: a GIMP .ggr or a CSS "
    "linear-gradient that follow each curve within ΔE 0.2, a 256 x 1 PNG, or a CSV lookup table, "
    "to --out or standard output.";

// The form from --as, or else from the extension of --out.
std::string formOf(const Options &o) {
    // --as is returned just as typed; only an extension is lowered. OUT.PNG gives png, but --as
    // PNG stays PNG and runExport turns it down.
    if (!o.as.empty()) {
        return o.as;
    }
    // The last dot of the whole path counts, so "band.old.css" gives css. A path without a dot
    // gives an empty form, which is why standard output needs --as.
    size_t dot = o.out.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : o.out.substr(dot + 1);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char may hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

void addExportOptions(CLI::App &cmd, Options &o) {
    cmd.footer([] { return std::string(about) + "\n"; });
    addSceneOption(cmd, o, "the scene file of the node");
    addNodeOption(cmd, o, "the node: Morvane, or Morvane#N of the scene");
    addSetOption(cmd, o, "set a panel value first, as a user would");
    // Any text is accepted here; runExport compares the form with the four names once formOf has
    // settled it.
    cmd.add_option("--as", o.as, "ggr, css, png or csv (default: the extension of --out)")
        ->type_name("FORM");
    addOutOption(cmd, o, "the file to write; - (the default) for standard output");
    cmd.add_option("--name", o.name, "the .ggr's gradient name (default Morvane)")
        ->type_name("TEXT");
    cmd.add_flag("--linear", o.linear, "the node's colours are linear light: encode them as sRGB");
    addForceFlag(cmd, o);
    addModuleOption(cmd, o);
}

// Every check of the options comes before the module is opened, and the output is written last, so
// a failure on the way leaves no file written by this command.
int runExport(const Run &r) {
    Options o = r.o;
    // Filled in on a copy, as the Run is const, and before the checks, so that they and the
    // writers all see the same path.
    if (o.out.empty()) {
        o.out = common::standardOutputPath;
    }
    std::string form = formOf(o);
    if (form != "ggr" && form != "css" && form != "png" && form != "csv") {
        printError("export needs --as ggr, css, png or csv (or an --out with that extension)");
        return misused;
    }
    // PNG is the one binary form of the four, so it alone must also pass the check for binary
    // output.
    if (!outputAllowed(o, o.out, exportOutput(form)) ||
        (form == "png" && !binaryOutputAllowed(o, "PNG"))) {
        return misused;
    }
    std::optional<SessionRequest> request = sessionRequest(o);
    if (!request) {
        return misused;
    }
    // The colour-band node unless told.
    request->node = o.node.empty() ? "Morvane" : o.node;
    Clock::time_point step = Clock::now();
    Session session(o.build, o.host);
    if (common::Failure failure = session.openModule(r.modulePath)) {
        return failWith(*failure);
    }
    common::Failure setUp = session.setUp(*request);
    printTiming("setting up the node", step);
    // Printed before the result of setUp is looked at, so that the warnings of a failed set-up are
    // shown as well.
    printWarnings(session);
    if (setUp) {
        printError(*setUp);
        // The session tells a wrong request from a failure of the work itself, and the exit code
        // keeps them apart.
        return session.usageFault() ? misused : failed;
    }
    step = Clock::now();
    gradient::NodeSettings s;
    if (common::Failure failure = nodeSettingsOf(session, s)) {
        return failWith(*failure);
    }
    if (form == "png") {
        std::vector<unsigned char> rgb;
        for (const RgbColor &c : gradient::nodeSamples(s, o.linear, 256)) {
            for (double v : {c.r, c.g, c.b}) {
                // Rounded to the nearest step rather than cut off: 0.5 * 255 = 127.5 gives 128.
                // The 256 samples make 768 bytes, the single row that writePng is told to expect.
                rgb.push_back(static_cast<unsigned char>(std::lround(v * 255.0)));
            }
        }
        common::Failure failure = writePng(o.out, 256, 1, rgb);
        printTiming("writing the gradient", step);
        return failure ? failWith(*failure) : 0;
    }
    // The CSV is made from the settings themselves, while .ggr and CSS are both written from the
    // knots of nodeKnots. --name reaches the .ggr alone.
    std::string text = form == "csv"   ? gradient::csvTable(s, o.linear)
                       : form == "ggr" ? gradient::ggrText(gradient::nodeKnots(s, o.linear), o.name)
                                       : gradient::cssText(gradient::nodeKnots(s, o.linear));
    if (std::optional<std::string> failure =
            common::writeWholeFile(o.out, std::vector<unsigned char>(text.begin(), text.end()))) {
        return failWith(*failure);
    }
    printTiming("writing the gradient", step);
    return 0;
}

} // namespace

const Command exportCommand{"export", "the colour-band node's gradient as .ggr, CSS, PNG or CSV",
                            addExportOptions, runExport};

} // namespace tool::cli
