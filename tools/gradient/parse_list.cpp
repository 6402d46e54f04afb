// Colour lists: a JSON array or CSV lines of colours.
#include "tools/gradient/parse.h"
#include "tools/gradient/parsetext.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace gradient {

using namespace parsing;

// Reads colours from a JSON array when the trimmed text starts with '[', otherwise from lines of
// separated fields. Both branches append red, green and blue to raw and note in anyAbove1 whether
// the values are on a 0..255 scale. That is settled only once the whole input is read, so scaling
// comes after both branches and applies to the whole list. Alpha is checked only to warn that it
// is dropped. out is assigned after the last check, so a failure leaves it unchanged.
common::Failure parseColorList(const std::string &input, Gradient &out) {
    std::string text = trim(input);
    std::vector<RgbColor> colors;
    std::vector<double> positions;
    bool alphaDropped = false;
    // Channels as read, scaled once all are known.
    std::vector<double> raw;
    auto addHex = [&](const std::string &hex, const std::string &where) -> common::Failure {
        RgbColor c;
        double a;
        if (!hexColor(hex, c, a)) {
            return where + "malformed hex colour " + shown(hex);
        }
        alphaDropped = alphaDropped || a < 1.0;
        // Put on the 0..255 scale that the final step divides away again; callers must therefore
        // set anyAbove1 afterwards.
        raw.insert(raw.end(), {c.r * 255.0, c.g * 255.0, c.b * 255.0});
        return {};
    };
    bool anyAbove1 = false;
    if (!text.empty() && text[0] == '[') {
        // With exceptions off, malformed text yields a discarded value rather than a throw.
        nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
        if (doc.is_discarded() || !doc.is_array()) {
            return "malformed JSON colour list";
        }
        if (doc.size() > maxColors) {
            return "more than " + std::to_string(maxColors) + " colours";
        }
        for (size_t i = 0; i < doc.size(); ++i) {
            std::string where = "colour " + std::to_string(i + 1) + ": ";
            const nlohmann::json &item = doc[i];
            if (item.is_string()) {
                if (common::Failure failure = addHex(item.get<std::string>(), where)) {
                    return failure;
                }
                // Needed even for #000000, whose channels alone would not show the 0..255 scale.
                anyAbove1 = true;
                continue;
            }
            if (!item.is_array() || (item.size() != 3 && item.size() != 4)) {
                return where + "needs [r, g, b], [r, g, b, a] or a hex text";
            }
            for (size_t c = 0; c < item.size(); ++c) {
                // The type is tested first because reading a string as a double throws.
                if (!item[c].is_number() || !std::isfinite(item[c].get<double>()) ||
                    item[c].get<double>() < 0.0) {
                    return where + "channels are numbers of 0 or more";
                }
                double v = item[c].get<double>();
                // Alpha stays out of raw, which must hold whole triples, and has no say in the
                // scale.
                if (c == 3) {
                    alphaDropped = alphaDropped || v < 1.0;
                } else {
                    raw.push_back(v);
                    anyAbove1 = anyAbove1 || v > 1.0;
                }
            }
        }
    } else {
        std::vector<std::string> rows = lines(text);
        int tColumn = -1, rColumn = 0;
        for (size_t n = 0; n < rows.size(); ++n) {
            std::string line = trim(rows[n]);
            std::string where = "line " + std::to_string(n + 1) + ": ";
            // The space after # tells a comment from a hex colour such as #ff8000.
            if (line.empty() || line.compare(0, 2, "# ") == 0 || line.compare(0, 2, "//") == 0) {
                continue;
            }
            std::vector<std::string> fields = words(line, " \t,;");
            if (fields.empty()) {
                continue; // only separators
            }
            double probe;
            // Only before the first colour can a line of names be a header; later on, text in a
            // channel is an error.
            if (raw.empty() && positions.empty() && !number(fields[0], probe) &&
                fields[0][0] != '#') {
                // A header naming the columns.
                for (size_t c = 0; c < fields.size(); ++c) {
                    std::string name = lower(fields[c]);
                    if (name == "t" || name == "pos" || name == "position" || name == "x") {
                        tColumn = int(c);
                    } else if (name == "r" || name == "red") {
                        // Green and blue are taken from the two columns after red; their names are
                        // not looked at.
                        rColumn = int(c);
                    }
                }
                continue;
            }
            if (raw.size() / 3 >= maxColors) {
                return "more than " + std::to_string(maxColors) + " colours";
            }
            // A hex line adds no position, so mixing it with positioned rows fails the count check
            // at the end.
            if (fields.size() == 1 && fields[0][0] == '#') {
                if (common::Failure failure = addHex(fields[0], where)) {
                    return failure;
                }
                anyAbove1 = true;
                continue;
            }
            size_t first = size_t(rColumn);
            if (tColumn >= 0) {
                double t;
                if (size_t(tColumn) >= fields.size() || !number(fields[size_t(tColumn)], t)) {
                    return where + "no position in column " + std::to_string(tColumn + 1);
                }
                if (!positions.empty() && t < positions.back()) {
                    return where + "positions must not decrease";
                }
                positions.push_back(t);
                // Without a named red column rColumn is still 0; if the position is there too, the
                // channels start one further on: a header of pos,a,b,c puts them at index 1.
                if (rColumn == tColumn || (rColumn == 0 && tColumn == 0)) {
                    first = size_t(tColumn) + 1;
                }
            }
            if (fields.size() < first + 3 || fields.size() > first + 4) {
                return where + "needs r, g, b (and alpha), or a hex colour; not " + shown(line);
            }
            for (size_t c = first; c < fields.size(); ++c) {
                double v;
                if (!number(fields[c], v) || v < 0.0) {
                    return where + "channel " + shown(fields[c]) + " is no number of 0 or more";
                }
                if (c == first + 3) {
                    alphaDropped = alphaDropped || v < 1.0;
                } else {
                    raw.push_back(v);
                    anyAbove1 = anyAbove1 || v > 1.0;
                }
            }
        }
    }
    if (raw.empty()) {
        return "the colour list has no colours";
    }
    // One channel above 1 rescales everything: in a list holding 255, a 1 becomes 1/255; with 1 as
    // the largest value, it stays 1.
    double scale = anyAbove1 ? 1.0 / 255.0 : 1.0;
    for (size_t i = 0; i + 2 < raw.size(); i += 3) {
        colors.push_back(RgbColor{std::min(raw[i] * scale, 1.0), std::min(raw[i + 1] * scale, 1.0),
                                  std::min(raw[i + 2] * scale, 1.0)});
    }
    // No positions at all is allowed; some but not all is not.
    if (!positions.empty() && positions.size() != colors.size()) {
        return "every colour needs a position";
    }
    out = gradientOfColors(colors, positions);
    if (alphaDropped) {
        out.warnings.push_back("alpha is dropped: the node's colours are opaque");
    }
    return {};
}

} // namespace gradient
