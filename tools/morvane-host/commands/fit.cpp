// morvane-host fit SOURCE: the colour-band node fitted to a gradient.
#include "tools/morvane-host/commands/command.h"

#include "common/fileread.h"
#include "common/filewrite.h"
#include "tools/gradient/colour.h"
#include "tools/gradient/parse.h"
#include "tools/morvane-host/gradientcommands.h"
#include "tools/morvane-host/picture.h"
#include "tools/morvane-host/values.h"

#include <nlohmann/json.hpp>
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace tool::cli {

namespace {

using namespace gradientcli;

// Source files are texts of a few kilobytes; anything far larger is no
// gradient.
const size_t maxSourceBytes = size_t(64) << 20;

// Both failures carry the quoted path, so callers pass them on as they are. The limit is
// inclusive: a file of exactly that many bytes is accepted.
common::Failure readSourceFile(const std::string &path, size_t limit,
                               std::vector<unsigned char> &bytes) {
    if (common::Failure reason = common::readRegularFile(path, bytes)) {
        return quote(path) + ": " + *reason;
    }
    if (bytes.size() > limit) {
        return quote(path) + ": " + std::to_string(bytes.size()) + " bytes, more than a " +
               "gradient source may have";
    }
    return {};
}

// The row of an image file, as the image-ramp node reads its images: 8 or
// 16 bits per channel, value / 255 or / 65535.
common::Failure imageRow(const Options &o, double v, gradient::Gradient &g) {
    std::vector<unsigned char> bytes;
    // An image may be far larger than a gradient text, so the general limit for input files
    // applies here, not maxSourceBytes.
    if (common::Failure failure = readSourceFile(o.rowImage, common::maxInputFileBytes, bytes)) {
        return failure;
    }
    int width = 0, height = 0, channels = 0;
    // stb_image takes the length as an int, so a larger size is held at INT_MAX instead of
    // wrapping to a negative number.
    int size = bytes.size() > size_t(INT_MAX) ? INT_MAX : int(bytes.size());
    // Reads the dimensions without decoding the pixels, so that --max-pixels can refuse a huge
    // picture before memory is taken for it.
    if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels)) {
        return quote(o.rowImage) + ": not an image that can be read";
    }
    // Multiplied in 64 bits: 65536 x 65536 is 4294967296, which a 32-bit product couldn't hold.
    if (uint64_t(width) * uint64_t(height) > o.maxPixels) {
        return quote(o.rowImage) + ": " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels, more than --max-pixels allows";
    }
    // stb_image widens 8-bit values by 257, so one division serves both depths: 128 becomes 32896,
    // and 32896 / 65535 equals 128 / 255. The last argument asks for three channels whatever the
    // file has; channels still receives the file's own count, so the sizes below use 3 instead.
    stbi_us *pixels = stbi_load_16_from_memory(bytes.data(), size, &width, &height, &channels, 3);
    if (pixels == nullptr) {
        return quote(o.rowImage) + ": " + stbi_failure_reason();
    }
    std::vector<double> rgb(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = pixels[i] / 65535.0;
    }
    // The values are copied by now, and freeing the pixels before the return leaves no path on
    // which they leak.
    stbi_image_free(pixels);
    return gradient::gradientOfImageRow(width, height, rgb, v, g);
}

// SOURCE: a file, or a CSS gradient given as the text itself.
common::Failure loadSource(const Options &o, double row, gradient::Gradient &g) {
    // runFit has made sure that exactly one of the image and SOURCE is given, so the row matters
    // in this branch only.
    if (!o.rowImage.empty()) {
        return imageRow(o, row, g);
    }
    std::error_code ignored;
    // A parenthesis marks CSS text, but an existing file of that very name wins.
    // "linear-gradient(red, blue)" is thus parsed as it stands unless there is such a file. The
    // error_code overload doesn't throw; a path that can't be looked up counts as not existing.
    bool isText = o.source.find('(') != std::string::npos &&
                  !std::filesystem::exists(std::filesystem::u8path(o.source), ignored);
    std::string text = o.source;
    if (!isText) {
        std::vector<unsigned char> bytes;
        if (common::Failure failure = readSourceFile(o.source, maxSourceBytes, bytes)) {
            return failure;
        }
        text.assign(bytes.begin(), bytes.end());
    }
    // Text given on the command line has no file name, so the parser gets an empty one and the
    // message carries no path.
    if (common::Failure failure = gradient::parseGradientText(text, isText ? "" : o.source, g)) {
        return (isText ? "" : quote(o.source) + ": ") + *failure;
    }
    return {};
}

// Paints the rows from top to top + rows - 1, all alike, with one colour per column: colors must
// hold at least width entries, and the rows must lie inside rgb.
void fillRows(std::vector<unsigned char> &rgb, int width, int top, int rows,
              const std::vector<RgbColor> &colors) {
    for (int y = top; y < top + rows; ++y) {
        for (int x = 0; x < width; ++x) {
            const RgbColor &c = colors[size_t(x)];
            unsigned char *p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            // Clamped before the cast, because a value outside 0 to 1 would not fit a byte: 1.2
            // would give 306, and is drawn as 255.
            p[0] = static_cast<unsigned char>(std::lround(std::clamp(c.r, 0.0, 1.0) * 255.0));
            p[1] = static_cast<unsigned char>(std::lround(std::clamp(c.g, 0.0, 1.0) * 255.0));
            p[2] = static_cast<unsigned char>(std::lround(std::clamp(c.b, 0.0, 1.0) * 255.0));
        }
    }
}

// Figures for the picture's labels, as the summary line prints them.
std::string figure(double v, int digits) {
    char text[32];
    // snprintf cuts the text to the buffer and always ends it with a null, so a huge value loses
    // digits but can't overrun it. figure(1.234, 2) gives "1.23".
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

// Three bands: the source, the fit, and ΔE along t on a dark ground from 0
// to 20, with the noticeable 2.3 as a dashed blue line, the mean as a
// yellow line and the max as a red one. Each band is labelled, and a line
// under them gives the figures.
common::Failure writeFitPicture(const std::string &path, const gradient::Gradient &g,
                                const gradient::FitResult &fit, bool linear) {
    // The height comes to 2 * 40 + 80 + 14 = 174 rows: source in 0 to 39, fit in 40 to 79, the
    // plot in 80 to 159 and the figures in 160 to 173. plotBottom is therefore 159.
    const int width = 512, strip = 40, plot = 80, caption = 14, height = 2 * strip + plot + caption;
    const int plotBottom = 2 * strip + plot - 1;
    std::vector<RgbColor> source, fitted;
    std::vector<double> deltaE;
    for (int x = 0; x < width; ++x) {
        double t = gradient::sampleT(x, width);
        RgbColor s = gradient::gradientColor(g, t), n = gradient::nodeColor(fit.settings, t);
        source.push_back(s);
        // With --linear the node's colours are linear light, so they are encoded before they are
        // drawn or compared; the source colour is used as sRGB. The curve takes one ΔE per pixel
        // column, apart from fit.deltaE, whose ends go into the figures.
        fitted.push_back(linear ? gradient::encodeSrgb(n) : n);
        deltaE.push_back(
            gradient::deltaE2000(gradient::labOfSrgb(s), gradient::labOfSrgb(fitted.back())));
    }
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3, 40);
    fillRows(rgb, width, 0, strip, source);
    fillRows(rgb, width, strip, strip, fitted);
    // A fixed scale, so that a good fit looks good beside a bad one.
    const double top = 20.0;
    // ΔE 0 lands on plotBottom and 20 on the plot's top row: 159 - 79 = 80. The noticeable 2.3
    // gives 2.3 / 20 * 79, rounded to 9, so row 150. Anything above 20 stays on the top row
    // instead of running into the strips.
    auto rowOf = [&](double d) {
        return plotBottom - int(std::lround(std::min(d, top) / top * (plot - 1)));
    };
    // Does no bounds check, so callers must keep x and y inside the picture.
    auto dot = [&](int x, int y, unsigned char r, unsigned char gr, unsigned char b) {
        unsigned char *p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        p[0] = r;
        p[1] = gr;
        p[2] = b;
    };
    int meanRow = rowOf(fit.error.mean), maxRow = rowOf(fit.error.max);
    int noticeableRow = rowOf(2.3);
    // Later dots cover earlier ones: where the lines share a row the mean hides the max, and the
    // max hides the dashes. The curve is drawn after all three and stays whole.
    for (int x = 0; x < width; ++x) {
        if (x % 4 < 2) {
            dot(x, noticeableRow, 90, 160, 220);
        }
        dot(x, maxRow, 220, 40, 40);
        dot(x, meanRow, 230, 200, 40);
    }
    for (int x = 0; x < width; ++x) {
        int y = rowOf(deltaE[size_t(x)]), last = x > 0 ? rowOf(deltaE[size_t(x) - 1]) : y;
        // Each column is filled from the row of the column before to its own, so that a steep jump
        // still gives an unbroken line. The first column has no neighbour and gets a single dot.
        for (int r = std::min(y, last); r <= std::max(y, last); ++r) {
            dot(x, r, 240, 240, 240);
        }
    }
    // Labels on a dark box, legible over any colour of the strips.
    const unsigned char light[3] = {240, 240, 240}, blue[3] = {90, 160, 220};
    // The box reaches two pixels beyond the text to the left, right and top, so x and y must be at
    // least 2 for dot to stay inside the picture.
    auto label = [&](int x, int y, const std::string &text, const unsigned char *colour) {
        for (int py = y - 2; py < y + 9; ++py) {
            for (int px = x - 2; px < x + textWidth(text, 1) + 2; ++px) {
                dot(px, py, 24, 24, 24);
            }
        }
        drawText(rgb.data(), width, height, x, y, text, colour, 1);
    };
    label(4, 4, "source", light);
    label(4, strip + 4, "fit", light);
    label(4, 2 * strip + 4, "ΔE 0-20", light);
    // Ten rows up, the box covers rows 138 to 148 and leaves the dashed line at 150 visible.
    label(width - 4 - textWidth("2.3", 1), noticeableRow - 10, "2.3", blue);
    int bands = 4;
    // A key at exactly 1.0 leaves no room for a band after it, so such bands at the end aren't
    // counted. Keys 0.5, 1, 1 go from 4 to 3 to 2 and stop at the 0.5. At least one band is always
    // reported.
    while (bands > 1 && fit.settings.bands.keys[bands - 2] == 1.0) {
        --bands;
    }
    const std::vector<double> &d = fit.deltaE;
    std::string figures =
        "mean " + figure(fit.error.mean, 2) + "  p95 " + figure(fit.error.p95, 2) + "  max " +
        figure(fit.error.max, 2) + "  ends " + figure(d.empty() ? 0.0 : d.front(), 2) + " " +
        figure(d.empty() ? 0.0 : d.back(), 2) + "  bands " + std::to_string(bands);
    drawText(rgb.data(), width, height, 4, 2 * strip + plot + 4, figures, light, 1);
    return writePng(path, width, height, rgb);
}

// The long description, shown under the command's options.
const char *const about =
    "Fits the colour-band node to a gradient: a GIMP .ggr, a CSS linear-gradient (a file or the "
    "text itself), a colour list (CSV or JSON), or an image row. Prints the settings as --set "
    "takes them and how close they come (CIEDE2000).";

void addFitOptions(CLI::App &cmd, Options &o) {
    cmd.footer([] { return std::string(about) + "\n"; });
    cmd.add_option("SOURCE", o.source, "the gradient: a file, or linear-gradient(...) itself");
    cmd.add_option("--image", o.rowImage, "take the gradient from a row of this image")
        ->type_name("FILE");
    cmd.add_option("--row", o.row, "the image row, 0 (top) to 1 (bottom), as TextureV")
        ->type_name("V");
    addNodeOption(cmd, o, "the node: Morvane, or Morvane#N of the scene");
    addSceneOption(cmd, o, "fit that node of a scene file");
    addOutOption(cmd, o,
                 "write the scene with the fitted node (a new scene without "
                 "--scene); - for standard output");
    addJsonFlag(cmd, o,
                "print the node's settings as show --json does, with deltaE, "
                "samples and seconds");
    cmd.add_option("--picture", o.picture, "a .png of the source, the fit and ΔE along Input")
        ->type_name("FILE");
    // Kept as text, like --row; runFit parses both and words the errors.
    cmd.add_option("--samples", o.samples, "values of Input compared (default 256)")
        ->type_name("N");
    cmd.add_flag("--linear", o.linear, "fit linear colours, for hosts that shade in linear light");
    addCardFlag(cmd, o);
    addForceFlag(cmd, o);
    addModuleOption(cmd, o);
    addMaxPixelsOption(cmd, o);
}

// The options and output paths are checked first, then the source is read and fitted, and only
// then is the module opened. The scene and picture are written once the node has taken every
// setting, so an earlier failure writes neither.
int runFit(const Run &r) {
    const Options &o = r.o;
    std::optional<long long> samples = parseInteger(o.samples, 2, 65536);
    if (!samples) {
        printError("--samples needs a count from 2 to 65536, not " + quote(o.samples));
        return misused;
    }
    // Equal means both given or both missing; exactly one of the two passes.
    if (o.source.empty() == o.rowImage.empty()) {
        printError("fit needs one SOURCE, or --image FILE --row V");
        return misused;
    }
    // Holds a value even without an image, because loadSource is handed *row in either case.
    std::optional<double> row = 0.0;
    if (!o.rowImage.empty()) {
        row = parseNumber(o.row);
        if (o.row.empty() || !row) {
            printError("--image needs --row V, a number from 0 (top) to 1 (bottom)");
            return misused;
        }
    }
    // Standard output has no extension to judge by, so it skips this test. The type is read only
    // when pictureTypeOf has succeeded and set it.
    if (!o.picture.empty() && o.picture != common::standardOutputPath) {
        PictureType type;
        if (!pictureTypeOf(o.picture, type) || type != PictureType::Png) {
            printError("--picture writes a .png, not " + quote(o.picture));
            return misused;
        }
    }
    if ((!o.out.empty() && !outputAllowed(o, o.out, sceneOutput)) ||
        (!o.picture.empty() && !outputAllowed(o, o.picture, pictureOutput({"png"})))) {
        return misused;
    }
    gradient::Gradient g;
    Clock::time_point step = Clock::now();
    if (common::Failure failure = loadSource(o, *row, g)) {
        return failWith(*failure);
    }
    printTiming("reading the gradient", step);
    for (const std::string &w : g.warnings) {
        printWarning(verbosity, w);
    }
    // Kept apart from step because the fit's own duration is also part of the report; reading the
    // source and setting up the node are not in it.
    Clock::time_point start = Clock::now();
    gradient::FitResult fit = gradient::fitGradient(g, int(*samples), o.linear);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    printTiming("fitting", start);
    for (const std::string &w : fit.warnings) {
        printWarning(verbosity, w);
    }

    // The settings go into the node through its own panel, as --set puts them.
    step = Clock::now();
    Session session(o.build, o.host);
    if (common::Failure failure = session.openModule(r.modulePath)) {
        return failWith(*failure);
    }
    SessionRequest request{o.scene, o.node.empty() ? "Morvane" : o.node, {}, {}, {}, {}};
    common::Failure setUp = session.setUp(request);
    printWarnings(session);
    if (setUp) {
        printError(*setUp);
        return session.usageFault() ? misused : failed;
    }
    // The pairs below are settings of the colour-band node, so a picked node of another kind has
    // to be turned away before the first set.
    if (common::Failure failure = colorBandPicked(session)) {
        return failWith(*failure);
    }
    // The same pairs are set on the node and printed at the end, so the text shows just what the
    // node was given.
    std::vector<std::pair<std::string, std::string>> pairs = settingPairs(fit.settings);
    for (const auto &[name, value] : pairs) {
        if (common::Failure failure = session.set(name, value)) {
            return failWith(*failure);
        }
    }
    printTiming("setting up the node", step);
    step = Clock::now();
    // A default Failure means success, so leaving out --out skips the save without a branch of its
    // own. The picture below does the same.
    if (common::Failure failure =
            o.out.empty() ? common::Failure() : session.save(o.out, hostsim::SceneForm::Text)) {
        return failWith(*failure);
    }
    if (common::Failure failure =
            o.picture.empty() ? common::Failure() : writeFitPicture(o.picture, g, fit, o.linear)) {
        return failWith(*failure);
    }
    if (!o.out.empty() || !o.picture.empty()) {
        printTiming("writing the scene and picture", step);
    }
    // The scene or picture has taken standard output, and a summary after it would become part of
    // that data.
    if (o.out == common::standardOutputPath || o.picture == common::standardOutputPath) {
        return 0;
    }
    if (o.json) {
        // Parsed and extended rather than built anew, so that the node's part stays the same as
        // showText gives it. ordered_json keeps the order of the keys and puts the new ones after
        // them.
        nlohmann::ordered_json doc = nlohmann::ordered_json::parse(showText(session, false, true));
        doc["deltaE"] = {{"mean", fit.error.mean}, {"max", fit.error.max}, {"p95", fit.error.p95}};
        doc["samples"] = *samples;
        doc["seconds"] = seconds;
        doc["linear"] = o.linear;
        emit(doc.dump(2) + "\n");
        return 0;
    }
    std::string text;
    if (o.card) {
        PanelCard card = panelCard(session.picked(), session.build(), o.linear);
        std::vector<RgbColor> source;
        for (int i = 0; i < *samples; ++i) {
            // Sampled at sampleT with the same count that the fit was given, so that the card's
            // figures and the fit's rest on equally many samples.
            source.push_back(gradient::gradientColor(g, gradient::sampleT(i, int(*samples))));
        }
        // The error left when the card's settings are used in place of the exact ones.
        // card.fromExact compares the card with the fit, this one compares it with the source.
        gradient::ErrorSummary typed =
            gradient::summarize(gradient::nodeDeltaE(card.settings, source, o.linear));
        text += cardTitle(session.picked()) + card.text +
                "# card deltaE from the exact fit: mean " +
                formatNumber(std::round(card.fromExact.mean * 1e4) / 1e4) + ", max " +
                formatNumber(std::round(card.fromExact.max * 1e4) / 1e4) +
                "; from the source: mean " + formatNumber(std::round(typed.mean * 1e4) / 1e4) +
                ", max " + formatNumber(std::round(typed.max * 1e4) / 1e4) + ", p95 " +
                formatNumber(std::round(typed.p95 * 1e4) / 1e4) + "\n";
    }
    for (const auto &[name, value] : pairs) {
        // The conditional spans the whole concatenation, so with --card nothing is added here: the
        // card already stands for the settings.
        text += o.card ? "" : name + "=" + value + "\n";
    }
    // Rounded to four decimals for reading: 0.123456 becomes 1234.56, then 1235, then 0.1235. The
    // JSON above keeps the unrounded values.
    text += "# deltaE mean " + formatNumber(std::round(fit.error.mean * 1e4) / 1e4) + ", max " +
            formatNumber(std::round(fit.error.max * 1e4) / 1e4) + ", p95 " +
            formatNumber(std::round(fit.error.p95 * 1e4) / 1e4) + " over " +
            std::to_string(*samples) + " samples, " +
            formatNumber(std::round(seconds * 1e3) / 1e3) + " s\n";
    emit(text);
    return 0;
}

} // namespace

const Command fitCommand{"fit",
                         "the colour-band node fitted to a gradient: .ggr, CSS, colour list or "
                         "image row",
                         addFitOptions, runFit};

} // namespace tool::cli
