// morvane-host fit SOURCE: the colour-band node fitted to a gradient.
#include "gradientcommands.h"

#include "picture.h"
#include "report.h"
#include "values.h"

#include "hostsim/fileread.h"
#include "hostsim/filewrite.h"
#include "tools/common/progress.h"
#include "tools/gradient/colour.h"
#include "tools/gradient/parse.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>

namespace tool {

namespace {

using namespace gradientcli;

// Source files are texts of a few kilobytes; anything far larger is no
// gradient.
const size_t maxSourceBytes = size_t(64) << 20;

// samples and maxPixels stay texts until runFit parses them, so that it can check the range and
// give its own message.
struct FitOptions {
    std::string module, source, image, row, node = "Morvane", scene, out, picture;
    std::string samples = "256", maxPixels = std::to_string(hostsim::defaultMaxPixels);
    bool json = false, linear = false;
};

// Reads a whole file and refuses one above the caller's limit: 67108864 bytes for a gradient text,
// hostsim::maxInputFileBytes for an image. A file of exactly the limit passes. An empty Failure
// means success.
hostsim::Failure readSourceFile(const std::string &path, size_t limit,
                                std::vector<unsigned char> &bytes) {
    if (std::optional<std::string> reason = hostsim::readRegularFile(path, bytes)) {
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
hostsim::Failure imageRow(const FitOptions &o, double v, uint64_t maxPixels,
                          gradient::Gradient &g) {
    std::vector<unsigned char> bytes;
    if (hostsim::Failure failure = readSourceFile(o.image, hostsim::maxInputFileBytes, bytes)) {
        return failure;
    }
    int width = 0, height = 0, channels = 0;
    // stb_image takes lengths as int. A larger file is given as INT_MAX, since a plain cast could
    // turn negative.
    int size = bytes.size() > size_t(INT_MAX) ? INT_MAX : int(bytes.size());
    // This reads the header alone, so the size can be held against --max-pixels before memory is
    // spent on decoding.
    if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels)) {
        return quote(o.image) + ": not an image that can be read";
    }
    // The product is taken in 64 bits: 65536 x 65536 is 4294967296, which no longer fits in 32.
    if (uint64_t(width) * uint64_t(height) > maxPixels) {
        return quote(o.image) + ": " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels, more than --max-pixels allows";
    }
    // The final 3 asks for red, green and blue whatever the file holds; channels still reports the
    // file's own count. An 8-bit value comes back times 257, so one division by 65535 serves both
    // depths: 128 becomes 32896, and 32896 / 65535 equals 128 / 255.
    stbi_us *pixels = stbi_load_16_from_memory(bytes.data(), size, &width, &height, &channels, 3);
    if (pixels == nullptr) {
        return quote(o.image) + ": " + stbi_failure_reason();
    }
    std::vector<double> rgb(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = pixels[i] / 65535.0;
    }
    // The values have been copied into rgb by now, so stb's buffer can go before the row is taken.
    stbi_image_free(pixels);
    return gradient::gradientOfImageRow(width, height, rgb, v, g);
}

// SOURCE: a file, or a CSS gradient given as the text itself.
hostsim::Failure loadSource(const FitOptions &o, double row, uint64_t maxPixels,
                            gradient::Gradient &g) {
    if (!o.image.empty()) {
        return imageRow(o, row, maxPixels, g);
    }
    std::error_code ignored;
    // The source counts as text if it has a bracket and no file bears that name, so a file called
    // fade(1).ggr is still read as a file. An error from exists() counts as no such file.
    bool isText = o.source.find('(') != std::string::npos &&
                  !std::filesystem::exists(std::filesystem::u8path(o.source), ignored);
    std::string text = o.source;
    if (!isText) {
        std::vector<unsigned char> bytes;
        if (hostsim::Failure failure = readSourceFile(o.source, maxSourceBytes, bytes)) {
            return failure;
        }
        text.assign(bytes.begin(), bytes.end());
    }
    if (hostsim::Failure failure = gradient::parseGradientText(text, isText ? "" : o.source, g)) {
        // A file's name goes in front of the reason; for text typed on the command line there is
        // no file to name.
        return (isText ? "" : quote(o.source) + ": ") + *failure;
    }
    return {};
}

// Paints the rows from top to top + rows - 1 with the same line of colours. colors must hold at
// least width entries, and rgb is packed, three bytes a pixel with no padding between rows.
void fillRows(std::vector<unsigned char> &rgb, int width, int top, int rows,
              const std::vector<RgbColor> &colors) {
    for (int y = top; y < top + rows; ++y) {
        for (int x = 0; x < width; ++x) {
            const RgbColor &c = colors[size_t(x)];
            unsigned char *p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            // Colours may fall outside 0 to 1, and without the clamp the cast to a byte would
            // wrap: 1.1 gives 281, which would be stored as 25.
            p[0] = static_cast<unsigned char>(std::lround(std::clamp(c.r, 0.0, 1.0) * 255.0));
            p[1] = static_cast<unsigned char>(std::lround(std::clamp(c.g, 0.0, 1.0) * 255.0));
            p[2] = static_cast<unsigned char>(std::lround(std::clamp(c.b, 0.0, 1.0) * 255.0));
        }
    }
}

// Three bands: the source, the fit, and ΔE along t on a dark ground, with
// the mean as a yellow line and the max as a red one.
hostsim::Failure writeFitPicture(const std::string &path, const gradient::Gradient &g,
                                 const gradient::FitResult &fit, bool linear) {
    // The height comes to 160 rows: 0 to 39 for the source, 40 to 79 for the fit, 80 to 159 for
    // the plot.
    const int width = 512, strip = 40, plot = 80, height = 2 * strip + plot;
    std::vector<RgbColor> source, fitted;
    std::vector<double> deltaE;
    for (int x = 0; x < width; ++x) {
        double t = gradient::sampleT(x, width);
        RgbColor s = gradient::gradientColor(g, t), n = gradient::nodeColor(fit.settings, t);
        source.push_back(s);
        // With linear set, the node's colours are linear light and are encoded first, so that the
        // picture and the ΔE compare both sides in sRGB.
        fitted.push_back(linear ? gradient::encodeSrgb(n) : n);
        deltaE.push_back(
            gradient::deltaE2000(gradient::labOfSrgb(s), gradient::labOfSrgb(fitted.back())));
    }
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3, 40);
    fillRows(rgb, width, 0, strip, source);
    fillRows(rgb, width, strip, strip, fitted);
    // The scale leaves a tenth of headroom above the largest error. The floor of 1 avoids a
    // division by zero on a perfect fit and keeps tiny errors from filling the plot.
    double top = std::max(1.0, fit.error.max * 1.1);
    // Maps an error to a row, with 0 at the bottom. For a maximum of 2, top is 2.2, and 2 / 2.2 *
    // 79 rounds to 72, so the row is 159 - 72 = 87. The min keeps larger errors from climbing out
    // of the plot into the strips above.
    auto rowOf = [&](double d) {
        return height - 1 - int(std::lround(std::min(d, top) / top * (plot - 1)));
    };
    auto dot = [&](int x, int y, unsigned char r, unsigned char gr, unsigned char b) {
        unsigned char *p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        p[0] = r;
        p[1] = gr;
        p[2] = b;
    };
    // The two lines are drawn before the curve, so the curve lies over them. The mean is drawn
    // after the max and shows where both fall on one row.
    int meanRow = rowOf(fit.error.mean), maxRow = rowOf(fit.error.max);
    for (int x = 0; x < width; ++x) {
        dot(x, maxRow, 220, 40, 40);
        dot(x, meanRow, 230, 200, 40);
    }
    for (int x = 0; x < width; ++x) {
        // Each column is filled from its own row to that of the column before, so that steep
        // changes stay a joined curve. The first column has no neighbour and gets a single dot.
        int y = rowOf(deltaE[size_t(x)]), last = x > 0 ? rowOf(deltaE[size_t(x) - 1]) : y;
        for (int r = std::min(y, last); r <= std::max(y, last); ++r) {
            dot(x, r, 240, 240, 240);
        }
    }
    return writePng(path, width, height, rgb);
}

// Checks the options first, then reads and fits the gradient, puts the result into a node, and
// writes the files and the report. Mistakes on the command line thus show before the fit has taken
// any time.
int runFit(const FitOptions &o, const Verbosity &verbosity) {
    std::optional<long long> samples = parseInteger(o.samples, 2, 65536);
    if (!samples) {
        return fail("--samples needs a count from 2 to 65536, not " + quote(o.samples), misused);
    }
    std::optional<long long> maxPixels = parseInteger(o.maxPixels, 1, LLONG_MAX);
    if (!maxPixels) {
        return fail("--max-pixels needs a pixel count of 1 or more", misused);
    }
    // The two tests are equal when both sources are missing and when both are given, so this one
    // comparison refuses either case.
    if (o.source.empty() == o.image.empty()) {
        return fail("fit needs one SOURCE, or --image FILE --row V", misused);
    }
    // The row starts at 0 so that *row below is valid when there is no image; loadSource passes it
    // on for images alone.
    std::optional<double> row = 0.0;
    if (!o.image.empty()) {
        row = parseNumber(o.row);
        if (o.row.empty() || !row) {
            return fail("--image needs --row V, a number from 0 (top) to 1 (bottom)", misused);
        }
    }
    // Standard output has no extension to judge, so it skips this test.
    if (!o.picture.empty() && o.picture != hostsim::standardOutputPath) {
        PictureType type;
        if (!pictureTypeOf(o.picture, type) || type != PictureType::Png) {
            return fail("--picture writes a .png, not " + quote(o.picture), misused);
        }
    }
    gradient::Gradient g;
    auto step = std::chrono::steady_clock::now();
    // The cast cannot change the limit, since parseInteger accepted nothing below 1.
    if (hostsim::Failure failure = loadSource(o, *row, uint64_t(*maxPixels), g)) {
        return fail(*failure);
    }
    printStepTime(verbosity, "reading the gradient", step);
    for (const std::string &w : g.warnings) {
        printWarning(verbosity, w);
    }
    // This clock is kept apart from step because the time is also reported as seconds, and should
    // cover the fit alone.
    auto start = std::chrono::steady_clock::now();
    // The cast to int loses nothing, as samples is at most 65536.
    gradient::FitResult fit = gradient::fitGradient(g, int(*samples), o.linear);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printStepTime(verbosity, "fitting", start);
    for (const std::string &w : fit.warnings) {
        printWarning(verbosity, w);
    }

    // The settings go into the node through its own panel, as --set puts them.
    step = std::chrono::steady_clock::now();
    Session session(3000);
    if (hostsim::Failure failure = session.openModule(o.module)) {
        return fail(*failure);
    }
    SessionRequest request{o.scene, o.node, {}, {}, {}, {}};
    hostsim::Failure setUp = session.setUp(request);
    // The warnings come out before the failure is reported, as they may tell what led to it.
    for (const std::string &w : session.warnings()) {
        printWarning(verbosity, w);
    }
    if (setUp) {
        return fail(*setUp);
    }
    // The fitted settings belong to the colour-band node, so the picked node is checked before any
    // of them is set.
    if (hostsim::Failure failure = colorBandPicked(session)) {
        return fail(*failure);
    }
    std::vector<std::pair<std::string, std::string>> pairs = settingPairs(fit.settings);
    // The first value that the node refuses ends the run, so no scene or picture is written from a
    // half-set node.
    for (const auto &[name, value] : pairs) {
        if (hostsim::Failure failure = session.set(name, value)) {
            return fail(*failure);
        }
    }
    printStepTime(verbosity, "setting up the node", step);
    step = std::chrono::steady_clock::now();
    // No path means nothing to write, which counts as success through the empty Failure.
    if (hostsim::Failure failure =
            o.out.empty() ? hostsim::Failure() : session.save(o.out, hostsim::SceneForm::Text)) {
        return fail(*failure);
    }
    if (hostsim::Failure failure =
            o.picture.empty() ? hostsim::Failure() : writeFitPicture(o.picture, g, fit, o.linear)) {
        return fail(*failure);
    }
    if (!o.out.empty() || !o.picture.empty()) {
        printStepTime(verbosity, "writing the scene and picture", step);
    }
    // Standard output already carries the scene or the picture here, and a report added to it
    // would spoil that data.
    if (o.out == hostsim::standardOutputPath || o.picture == hostsim::standardOutputPath) {
        return 0;
    }
    if (o.json) {
        // The report is show's own JSON with a few keys added at its end. ordered_json keeps the
        // keys in that order, where the plain json type would sort them.
        nlohmann::ordered_json doc = nlohmann::ordered_json::parse(showText(session, false, true));
        doc["deltaE"] = {{"mean", fit.error.mean}, {"max", fit.error.max}, {"p95", fit.error.p95}};
        doc["samples"] = *samples;
        doc["seconds"] = seconds;
        doc["linear"] = o.linear;
        std::fputs((doc.dump(2) + "\n").c_str(), stdout);
        return 0;
    }
    std::string text;
    for (const auto &[name, value] : pairs) {
        text += name + "=" + value + "\n";
    }
    // Multiplying, rounding and dividing keeps four decimals of the errors: 0.123456 becomes
    // 1234.56, then 1235, then 0.1235. The time keeps three. The # sets this line apart from the
    // NAME=VALUE lines.
    text += "# deltaE mean " + formatNumber(std::round(fit.error.mean * 1e4) / 1e4) + ", max " +
            formatNumber(std::round(fit.error.max * 1e4) / 1e4) + ", p95 " +
            formatNumber(std::round(fit.error.p95 * 1e4) / 1e4) + " over " +
            std::to_string(*samples) + " samples, " +
            formatNumber(std::round(seconds * 1e3) / 1e3) + " s\n";
    std::fputs(text.c_str(), stdout);
    return 0;
}

} // namespace

// Declares the options over their defaults, parses them and runs the fit.
int fitCommand(int argc, char **argv, const std::string &defaultModule, Verbosity &verbosity) {
    FitOptions o;
    o.module = defaultModule;
    CLI::App app{"Fits the colour-band node to a gradient: a GIMP .ggr, a CSS linear-gradient "
                 "(a file or the text itself), a colour list (CSV or JSON), or an image row. "
                 "Prints the settings as --set takes them and how close they come (CIEDE2000).",
                 "morvane-host fit"};
    // SOURCE is not marked as required because --image can take its place; runFit checks that
    // exactly one of them is there.
    app.add_option("SOURCE", o.source, "the gradient: a file, or linear-gradient(...) itself");
    app.add_option("--image", o.image, "take the gradient from a row of this image")
        ->type_name("FILE");
    app.add_option("--row", o.row, "the image row, 0 (top) to 1 (bottom), as TextureV")
        ->type_name("V");
    app.add_option("--node", o.node, "the node: Morvane, or Morvane#N of the scene")
        ->type_name("NAME");
    app.add_option("--scene", o.scene, "fit that node of a scene file")->type_name("FILE");
    app.add_option("--out", o.out,
                   "write the scene with the fitted node (a new scene without "
                   "--scene); - for standard output")
        ->type_name("FILE");
    app.add_flag("--json", o.json,
                 "print the node's settings as show --json does, with deltaE, "
                 "samples and seconds");
    app.add_option("--picture", o.picture, "a .png of the source, the fit and ΔE along Input")
        ->type_name("FILE");
    app.add_option("--samples", o.samples, "values of Input compared (default 256)")
        ->type_name("N");
    app.add_flag("--linear", o.linear, "fit linear colours, for hosts that shade in linear light");
    addModuleOption(app, o.module);
    app.add_option("--max-pixels", o.maxPixels, "refuse larger images (default 256000000)")
        ->type_name("N");
    if (std::optional<int> status = parseCommandLine(app, argc, argv, verbosity)) {
        return *status;
    }
    // This has to wait for the parsing, which settles whether the run is quiet, and come before
    // runFit, where the long work is done.
    toolcommon::Progress::setEnabled(!verbosity.quiet);
    return checkedStatus(runFit(o, verbosity));
}

} // namespace tool
