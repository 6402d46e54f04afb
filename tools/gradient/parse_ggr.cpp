// GIMP gradients: a .ggr file of segments.
#include "tools/gradient/parse.h"
#include "tools/gradient/parsetext.h"

#include <algorithm>
#include <cmath>

namespace gradient {

using namespace parsing;

namespace {

// A bound that keeps a hostile file from exhausting memory.
const size_t maxSegments = 100000;

} // namespace

// Reads the text line by line into a local gradient: header, optional name line, segment count,
// then one line per segment. From the count on, failures name the one-based line, while row itself
// counts from zero. The result is moved into out only after all segments have passed, so a failure
// leaves out as it was. Lines after the counted segments are not read.
common::Failure parseGgr(const std::string &text, Gradient &out) {
    std::vector<std::string> rows = lines(text);
    if (rows.empty() || trim(rows[0]) != "GIMP Gradient") {
        return "not a GIMP gradient: the first line must be \"GIMP Gradient\", not " +
               shown(rows.empty() ? "" : rows[0]);
    }
    size_t row = 1;
    if (row < rows.size() && rows[row].compare(0, 5, "Name:") == 0) {
        ++row;
    }
    double count = 0.0;
    if (row >= rows.size() || !number(trim(rows[row]), count) || count < 1.0 ||
        count != std::floor(count)) {
        return "line " + std::to_string(row + 1) + ": expected the number of segments, not " +
               shown(row < rows.size() ? rows[row] : "");
    }
    // Checked before the casts to size_t below, since converting a double too large for the type
    // is undefined.
    if (count > double(maxSegments)) {
        return "line " + std::to_string(row + 1) + ": " + trim(rows[row]) +
               " segments, more than the " + std::to_string(maxSegments) + " read";
    }
    ++row;
    Gradient g;
    bool alphaDropped = false;
    for (size_t n = 0; n < size_t(count); ++n, ++row) {
        std::string where = "line " + std::to_string(row + 1) + ": ";
        if (row >= rows.size() || trim(rows[row]).empty()) {
            return where + "the file ends after " + std::to_string(n) + " of " +
                   std::to_string(size_t(count)) + " segments";
        }
        std::vector<std::string> fields = words(rows[row], " \t");
        // Also keeps the writes to v within its 15 elements. The last two of 15 fields must be
        // numbers, but nothing further down uses them.
        if (fields.size() != 13 && fields.size() != 15) {
            return where + "a segment has 13 or 15 fields, not " + std::to_string(fields.size());
        }
        double v[15];
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!number(fields[i], v[i])) {
                return where + "field " + std::to_string(i + 1) +
                       " is no number: " + shown(fields[i]);
            }
        }
        // The middle may sit on either edge, but the width may not be zero: 0.2 0.2 0.5 passes,
        // 0.2 0.2 0.2 does not.
        if (!(v[0] <= v[1] && v[1] <= v[2] && v[0] < v[2])) {
            return where + "the segment's left, middle and right are out of order";
        }
        // GIMP's segments lie in 0..1; wider ones would spread the colours
        // over widths that are not finite.
        if (v[0] < -1e-4 || v[2] > 1.0 + 1e-4) {
            return where + "the segment from " + fields[0] + " to " + fields[2] +
                   " lies outside 0..1";
        }
        if (v[11] != std::floor(v[11]) || v[11] < 0 || v[11] > 5) {
            return where + "unknown blend " + fields[11] + " (0 to 5)";
        }
        if (v[12] != std::floor(v[12]) || v[12] < 0 || v[12] > 2) {
            return where + "unknown colour type " + fields[12] + " (0 to 2)";
        }
        // Rounded edges may differ by up to 1e-4: after a right edge of 0.5, a start at 0.50005
        // passes and 0.501 fails. The values are stored as read, so neighbours need not match
        // exactly.
        if (!g.segments.empty() && std::fabs(g.segments.back().right - v[0]) > 1e-4) {
            return where + "the segment starts at " + fields[0] + ", not where the one before ends";
        }
        alphaDropped = alphaDropped || v[6] < 1.0 || v[10] < 1.0;
        auto channel = [](double c) { return std::clamp(c, 0.0, 1.0); };
        g.segments.push_back(
            Segment{v[0], v[1], v[2], RgbColor{channel(v[3]), channel(v[4]), channel(v[5])},
                    RgbColor{channel(v[7]), channel(v[8]), channel(v[9])}, int(v[11]), int(v[12])});
    }
    // Neighbours share an edge, so three segments have four stops.
    g.stops = int(g.segments.size()) + 1;
    if (alphaDropped) {
        g.warnings.push_back("the gradient's transparency is dropped; the node has none");
    }
    out = std::move(g);
    return {};
}

} // namespace gradient
