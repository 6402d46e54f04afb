// CIEDE2000, the gradient parsers and the minimiser.
#include "tools/gradient/colour.h"
#include "tools/gradient/neldermead.h"
#include "tools/gradient/parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace gradient;

// Sharma, Wu and Dalal (2005), "The CIEDE2000 color-difference formula:
// implementation notes, supplementary test data and mathematical
// observations", Table 1.
struct SharmaPair {
    // Printed on a mismatch, so that a failing row can be found in the published table by its pair
    // number.
    int number;
    Lab first, second;
    double deltaE;
};
// Several rows sit next to a discontinuity of the formula. Pairs 10 and 11 differ by 0.0001 in one
// b value, yet the result jumps from 7.1792 to 7.2195, because the hues pass from at most 180
// degrees apart to just over it and the mean hue flips to the other side. Rounding these inputs,
// or computing in single precision, can land on the wrong side of the jump.
const SharmaPair sharmaPairs[] = {
    {1, {50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
    {2, {50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
    {3, {50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
    {4, {50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {5, {50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {6, {50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {7, {50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
    {8, {50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
    {9, {50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
    {10, {50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
    {11, {50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
    {12, {50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
    {13, {50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
    {14, {50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
    {15, {50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
    {16, {50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
    {17, {50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
    {18, {50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
    {19, {50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
    {20, {50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
    {21, {50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
    {22, {50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
    {23, {50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
    {24, {50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
    {25, {60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {26, {63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
    {27, {61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
    {28, {35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
    {29, {22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {30, {36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
    {31, {90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    {32, {90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
    {33, {6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
    {34, {2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
};

// The table gives four decimals, so 5e-5, half a unit of the last digit, is the tightest tolerance
// the published figures support.
TEST(DeltaE2000, PublishedPairs) {
    for (const SharmaPair &p : sharmaPairs) {
        EXPECT_NEAR(deltaE2000(p.first, p.second), p.deltaE, 5e-5) << "pair " << p.number;
        // The difference must not depend on the order of its arguments. The swapped call catches a
        // hue difference or hue mean that handles the wrap at 360 degrees for one sign only.
        EXPECT_NEAR(deltaE2000(p.second, p.first), p.deltaE, 5e-5)
            << "pair " << p.number << " reversed";
    }
}

// White is the reference of the scale: equal full channels must give L 100 with a and b at 0. The
// tolerances leave room for the rounded digits of the sRGB matrix and white point.
TEST(Colour, WhiteAndEncodingRoundTrip) {
    Lab white = labOfSrgb(RgbColor{1.0, 1.0, 1.0});
    EXPECT_NEAR(white.L, 100.0, 1e-3);
    EXPECT_NEAR(white.a, 0.0, 1e-2);
    EXPECT_NEAR(white.b, 0.0, 1e-2);
    // The values cover both branches of the sRGB curve, whose linear part ends at an encoded
    // 0.04045: 0.002 and 0.04 lie on it, 0.2 and above on the power part. Having 0.04 so close to
    // the join shows up a decode and an encode that switch at thresholds that do not match.
    for (double v : {0.0, 0.002, 0.04, 0.2, 0.5, 0.9, 1.0}) {
        EXPECT_NEAR(encodeSrgb(decodeSrgb(v)), v, 1e-12) << v;
    }
}

// sRGB's primaries and greys in CIELAB (D65), as published for sRGB's
// matrix: the cube root of each ratio on its own path, and the linear
// segment below it for a near-black.
TEST(Colour, LabOfPrimariesAndGreys) {
    struct Row {
        const char *name;
        RgbColor srgb;
        Lab lab;
    };
    // The near-black row checks the linear segment: 0.02 decodes to 0.02 / 12.92 = 0.001548, below
    // the 0.008856 where the cube root starts, so L is about 903.3 * 0.001548 = 1.398. The greys
    // must have a and b at 0, which fails if the white point and the matrix do not agree.
    static const Row rows[] = {
        {"red", {1.0, 0.0, 0.0}, {53.2408, 80.0925, 67.2032}},
        {"green", {0.0, 1.0, 0.0}, {87.7347, -86.1827, 83.1793}},
        {"blue", {0.0, 0.0, 1.0}, {32.2970, 79.1875, -107.8602}},
        {"mid grey", {0.5, 0.5, 0.5}, {53.3890, 0.0, 0.0}},
        {"near black", {0.02, 0.02, 0.02}, {1.3983, 0.0, 0.0}},
    };
    for (const Row &row : rows) {
        Lab got = labOfSrgb(row.srgb);
        EXPECT_NEAR(got.L, row.lab.L, 2e-4) << row.name;
        EXPECT_NEAR(got.a, row.lab.a, 2e-4) << row.name;
        EXPECT_NEAR(got.b, row.lab.b, 2e-4) << row.name;
    }
}

// Compares channel by channel with EXPECT, not ASSERT, so one wrong colour reports all of its
// wrong channels and the calling loop goes on to its next row. The name is the only thing in the
// message that identifies the row.
void expectColor(const RgbColor &got, const RgbColor &want, const std::string &name,
                 double tolerance = 1e-4) {
    EXPECT_NEAR(got.r, want.r, tolerance) << name << " (red)";
    EXPECT_NEAR(got.g, want.g, tolerance) << name << " (green)";
    EXPECT_NEAR(got.b, want.b, tolerance) << name << " (blue)";
}

// One segment over 0..1 per row, its colour read at t.
struct GgrRow {
    const char *name;
    // One segment line of a .ggr file, 13 numbers: left, middle and right position, left colour as
    // r g b a, right colour as r g b a, blend, colour type. Two further numbers, the endpoint
    // types, may follow.
    const char *segment;
    double t;
    RgbColor want;
};
// The middle is where the blend reaches one half. With the middle at 0.25, linear at 0.625 gives
// 0.5 + 0.5 * (0.625 - 0.25) / 0.75 = 0.75, and curved at 0.5 gives 0.5 ^ (log 0.5 / log 0.25) =
// 0.5 ^ 0.5 = 0.7071. Sine at a quarter is (1 - cos(pi / 4)) / 2 = 0.1464. The spheres at one half
// are sqrt(1 - 0.25) = 0.8660 and 1 minus that.
const GgrRow ggrRows[] = {
    {"linear, middle 0.25, at the middle", "0 0.25 1 0 0 0 1 1 1 1 1 0 0", 0.25, {0.5, 0.5, 0.5}},
    {"linear, middle 0.25, past it", "0 0.25 1 0 0 0 1 1 1 1 1 0 0", 0.625, {0.75, 0.75, 0.75}},
    {"curved, middle 0.25",
     "0 0.25 1 0 0 0 1 1 1 1 1 1 0",
     0.5,
     {0.70710678, 0.70710678, 0.70710678}},
    {"sine at a quarter",
     "0 0.5 1 0 0 0 1 1 1 1 1 2 0",
     0.25,
     {0.14644661, 0.14644661, 0.14644661}},
    {"sphere increasing", "0 0.5 1 0 0 0 1 1 1 1 1 3 0", 0.5, {0.8660254, 0.8660254, 0.8660254}},
    {"sphere decreasing", "0 0.5 1 0 0 0 1 1 1 1 1 4 0", 0.5, {0.1339746, 0.1339746, 0.1339746}},
    {"step before the middle", "0 0.5 1 1 0 0 1 0 0 1 1 5 0", 0.45, {1.0, 0.0, 0.0}},
    {"step after the middle", "0 0.5 1 1 0 0 1 0 0 1 1 5 0", 0.55, {0.0, 0.0, 1.0}},
    {"HSV counter-clockwise, red to blue through green",
     "0 0.5 1 1 0 0 1 0 0 1 1 0 1",
     0.5,
     {0.0, 1.0, 0.0}},
    {"HSV clockwise, red to blue through magenta",
     "0 0.5 1 1 0 0 1 0 0 1 1 0 2",
     0.5,
     {1.0, 0.0, 1.0}},
    {"endpoint types after the colour type",
     "0 0.5 1 0 0 0 1 1 1 1 1 0 0 0 0",
     0.5,
     {0.5, 0.5, 0.5}},
};

// A default-constructed Failure stands for success in all these tests; a failed parse carries its
// error text. Comparing with ASSERT_EQ prevents a colour being read from a gradient that did not
// parse, at the price of ending the whole test at the first such row.
TEST(Ggr, BlendsAndColourTypes) {
    for (const GgrRow &row : ggrRows) {
        Gradient g;
        // The row supplies the segment only, so the header, name and a count of 1 are put in front
        // of it here. A row holding two segments would disagree with that count.
        std::string text = std::string("GIMP Gradient\nName: test\n1\n") + row.segment + "\n";
        ASSERT_EQ(parseGgr(text, g), common::Failure()) << row.name;
        expectColor(gradientColor(g, row.t), row.want, row.name);
    }
}

// The input uses CRLF line ends, so a carriage return left on the header, the count or the last
// field of a segment would make the parse fail.
TEST(Ggr, SegmentsFollowEachOther) {
    Gradient g;
    ASSERT_EQ(parseGgr("GIMP Gradient\r\nName: two\r\n2\r\n"
                       "0 0.25 0.5 1 0 0 1 0 1 0 1 0 0\r\n"
                       "0.5 0.75 1 0 0 1 0.5 1 1 1 1 0 0\r\n",
                       g),
              common::Failure());
    // 0.25 is the first segment's middle, hence an equal mix of red and green. At 0.5 both
    // segments apply, the first ending in green and the second starting in blue; the later one
    // must win.
    expectColor(gradientColor(g, 0.25), {0.5, 0.5, 0.0}, "first segment");
    expectColor(gradientColor(g, 0.5), {0.0, 0.0, 1.0}, "the later segment at the boundary");
    expectColor(gradientColor(g, 1.0), {1.0, 1.0, 1.0}, "the end");
    ASSERT_EQ(g.warnings.size(), 1u) << "alpha 0.5 is dropped with a warning";
}

struct ErrorRow {
    // The row type is shared by the error tables of every parser here. Only a fragment of the
    // message is compared, so the wording around it can change, but the fragment itself is fixed
    // by the test.
    const char *name;
    const char *text;
    const char *message; // a fragment of the error
};

const ErrorRow ggrErrors[] = {
    {"bad header", "GIMP Palette\nName: x\n1\n0 0.5 1 0 0 0 1 1 1 1 1 0 0\n",
     "the first line must be \"GIMP Gradient\""},
    {"empty file", "", "not a GIMP gradient"},
    {"no count", "GIMP Gradient\nName: x\nmany\n", "line 3: expected the number of segments"},
    {"zero segments", "GIMP Gradient\n0\n", "line 2: expected the number of segments"},
    {"huge count", "GIMP Gradient\n999999999\n", "more than the 100000 read"},
    {"short segment", "GIMP Gradient\n1\n0 0.5 1 0 0 0 1 1 1 1 1\n", "line 3: a segment has 13"},
    {"not a number", "GIMP Gradient\n1\n0 0.5 1 0 0 0 1 1 1 x 1 0 0\n", "field 10 is no number"},
    {"unknown blend", "GIMP Gradient\n1\n0 0.5 1 0 0 0 1 1 1 1 1 9 0\n", "unknown blend 9"},
    {"unknown colour type", "GIMP Gradient\n1\n0 0.5 1 0 0 0 1 1 1 1 1 0 3\n",
     "unknown colour type 3"},
    {"middle outside", "GIMP Gradient\n1\n0 1.5 1 0 0 0 1 1 1 1 1 0 0\n", "out of order"},
    {"gap", "GIMP Gradient\n2\n0 0.2 0.4 0 0 0 1 1 1 1 1 0 0\n0.5 0.7 1 0 0 0 1 1 1 1 1 0 0\n",
     "line 4: the segment starts at 0.5"},
    {"truncated", "GIMP Gradient\n3\n0 0.5 1 0 0 0 1 1 1 1 1 0 0\n", "ends after 1 of 3"},
    {"count too large for any integer", "GIMP Gradient\n7e45\n", "7e45 segments, more than"},
    {"segment wider than 0..1", "GIMP Gradient\n1\n-1e308 0 1e308 0 0 0 1 1 1 1 1 0 0\n",
     "lies outside 0..1"},
};

TEST(Ggr, Errors) {
    for (const ErrorRow &row : ggrErrors) {
        Gradient g;
        common::Failure failure = parseGgr(row.text, g);
        EXPECT_TRUE(failure) << row.name;
        // If the parse wrongly succeeds there is no text to read; value_or then gives an empty
        // string, the search below finds nothing, and the loop still goes on to the remaining
        // rows.
        std::string error = failure.value_or("");
        EXPECT_NE(error.find(row.message), std::string::npos) << row.name << ": " << error;
    }
}

struct CssRow {
    const char *name;
    const char *css;
    double t;
    RgbColor want;
};
const CssRow cssRows[] = {
    {"short hex at the start", "linear-gradient(#f00, #00f)", 0.0, {1, 0, 0}},
    {"halfway in RGB", "linear-gradient(to right, #f00, #00f)", 0.5, {0.5, 0, 0.5}},
    {"long hex with alpha", "linear-gradient(#ff000080, #0000ff)", 0.0, {1, 0, 0}},
    {"rgb() with commas", "linear-gradient(45deg, rgb(255, 0, 0), rgb(0,0,255))", 1.0, {0, 0, 1}},
    {"rgb() with spaces and percentages",
     "linear-gradient(rgb(100% 50% 0%), blue)",
     0.0,
     {1, 0.5, 0}},
    {"rgba()", "linear-gradient(rgba(0, 255, 0, 0.5), blue)", 0.0, {0, 1, 0}},
    {"hsl()", "linear-gradient(hsl(120, 100%, 50%), blue)", 0.0, {0, 1, 0}},
    {"hsl() in turns", "linear-gradient(hsl(0.5turn 100% 25%), blue)", 0.0, {0, 0.5, 0.5}},
    {"named colours in any case",
     "linear-gradient(RebeccaPurple, white)",
     0.0,
     {0x66 / 255.0, 0x33 / 255.0, 0x99 / 255.0}},
    {"one position: flat before it", "linear-gradient(red 40%, blue)", 0.3, {1, 0, 0}},
    {"one position: then blending", "linear-gradient(red 40%, blue)", 0.7, {0.5, 0, 0.5}},
    {"unplaced stops spread evenly", "linear-gradient(red, lime, blue 80%)", 0.4, {0, 1, 0}},
    {"two positions: a band", "linear-gradient(red 0% 50%, blue)", 0.45, {1, 0, 0}},
    {"hard stop", "linear-gradient(red 50%, blue 50%)", 0.51, {0, 0, 1}},
    {"a stop before an earlier one moves up",
     "linear-gradient(red 60%, lime 20%, blue)",
     0.7,
     {0, 0.75, 0.25}},
    {"hint at a quarter", "linear-gradient(black, 25%, white)", 0.25, {0.5, 0.5, 0.5}},
    {"inside a declaration", "background: linear-gradient(black, white);", 1.0, {1, 1, 1}},
    {"a site's block: the standard line, not the prefixed one",
     ".a {\n  background: #f00;\n  background: -webkit-linear-gradient(left, red, blue);\n"
     "  background: linear-gradient(90deg, lime, blue);\n}",
     0.0,
     {0, 1, 0}},
    {"only a prefixed line", "-webkit-linear-gradient(left, red, blue)", 0.0, {1, 0, 0}},
    {"-moz- and -o- lines",
     "-moz-linear-gradient(top, red, blue); -o-linear-gradient(top, lime, blue)",
     0.0,
     {0, 1, 0}},
    {"several background lines: the last",
     "background: linear-gradient(red, blue);\n"
     "background: linear-gradient(lime, blue);",
     0.0,
     {0, 1, 0}},
    {"radial: from the centre",
     "radial-gradient(circle at center, red 0%, blue 100%)",
     0.0,
     {1, 0, 0}},
    {"radial: to the edge", "radial-gradient(ellipse farthest-corner, red, blue)", 1.0, {0, 0, 1}},
    {"radial without a shape", "radial-gradient(red, blue)", 0.5, {0.5, 0, 0.5}},
    {"conic: stops at angles",
     "conic-gradient(from 90deg, red, lime 0.25turn, blue)",
     0.25,
     {0, 1, 0}},
    {"conic: degrees", "conic-gradient(red 0deg, blue 180deg)", 0.75, {0, 0, 1}},
    {"#rgba", "linear-gradient(#f008, #00f)", 0.0, {1, 0, 0}},
    {"transparent at the end shows its neighbour",
     "linear-gradient(red, transparent)",
     0.75,
     {1, 0, 0}},
    {"transparent between: before it", "linear-gradient(red, transparent, blue)", 0.45, {1, 0, 0}},
    {"transparent between: after it", "linear-gradient(red, transparent, blue)", 0.55, {0, 0, 1}},
    // OKLab's lightness is the cube root of linear light: halfway from
    // white to black is 0.5, linear 0.125, encoded 0.3886.
    {"in oklab", "linear-gradient(in oklab, white, black)", 0.5, {0.3886, 0.3886, 0.3886}},
    {"in oklab after a direction",
     "linear-gradient(to right in oklab, white, black)",
     0.5,
     {0.3886, 0.3886, 0.3886}},
    {"in srgb-linear",
     "linear-gradient(90deg in srgb-linear, white, black)",
     0.5,
     {0.7354, 0.7354, 0.7354}},
    {"in oklch: greys keep their lightness path",
     "linear-gradient(in oklch, white, black)",
     0.5,
     {0.3886, 0.3886, 0.3886}},
};

TEST(Css, Stops) {
    for (const CssRow &row : cssRows) {
        Gradient g;
        ASSERT_EQ(parseCss(row.css, g), common::Failure()) << row.name;
        // The tolerance is wider than the default because the interpolation rows give their
        // expected values rounded to four decimals, such as 0.3886.
        expectColor(gradientColor(g, row.t), row.want, row.name, 1e-3);
    }
}

// The hue of OKLCH goes the shorter way unless told otherwise: red to
// blue through magenta, or the longer way through green.
TEST(Css, OklchHueWays) {
    struct Row {
        const char *name, *css;
        // Whether green must be the largest channel halfway. This tells the two ways round the hue
        // circle apart without fixing an exact colour.
        bool greenest;
    };
    static const Row rows[] = {
        {"shorter", "linear-gradient(in oklch, red, blue)", false},
        {"longer", "linear-gradient(in oklch longer hue, red, blue)", true},
    };
    for (const Row &row : rows) {
        Gradient g;
        ASSERT_EQ(parseCss(row.css, g), common::Failure()) << row.name;
        // Red has an OKLCH hue of about 29 degrees and blue about 264. The direct span of 235 is
        // the longer way, with its middle near 147, a green; the shorter way crosses 0 and has its
        // middle near 327, a magenta.
        RgbColor mid = gradientColor(g, 0.5);
        EXPECT_EQ(mid.g > mid.r && mid.g > mid.b, row.greenest) << row.name;
    }
}

// A radial or conic gradient is reduced to a colour along one axis, so its shape is lost. The
// parse still succeeds, and exactly one warning must tell the user how 0..1 was mapped.
TEST(Css, RadialAndConicSayHowTheyAreRead) {
    struct Row {
        const char *name, *css, *warning;
    };
    static const Row rows[] = {
        {"radial", "radial-gradient(circle, red, blue)", "from the centre to the edge"},
        {"conic", "conic-gradient(red, blue)", "around"},
    };
    for (const Row &row : rows) {
        Gradient g;
        ASSERT_EQ(parseCss(row.css, g), common::Failure()) << row.name;
        // This has to be an ASSERT: the next line indexes the first warning, which is undefined on
        // an empty vector.
        ASSERT_EQ(g.warnings.size(), 1u) << row.name;
        EXPECT_NE(g.warnings[0].find(row.warning), std::string::npos) << row.name;
    }
}

// Partial alpha is not an error: the parse succeeds and the loss is reported once, in a warning
// that mentions alpha.
TEST(Css, AlphaIsDroppedWithAWarning) {
    Gradient g;
    ASSERT_EQ(parseCss("linear-gradient(rgba(0,0,0,0.5), white)", g), common::Failure());
    ASSERT_EQ(g.warnings.size(), 1u);
    EXPECT_NE(g.warnings[0].find("alpha"), std::string::npos);
}

// Anything that cannot be placed on 0..1 without knowing a size, such as 10px, is refused rather
// than guessed. The messages quote the offending name where there is one, so the fragments include
// it. A hint needs a colour stop on both sides, so one after the last stop is an error.
const ErrorRow cssErrors[] = {
    {"unknown colour name", "linear-gradient(red, bluish)", "unknown colour name \"bluish\""},
    {"zero stops", "linear-gradient(to right)", "has no colour stops"},
    {"empty", "linear-gradient()", "an empty colour stop"},
    {"no gradient", "background: red;", "no linear-gradient"},
    {"the old webkit form", "-webkit-gradient(linear, left top, right top, from(red), to(blue))",
     "the old -webkit-gradient(...) form is not read"},
    {"only prefixed repeating", "-moz-repeating-linear-gradient(red, blue)", "repeating gradients"},
    {"an unknown space", "linear-gradient(in display-p3, red, blue)",
     "interpolation in \"display-p3\" is not read"},
    {"conic length", "conic-gradient(red 10px, blue)", "is no percentage or angle"},
    {"repeating", "repeating-linear-gradient(red, blue)", "repeating gradients"},
    {"unclosed", "linear-gradient(red, blue", "closing parenthesis"},
    {"length position", "linear-gradient(red 10px, blue)", "is no percentage"},
    {"hint at the end", "linear-gradient(red, blue, 50%)", "not between two colour stops"},
    {"bad hex", "linear-gradient(#12, blue)", "malformed hex colour"},
    {"bad function", "linear-gradient(lab(50 0 0), blue)", "unknown colour function"},
    {"three positions", "linear-gradient(red 1% 2% 3%, blue)", "more than two positions"},
};

// Follows the same pattern as the .ggr errors: the failure must be present and its text must
// contain the row's fragment, each reported under the row's name.
TEST(Css, Errors) {
    for (const ErrorRow &row : cssErrors) {
        Gradient g;
        common::Failure failure = parseCss(row.text, g);
        EXPECT_TRUE(failure) << row.name;
        std::string error = failure.value_or("");
        EXPECT_NE(error.find(row.message), std::string::npos) << row.name << ": " << error;
    }
}

// Used for colour lists and for SVG sources alike; the text is a complete input and the colour is
// read at t.
struct ListRow {
    const char *name;
    const char *text;
    double t;
    RgbColor want;
};
// Without positions the colours are spread evenly: three of them sit at 0, 0.5 and 1, so 0.25 is
// halfway from the first to the second. A fourth column is alpha and does not change the colour,
// unless a header names the first column t, which makes it the position. Two colours at the same
// position form a step, the first holding below it and the last above. Outside the given positions
// the end colours are held.
const ListRow listRows[] = {
    {"CSV 0..1", "0,0,0\n1,1,1\n", 0.5, {0.5, 0.5, 0.5}},
    {"CSV 0..255, spaces", "255 0 0\n0 0 255\n", 0.5, {0.5, 0, 0.5}},
    {"CSV with alpha", "0,0,0,1\n0.5,0.5,0.5,0.5\n1,1,1,1\n", 0.5, {0.5, 0.5, 0.5}},
    {"hex lines", "#000000\n#ffffff\n", 1.0, {1, 1, 1}},
    {"header with positions", "t,r,g,b\n0,0,0,0\n0.25,1,1,1\n1,1,1,1\n", 0.125, {0.5, 0.5, 0.5}},
    {"JSON 0..1", "[[0, 0, 0], [1, 0, 0], [1, 1, 1]]", 0.25, {0.5, 0, 0}},
    {"JSON 0..255", "[[0, 0, 0], [255, 255, 255]]", 0.5, {0.5, 0.5, 0.5}},
    {"JSON hex", "[\"#ff0000\", \"#0000ff\"]", 0.5, {0.5, 0, 0.5}},
    {"a line of separators only", ",,,\n0,0,0\n;\n1,1,1\n", 0.5, {0.5, 0.5, 0.5}},
    {"one position: the first colour before it",
     "t,r,g,b\n0.5,1,0,0\n0.5,0,0,1\n",
     0.25,
     {1, 0, 0}},
    {"one position: the last colour after it", "t,r,g,b\n0.5,1,0,0\n0.5,0,0,1\n", 0.75, {0, 0, 1}},
    {"positions inside: ends held", "t,r,g,b\n0.25,1,0,0\n0.75,0,0,1\n", 0.9, {0, 0, 1}},
};

TEST(ColorList, Forms) {
    for (const ListRow &row : listRows) {
        Gradient g;
        ASSERT_EQ(parseColorList(row.text, g), common::Failure()) << row.name;
        expectColor(gradientColor(g, row.t), row.want, row.name);
    }
}

// Positions that go back are refused here, whereas the CSS and SVG rows raise such a stop to the
// one before it. Lines made up of separators only are skipped, so an input with nothing else has
// no colours. A JSON string must be a hex colour including its #.
const ErrorRow listErrors[] = {
    {"empty", "", "has no colours"},
    {"only a header", "r,g,b\n", "has no colours"},
    {"negative", "0,0,-1\n", "is no number of 0 or more"},
    {"two columns", "0,0\n", "line 1: needs r, g, b"},
    {"JSON garbage", "[[0,0,0], ", "malformed JSON"},
    {"JSON item", "[[0,0]]", "colour 1: needs [r, g, b]"},
    {"positions going back", "t,r,g,b\n0.5,0,0,0\n0.2,1,1,1\n", "must not decrease"},
    {"separators only", ",,,\n;\n", "has no colours"},
    {"JSON empty text", "[\"\"]", "colour 1: malformed hex colour"},
    {"JSON hex without #", "[\"ff0000\"]", "colour 1: malformed hex colour"},
};

// An input with no usable colours must end in a failure with a reason, not in success with an
// empty gradient.
TEST(ColorList, Errors) {
    for (const ErrorRow &row : listErrors) {
        Gradient g;
        common::Failure failure = parseColorList(row.text, g);
        EXPECT_TRUE(failure) << row.name;
        std::string error = failure.value_or("");
        EXPECT_NE(error.find(row.message), std::string::npos) << row.name << ": " << error;
    }
}

// In the percent row the first stop is at 0.5, so 0.25 lies before it and shows that stop's green.
// In the href row the gradient that comes first has no stops and takes them from one declared
// after it, so references cannot be resolved in a single forward pass. In the last row the offset
// 0.2 is raised to 0.6, which makes a step there, and 0.7 is already blue.
const ListRow svgRows[] = {
    {"offsets and stop-color",
     "<svg><linearGradient id=\"a\"><stop offset=\"0\" stop-color=\"#f00\"/>"
     "<stop offset=\"1\" stop-color=\"blue\"/></linearGradient></svg>",
     0.5,
     {0.5, 0, 0.5}},
    {"percent offsets and style",
     "<svg><defs><linearGradient><stop offset='50%' style='stop-color: rgb(0, 255, 0)'/>"
     "<stop offset='100%' style='stop-opacity:0.5; "
     "stop-color:#00f'/></linearGradient></defs></svg>",
     0.25,
     {0, 1, 0}},
    {"radial",
     "<svg><radialGradient><stop offset=\"0\" stop-color=\"white\"/>"
     "<stop offset=\"1\" stop-color=\"black\"/></radialGradient></svg>",
     0.0,
     {1, 1, 1}},
    {"stops by href",
     "<svg><linearGradient id=\"b\" xlink:href=\"#a\"/><linearGradient id=\"a\">"
     "<stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" stop-color=\"lime\"/>"
     "</linearGradient></svg>",
     1.0,
     {0, 1, 0}},
    {"an offset going back is raised",
     "<svg><linearGradient><stop offset=\"0.6\" stop-color=\"red\"/>"
     "<stop offset=\"0.2\" stop-color=\"blue\"/></linearGradient></svg>",
     0.7,
     {0, 0, 1}},
};

// Goes through parseGradientText with an .svg name, so choosing the format is tested together with
// reading the stops.
TEST(Svg, Stops) {
    for (const ListRow &row : svgRows) {
        Gradient g;
        ASSERT_EQ(parseGradientText(row.text, "g.svg", g), common::Failure()) << row.name;
        expectColor(gradientColor(g, row.t), row.want, row.name);
    }
}

// A source that is not read says why, and what to do instead.
const ErrorRow sourceErrors[] = {
    {"an SVG without a gradient", "<svg><rect/></svg>", "an SVG without a gradient"},
    {"an SVG gradient without stops", "<svg><linearGradient id=\"x\"/></svg>", "has no stops"},
    {"an SVG stop's colour",
     "<svg><linearGradient><stop stop-color=\"nosuch\"/></linearGradient></svg>",
     "stop 1: unknown colour name"},
    {"a text scene", "MorvaneScene {\n  Node {\n  }\n}\n",
     "a scene is not a gradient source: give it with --scene"},
    {"a style sheet without a gradient", ".a { background: red; }", "a style sheet without"},
    {"an image", "\x89PNG\r\n\x1a\n", "--image FILE --row V"},
};

// The file name is left empty, so each kind has to be recognised from the content alone, including
// a binary image by its leading bytes.
TEST(Source, ReasonsForWhatIsNotRead) {
    for (const ErrorRow &row : sourceErrors) {
        Gradient g;
        common::Failure failure = parseGradientText(row.text, "", g);
        EXPECT_TRUE(failure) << row.name;
        std::string error = failure.value_or("");
        EXPECT_NE(error.find(row.message), std::string::npos) << row.name << ": " << error;
    }
}

// Content and name both take part in the choice. A GIMP header is accepted under a .txt name,
// while a .ggr name, in any case, commits the text to the GIMP format even if it would read as a
// colour list.
TEST(Source, KindByContentAndName) {
    Gradient g;
    EXPECT_EQ(parseGradientText("GIMP Gradient\n1\n0 0.5 1 0 0 0 1 1 1 1 1 0 0\n", "x.txt", g),
              common::Failure());
    common::Failure failure = parseGradientText("0,0,0\n1,1,1\n", "x.GGR", g);
    EXPECT_TRUE(failure) << "a .ggr name";
    std::string error = failure.value_or("");
    EXPECT_NE(error.find("GIMP Gradient"), std::string::npos) << error;
    // The three leading bytes are a UTF-8 byte order mark, which must not stop the text from being
    // recognised as a style sheet.
    EXPECT_EQ(
        parseGradientText("\xEF\xBB\xBF.a { background: linear-gradient(red, blue) }", "a.css", g),
        common::Failure());
    EXPECT_EQ(parseGradientText("0,0,0\n1,1,1\n", "list.csv", g), common::Failure());
}

// Pixels are stored row by row from the top, three values each. The height of 2 splits v in
// halves, so 0.9 takes the bottom row and 0.0 the top one; v therefore runs downwards.
TEST(ImageRow, PicksTheRowAndRefusesOthers) {
    // 2 x 2: the top row black to white, the bottom row red to blue.
    std::vector<double> rgb = {0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1};
    Gradient g;
    ASSERT_EQ(gradientOfImageRow(2, 2, rgb, 0.9, g), common::Failure());
    expectColor(gradientColor(g, 0.0), {1, 0, 0}, "bottom row's left pixel");
    expectColor(gradientColor(g, 0.5), {0.5, 0, 0.5}, "between the pixel centres");
    // The gradient still holds the bottom row, whose right end is blue. Reading white afterwards
    // shows that a second call replaces the earlier stops.
    ASSERT_EQ(gradientOfImageRow(2, 2, rgb, 0.0, g), common::Failure());
    expectColor(gradientColor(g, 1.0), {1, 1, 1}, "top row's right pixel");
    // NaN compares false with everything, so a test of the form v < 0 || v > 1 would let it
    // through to the row index. It has to be refused with the same message as the other two.
    for (double v : {-0.01, 1.5, std::nan("")}) {
        common::Failure failure = gradientOfImageRow(2, 2, rgb, v, g);
        EXPECT_TRUE(failure) << v;
        std::string error = failure.value_or("");
        EXPECT_NE(error.find("is outside 0..1"), std::string::npos) << error;
    }
}

TEST(NelderMead, FindsMinima) {
    // Rosenbrock's valley, and a shifted bowl in seven dimensions.
    auto rosenbrock = [](const std::vector<double> &x) {
        // The minimum is 0 at (1, 1), at the end of a narrow curved valley along x[1] = x[0] *
        // x[0]. From the start (-1.2, 1.0), where the value is 24.2, the simplex has to change
        // shape repeatedly to follow the bend.
        return 100.0 * std::pow(x[1] - x[0] * x[0], 2.0) + std::pow(1.0 - x[0], 2.0);
    };
    Minimum m = nelderMead(rosenbrock, {-1.2, 1.0}, {0.1, 0.1}, 4000, 1e-14);
    EXPECT_NEAR(m.x[0], 1.0, 1e-3);
    EXPECT_NEAR(m.x[1], 1.0, 1e-3);
    // The limit need not hold to the exact evaluation: up to three more than the 4000 allowed are
    // accepted.
    EXPECT_LE(m.evaluations, 4000 + 3);
    auto bowl = [](const std::vector<double> &x) {
        double sum = 0.0;
        for (size_t i = 0; i < x.size(); ++i) {
            // Coordinate i has its minimum at 0.1 * i and the weight i + 1, so the bowl is seven
            // times as steep along the last axis as along the first. Distinct targets also expose
            // coordinates that get mixed up.
            sum += double(i + 1) * std::pow(x[i] - 0.1 * double(i), 2.0);
        }
        return sum;
    };
    // All coordinates start at 0.5, which is already right for coordinate 5 alone; the others have
    // to move by up to 0.5, in both directions.
    m = nelderMead(bowl, std::vector<double>(7, 0.5), std::vector<double>(7, 0.2), 5000, 1e-14);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_NEAR(m.x[i], 0.1 * double(i), 1e-3) << "coordinate " << i;
    }
}

} // namespace
