/*
 * Checks the band rule against hand-worked numbers: how a value is limited to [0, 1], which band a
 * position falls in, and how that band's colour blends with the one before it. clampUnit and
 * selectBand are called directly; the rampColor tests pass a RecordingSource, which serves colours
 * from a small table and notes each fetch in order, so most of them pin the colours asked for as
 * well as the result. Comparisons have no tolerance, so reordering the arithmetic can fail a test
 * through rounding alone.
 */
#include "ramp/bandrule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// Records every fetch, so tests can check which colours the rule asked for.
struct RecordingSource {
    RgbColor band[4];
    RgbColor base;
    std::vector<std::string> fetches;

    RgbColor fetchBandColor(int n) {
        fetches.push_back("band " + std::to_string(n));
        return band[n];
    }
    // Band n fades in from the colour of the band below it; band 0 has none below and gets base.
    // The record keeps n as asked, so band 1 logs "previous 1" although it reads band[0].
    RgbColor fetchPreviousColor(int n) {
        fetches.push_back("previous " + std::to_string(n));
        return n == 0 ? base : band[n - 1];
    }
};

TEST(ClampUnit, LimitsToUnitAndMapsNanToZero) {
    struct Row {
        const char *name;
        double in, out;
    } rows[] = {
        {"inside", 0.25, 0.25},  {"zero", 0.0, 0.0},     {"one", 1.0, 1.0},
        {"below", -2.0, 0.0},    {"above", 1.5, 1.0},    {"nan", nan, 0.0},
        {"+inf", HUGE_VAL, 1.0}, {"-inf", -HUGE_VAL, 0.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(clampUnit(row.in), row.out);
    }
}

// A position belongs to the first band whose key is not below it, or to band 3 when it is above
// all three. Distance and width count from the key before, even if the keys are out of order: with
// 0.5, 0.3, 0.8, t = 0.6 passes two keys and lands in band 2, 0.6 - 0.3 from its start.
TEST(SelectBand, KeysBelongToTheBandTheyEnd) {
    struct Row {
        const char *name;
        double t, k0, k1, k2;
        int band;
        double a, w;
    } rows[] = {
        {"at k0", 0.35, 0.35, 0.75, 1.0, 0, 0.35, 0.35},
        {"just above k0", 0.36, 0.35, 0.75, 1.0, 1, 0.36 - 0.35, 0.75 - 0.35},
        {"at k1", 0.75, 0.35, 0.75, 1.0, 1, 0.75 - 0.35, 0.75 - 0.35},
        {"just above k1", 0.76, 0.35, 0.75, 1.0, 2, 0.76 - 0.75, 1.0 - 0.75},
        {"at k2", 1.0, 0.35, 0.75, 1.0, 2, 1.0 - 0.75, 1.0 - 0.75},
        {"above k2", 0.95, 0.2, 0.5, 0.9, 3, 0.95 - 0.9, 1.0 - 0.9},
        {"t zero", 0.0, 0.35, 0.75, 1.0, 0, 0.0, 0.35},
        {"k0 zero, t zero", 0.0, 0.0, 0.5, 1.0, 0, 0.0, 0.0},
        {"k0 zero, t above", 0.01, 0.0, 0.5, 1.0, 1, 0.01, 0.5},
        {"k1 below k0 skips band 1", 0.6, 0.5, 0.3, 0.8, 2, 0.6 - 0.3, 0.8 - 0.3},
        {"k2 below k1 skips band 2", 0.7, 0.3, 0.6, 0.5, 3, 0.7 - 0.5, 1.0 - 0.5},
        {"equal keys, at", 0.5, 0.5, 0.5, 0.5, 0, 0.5, 0.5},
        {"equal keys, above", 0.51, 0.5, 0.5, 0.5, 3, 0.51 - 0.5, 0.5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        BandPosition pos = selectBand(row.t, row.k0, row.k1, row.k2);
        EXPECT_EQ(pos.band, row.band);
        // The table writes its values as subtractions, such as 0.36 - 0.35, because the rounded
        // difference need not equal the literal 0.01.
        EXPECT_EQ(pos.distance, row.a);
        EXPECT_EQ(pos.width, row.w);
    }
}

// Previous colour 0.5, band colour 0.75, k0 = 0.25, k1 = 0.75, t = 0.5.
TEST(RampColor, WorkedBlendValues) {
    // t lies 0.25 into band 1's width of 0.5, a fraction of 0.5. Linear gives 0.5 + 0.25 * 0.5 =
    // 0.625; ease in uses the fraction 0.25 for 0.5625, and ease out 0.75 for 0.6875.
    struct Row {
        const char *name;
        BlendCurve curve;
        // Scales the length of band 1's fade: 0.5 makes it 0.25 long, so t has just reached its
        // end and the band colour shows in full.
        double e1;
        double value;
    } rows[] = {
        {"linear", BLEND_LINEAR, 1.0, 0.625},   {"cube", BLEND_CUBE, 1.0, 0.625},
        {"ease in", BLEND_EASE_IN, 1.0, 0.5625}, {"ease out", BLEND_EASE_OUT, 1.0, 0.6875},
        {"step", BLEND_STEP, 1.0, 0.75},         {"code 5", 5, 1.0, 0.625},
        {"code 7", 7, 1.0, 0.625},               {"code -1", -1, 1.0, 0.625},
        {"linear, half ext", BLEND_LINEAR, 0.5, 0.75},
        {"cube, half ext", BLEND_CUBE, 0.5, 0.75},
        {"ease in, half ext", BLEND_EASE_IN, 0.5, 0.75},
        {"ease out, half ext", BLEND_EASE_OUT, 0.5, 0.75},
        {"linear, ext 2 counts as 1", BLEND_LINEAR, 2.0, 0.625},
        {"linear, ext 0 is a hard edge", BLEND_LINEAR, 0.0, 0.75},
        {"linear, ext nan is a hard edge", BLEND_LINEAR, nan, 0.75},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingSource source{{{0.5, 0.5, 0.5}, {0.75, 0.75, 0.75}, {1, 1, 1}, {1, 1, 1}},
                               {0, 0, 0},
                               {}};
        RgbColor c = rampColor(0.5, 0.25, 0.75, 1.0, 1.0, row.e1, 1.0, 1.0, BLEND_STEP,
                               row.curve, BLEND_STEP, BLEND_STEP, source);
        EXPECT_EQ(c.r, row.value);
        EXPECT_EQ(c.g, row.value);
        EXPECT_EQ(c.b, row.value);
        std::vector<std::string> expected{"band 1"};
        // The curve alone decides this: a hard edge from an extent of 0 or NaN still asks for the
        // previous colour, though the result does not show it.
        if (row.curve != BLEND_STEP) {
            expected.push_back("previous 1");
        }
        EXPECT_EQ(source.fetches, expected);
    }
}

// Positions and keys are limited before use, colours only after the blend. In the unclamped row t
// is half of k0, so red is -1 + 4 * 0.5 = 1; clamping both colours first would give 0.5.
TEST(RampColor, ClampsInputsAndResult) {
    struct Row {
        const char *name;
        double t, k0, e0;
        BlendCurve c0;
        RgbColor band0, base;
        RgbColor out;
    } rows[] = {
        {"t nan is 0, blending gives base", nan, 0.35, 1.0, BLEND_LINEAR, {1, 1, 1}, {0.2, 0.2, 0.2},
         {0.2, 0.2, 0.2}},
        {"t -2 is 0, step gives band 0", -2.0, 0.35, 1.0, BLEND_STEP, {0.5, 0.5, 0.5}, {0, 0, 0},
         {0.5, 0.5, 0.5}},
        {"out of range band colour under step", 0.1, 0.35, 1.0, BLEND_STEP, {2, 0.5, -1},
         {0, 0, 0}, {1, 0.5, 0}},
        {"unclamped colours enter the blend", 0.175, 0.35, 1.0, BLEND_LINEAR, {3, 3, -1},
         {-1, 0, 0}, {1, 1, 0}},
        {"key nan counts as 0", 0.0, nan, 1.0, BLEND_STEP, {0.5, 0.5, 0.5}, {0, 0, 0},
         {0.5, 0.5, 0.5}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingSource source{{row.band0, {0.9, 0.9, 0.9}, {0.8, 0.8, 0.8}, {0.7, 0.7, 0.7}},
                               row.base,
                               {}};
        RgbColor c = rampColor(row.t, row.k0, 0.75, 1.0, row.e0, 1.0, 1.0, 1.0, row.c0,
                               BLEND_STEP, BLEND_STEP, BLEND_STEP, source);
        EXPECT_EQ(c.r, row.out.r);
        EXPECT_EQ(c.g, row.out.g);
        EXPECT_EQ(c.b, row.out.b);
    }
}

TEST(RampColor, TAboveOneCountsAsOne) {
    RecordingSource source{{{0.1, 0.1, 0.1}, {0.2, 0.2, 0.2}, {0.3, 0.3, 0.3}, {0.4, 0.4, 0.4}},
                           {0, 0, 0},
                           {}};
    RgbColor c = rampColor(1.5, 0.2, 0.5, 0.9, 1, 1, 1, 1, 0, 0, 0, 0, source);
    EXPECT_EQ(c.r, 0.4);
    EXPECT_EQ(source.fetches, std::vector<std::string>{"band 3"});
}

// The other bands get the cube curve, so reading the wrong band's curve would add a previous fetch
// to the step case.
TEST(RampColor, FetchesOnlyWhatTheBandNeeds) {
    // Band 3 with the keys 0.2, 0.5, 0.9 is reached by t = 0.95.
    for (BlendCurve c3 : {BLEND_STEP, BLEND_LINEAR, BLEND_CUBE, BLEND_EASE_IN, BLEND_EASE_OUT}) {
        SCOPED_TRACE(c3);
        RecordingSource source{};
        rampColor(0.95, 0.2, 0.5, 0.9, 1, 1, 1, 1, BLEND_CUBE, BLEND_CUBE, BLEND_CUBE, c3,
                  source);
        std::vector<std::string> expected{"band 3"};
        if (c3 != BLEND_STEP) {
            expected.push_back("previous 3");
        }
        EXPECT_EQ(source.fetches, expected);
    }
}

} // namespace
