/*
 * Turns a pasted text or a dropped file into the node settings that fit it best, and node settings
 * back into a file. On import, the bytes decide between image and text; either way the result is
 * one gradient, which is fitted and answered as JSON with a colour strip of the source and one of
 * the fit. Export samples or converts the settings into the form asked for. Input that cannot be
 * used ends in a thrown Refusal, which carries a status number and a message.
 */
#include "tools/morvane-host/serve/gradientimport.h"

#include "tools/morvane-host/serve/limits.h"
#include "tools/morvane-host/serve/workbench.h"

#include "tools/morvane-host/gradientcommands.h"
#include "tools/morvane-host/picture.h"
#include "tools/morvane-host/values.h"

#include "tools/gradient/colour.h"
#include "tools/gradient/export.h"
#include "tools/gradient/parse.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace tool {

namespace {

using nlohmann::json;

// An image, by what its bytes begin with; any other source is a text.
bool looksLikeImage(const ImportSource &source) {
    // Reads only the image's header, so asking costs no decoding. The length is capped because the
    // library takes it as an int.
    int width = 0, height = 0, channels = 0;
    int size = source.bytes.size() > size_t(INT_MAX) ? INT_MAX : int(source.bytes.size());
    const auto *data = reinterpret_cast<const stbi_uc *>(source.bytes.data());
    return stbi_info_from_memory(data, size, &width, &height, &channels) != 0;
}

// The row of the image, as `fit --image --row` takes it.
gradient::Gradient imageGradient(const ImportSource &source, uint64_t maxPixels, json &size) {
    int width = 0, height = 0, channels = 0;
    int bytes = source.bytes.size() > size_t(INT_MAX) ? INT_MAX : int(source.bytes.size());
    const auto *data = reinterpret_cast<const stbi_uc *>(source.bytes.data());
    stbi_info_from_memory(data, bytes, &width, &height, &channels);
    // Checked on the header's numbers before any pixel is decoded, and in 64 bits: 60000x60000 is
    // 3600000000, which an int cannot hold.
    if (uint64_t(width) * uint64_t(height) > maxPixels) {
        throw Refusal{413, "the image has " + std::to_string(width) + "x" + std::to_string(height) +
                               " pixels, more than the server takes"};
    }
    if (!source.row) {
        throw Refusal{400, "an image needs the row to take, 0 (top) to 1 (bottom)"};
    }
    // Only the row asked for becomes numbers, and an 8-bit image is decoded
    // at 8 bits: a small file of a large flat image costs its pixels once.
    bool wide = stbi_is_16_bit_from_memory(data, bytes) != 0;
    // The final 3 asks for three channels whatever the file has, which the index into the row
    // below relies on; channels still receives the file's own count.
    void *pixels = wide ? static_cast<void *>(
                              stbi_load_16_from_memory(data, bytes, &width, &height, &channels, 3))
                        : static_cast<void *>(
                              stbi_load_from_memory(data, bytes, &width, &height, &channels, 3));
    if (pixels == nullptr) {
        throw Refusal{422, std::string("the image cannot be read: ") + stbi_failure_reason()};
    }
    double v = *source.row;
    // With a height of 100, 0.5 takes row 50, and 1 would take row 100 but for the cap at 99. A
    // value outside 0 to 1, or NaN, reads row 0 just to stay inside the pixels, and is passed on
    // below to be refused.
    size_t row = v >= 0.0 && v <= 1.0 ? size_t(std::min(int(v * height), height - 1)) : 0;
    std::vector<double> rgb(size_t(width) * 3);
    for (size_t i = 0; i < rgb.size(); ++i) {
        size_t at = row * size_t(width) * 3 + i;
        rgb[i] = wide ? static_cast<const stbi_us *>(pixels)[at] / 65535.0
                      : static_cast<const stbi_uc *>(pixels)[at] / 255.0;
    }
    // The row is copied by now, and the check below may throw, so the pixels are freed first.
    stbi_image_free(pixels);
    gradient::Gradient g;
    // The row alone, as an image one row high; a row outside 0..1 is
    // refused by the rule of `fit --row`.
    if (common::Failure failure =
            gradient::gradientOfImageRow(width, 1, rgb, v >= 0.0 && v <= 1.0 ? 0.0 : v, g)) {
        throw Refusal{400, *failure};
    }
    size = {{"width", width}, {"height", height}, {"row", *source.row}};
    return g;
}

// Whether brackets nest deeper than depth outside quoted strings: a JSON
// colour list is refused by this before a parser builds its levels.
bool nestsDeeper(const std::string &text, int depth) {
    int level = 0;
    bool quoted = false, escaped = false;
    for (char ch : text) {
        if (quoted) {
            // Uses escaped as the previous character left it, so the order of these two lines
            // matters. In "a\"b" the backslash keeps the next quote from ending the string, and in
            // a pair of backslashes the second escapes nothing.
            quoted = escaped || ch != '"';
            escaped = !escaped && ch == '\\';
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == '[' || ch == '{') {
            // With a depth of 2, the third open bracket gives true at once, and the rest of the
            // text is not read.
            if (++level > depth) {
                return true;
            }
        } else if ((ch == ']' || ch == '}') && level > 0) {
            --level;
        }
    }
    return false;
}

// Repeats one row of colours stripHeight times. The list must hold exactly stripWidth colours, or
// the buffer would not match the size given to the PNG writer.
std::string stripOf(const std::vector<RgbColor> &colors) {
    std::vector<unsigned char> rgb;
    rgb.reserve(size_t(stripWidth) * stripHeight * 3);
    for (int y = 0; y < stripHeight; ++y) {
        for (const RgbColor &c : colors) {
            for (double v : {c.r, c.g, c.b}) {
                // Clamped before the conversion: 1.2 would otherwise become 306, which wraps to 50
                // in a byte.
                rgb.push_back(
                    static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255)));
            }
        }
    }
    return pngDataUrl(stripWidth, stripHeight, rgb.data());
}

} // namespace

json importGradient(const ImportSource &source, uint64_t maxPixels) {
    gradient::Gradient g;
    json image;
    if (looksLikeImage(source)) {
        g = imageGradient(source, maxPixels, image);
    } else {
        // Also true for empty input, which gets a hint here instead of a parser's message.
        if (source.bytes.find_first_not_of(" \t\r\n") == std::string::npos) {
            throw Refusal{400, "paste a CSS gradient, or drop a .ggr, CSV, JSON or image file"};
        }
        if (nestsDeeper(source.bytes, importDepth)) {
            throw Refusal{400, "the gradient nests deeper than " + std::to_string(importDepth) +
                                   " levels"};
        }
        // A binary file that the image library does not know usually ends here, which is why the
        // message names both kinds.
        if (!validUtf8(source.bytes)) {
            throw Refusal{400, (source.name.empty() ? "the pasted text" : shortEcho(source.name)) +
                                   " is neither an image nor UTF-8 text"};
        }
        if (common::Failure failure = gradient::parseGradientText(source.bytes, source.name, g)) {
            throw Refusal{400,
                          (source.name.empty() ? "" : shortEcho(source.name) + ": ") + *failure};
        }
    }
    gradient::FitResult fit = gradient::fitGradient(g, importSamples, false);
    std::vector<RgbColor> from, to;
    // Both strips are sampled at the same t, so each column compares the source with the fit at
    // one place.
    for (int x = 0; x < stripWidth; ++x) {
        double t = gradient::sampleT(x, stripWidth);
        from.push_back(gradient::gradientColor(g, t));
        to.push_back(gradient::nodeColor(fit.settings, t));
    }
    // Starting from an array keeps an empty list as [] instead of null. Each setting is a pair of
    // name and value, which keeps the order of settingPairs; the keys of a JSON object would be
    // sorted.
    json settings = json::array();
    for (const auto &pair : gradientcli::settingPairs(fit.settings)) {
        settings.push_back({pair.first, pair.second});
    }
    std::vector<std::string> warnings = g.warnings;
    warnings.insert(warnings.end(), fit.warnings.begin(), fit.warnings.end());
    json answer{
        {"source", stripOf(from)},
        {"fitted", stripOf(to)},
        {"deltaE", {{"mean", fit.error.mean}, {"max", fit.error.max}, {"p95", fit.error.p95}}},
        {"samples", importSamples},
        {"settings", settings},
        {"warnings", warnings}};
    // Still null for a text source, whose answer then has no "image" key.
    if (!image.is_null()) {
        answer["image"] = image;
    }
    return answer;
}

// Gives the file's bytes, its media type and a file name. The PNG is handled apart because it is
// made of samples; the other forms are texts and share the table below.
ExportedGradient exportGradient(const gradient::NodeSettings &s, const std::string &form) {
    if (form == "png") {
        std::vector<unsigned char> rgb, file;
        // One sample per pixel: the count here has to equal the width given to encodePicture.
        for (const RgbColor &c : gradient::nodeSamples(s, false, 256)) {
            for (double v : {c.r, c.g, c.b}) {
                rgb.push_back(static_cast<unsigned char>(std::lround(v * 255.0)));
            }
        }
        if (!encodePicture(PictureType::Png, 256, 1, rgb.data(), 1, file)) {
            throw Refusal{500, "the PNG could not be made"};
        }
        return {std::string(file.begin(), file.end()), "image/png", "morvane.png"};
    }
    static const struct {
        const char *form, *type;
    } forms[] = {
        {/*form=*/"ggr", /*type=*/"application/x-gimp-gradient"},
        {/*form=*/"css", /*type=*/"text/css"},
        {/*form=*/"csv", /*type=*/"text/csv"},
    };
    // The table decides which text forms exist, so an unknown or empty form falls through to the
    // refusal at the end.
    for (const auto &f : forms) {
        if (form != f.form) {
            continue;
        }
        // CSS is what remains after the two tests, so a new row in the table needs its own branch
        // here, or it would come out as CSS.
        std::string text = form == "csv" ? gradient::csvTable(s, false)
                           : form == "ggr"
                               ? gradient::ggrText(gradient::nodeKnots(s, false), "Morvane")
                               : gradient::cssText(gradient::nodeKnots(s, false));
        return {text, f.type, "morvane." + form};
    }
    throw Refusal{400, "the export form is ggr, css, png or csv, not \"" + shortEcho(form) + "\""};
}

} // namespace tool
