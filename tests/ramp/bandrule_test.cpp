/*
 * Checks the rule that picks a band for a position and blends its colour with the previous one.
 * Colours come from a source that logs each fetch, or from a plain one that does not, and every
 * way of calling the rule is compared with a separate reference for the same bits and, where
 * logged, the same fetches. Tables of worked values fix the edges, and a seeded generator then
 * covers unusual numbers and curve codes. The floating-point flags are compared as well, since a
 * shortcut that gives the right colour may still divide by zero on the way.
 */
#include "ramp/bandrule.h"
#include "ramp/nodecommon.h"

#include "tests/support/bandrule_reference.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Records every fetch, so tests can check which colours the rule asked for.
struct RecordingSource {
    // The band colours and the base, which stands as the previous colour of band 0. The log starts
    // empty, so a test copies the source before each run to keep the runs apart.
    RgbColor band[4];
    RgbColor base;
    std::vector<std::string> fetches;

    RgbColor fetchBandColor(int n) {
        fetches.push_back("band " + std::to_string(n));
        return band[n];
    }
    // The colour before band n is that of band n - 1: for n = 2 it is band[1]. Band 0 has none
    // before it and uses the base.
    RgbColor fetchPreviousColor(int n) {
        fetches.push_back("previous " + std::to_string(n));
        return n == 0 ? base : band[n - 1];
    }
};

// The same colours fetched freely: the rule then fetches both colours of
// every band and blends step bands too.
struct PlainSource {
    // Tells the rule that fetching costs nothing here, so it may fetch both colours without first
    // checking whether they are needed.
    static const bool plainFetches = true;
    // Borrowed from the recording source, whose log stays untouched; that is why the plain ways
    // cannot be checked for their fetches.
    const RecordingSource *colors;
    RgbColor fetchBandColor(int n) const { return colors->band[n]; }
    RgbColor fetchPreviousColor(int n) const { return n == 0 ? colors->base : colors->band[n - 1]; }
};

// Everything the rule takes but the colours.
struct RuleInput {
    double t, k0, k1, k2, e0, e1, e2, e3;
    BlendCurve c0, c1, c2, c3;
};

// The fourth key is fixed at 1, the end of the last band, which is why the inputs carry just three
// keys.
BandSettings settingsOf(const RuleInput &in) {
    return BandSettings{
        {in.k0, in.k1, in.k2, 1.0}, {in.e0, in.e1, in.e2, in.e3}, {in.c0, in.c1, in.c2, in.c3}};
}

// As evaluate works a colour out when no key or width input is connected:
// from the settings published at their last change.
template <typename Source>
RgbColor nodeColor(const RuleInput &in, Source &source) {
    // The settings pass through a published copy and are read back for one position, so
    // publishing, reading and blending are all tested together.
    PublishedBands published{};
    publishBands(published, settingsOf(in));
    return rampColorIn(readSampleBand(in.t, published), source);
}

template <typename Source>
RgbColor referenceColor(const RuleInput &in, Source &source) {
    return reference::rampColor(in.t, in.k0, in.k1, in.k2, in.e0, in.e1, in.e2, in.e3, in.c0, in.c1,
                                in.c2, in.c3, source);
}

// Compares the bytes because == would not do: it calls 0.0 and -0.0 equal, and a NaN unequal even
// to itself.
bool sameBits(double a, double b) {
    uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

bool sameBits(const RgbColor &a, const RgbColor &b) {
    return sameBits(a.r, b.r) && sameBits(a.g, b.g) && sameBits(a.b, b.b);
}

// Hexadecimal floating point shows every bit, so a failing input can be copied back into a test
// without rounding.
std::string text(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%a", v);
    return buffer;
}

std::string text(const RgbColor &c) {
    return "(" + text(c.r) + ", " + text(c.g) + ", " + text(c.b) + ")";
}

std::string text(const RuleInput &in, const RecordingSource &colors) {
    std::string s = "t " + text(in.t) + ", keys " + text(in.k0) + " " + text(in.k1) + " " +
                    text(in.k2) + ", ext " + text(in.e0) + " " + text(in.e1) + " " + text(in.e2) +
                    " " + text(in.e3) + ", curves " + std::to_string(in.c0) + " " +
                    std::to_string(in.c1) + " " + std::to_string(in.c2) + " " +
                    std::to_string(in.c3) + ", base " + text(colors.base);
    for (const RgbColor &c : colors.band) {
        s += ", " + text(c);
    }
    return s;
}

RgbColor published(const RuleInput &in, RecordingSource &source) {
    return nodeColor(in, source);
}
// As evaluate works it out when a key or width input is connected: from
// settings prepared for the sample.
RgbColor connected(const RuleInput &in, RecordingSource &source) {
    // Skips the published copy: the bands are prepared on the spot and the sample is placed
    // straight away.
    return rampColorIn(sampleBand(in.t, prepareBands(settingsOf(in))), source);
}
RgbColor perSample(const RuleInput &in, RecordingSource &source) {
    return rampColor(in.t, in.k0, in.k1, in.k2, in.e0, in.e1, in.e2, in.e3, in.c0, in.c1, in.c2,
                     in.c3, source);
}
RgbColor fromPrepared(const RuleInput &in, RecordingSource &source) {
    return rampColor(in.t, prepareBands(settingsOf(in)), source);
}
RgbColor publishedPlain(const RuleInput &in, RecordingSource &colors) {
    // Wraps the same colours without recording; the reference's log is then left out of the
    // comparison.
    PlainSource source{&colors};
    return nodeColor(in, source);
}
RgbColor connectedPlain(const RuleInput &in, RecordingSource &colors) {
    PlainSource source{&colors};
    return rampColorIn(sampleBand(in.t, prepareBands(settingsOf(in))), source);
}
RgbColor perSamplePlain(const RuleInput &in, RecordingSource &colors) {
    PlainSource source{&colors};
    return rampColor(in.t, in.k0, in.k1, in.k2, in.e0, in.e1, in.e2, in.e3, in.c0, in.c1, in.c2,
                     in.c3, source);
}
RgbColor fromPreparedPlain(const RuleInput &in, RecordingSource &colors) {
    PlainSource source{&colors};
    return rampColor(in.t, prepareBands(settingsOf(in)), source);
}

// Every way the nodes and the rule's forms work a colour out, each held to
// the reference.
struct Way {
    // The name appears in failure messages, so a difference points at the path that caused it.
    const char *name;
    RgbColor (*color)(const RuleInput &, RecordingSource &);
    bool recordsFetches; // false for plain fetches, which may fetch more
};
// Four paths, each with recorded and with plain fetches. A new way of evaluating the rule joins
// every comparison and flag check by getting a row here.
const Way ways[] = {
    {"published", published, true},
    {"connected", connected, true},
    {"rampColor per sample", perSample, true},
    {"rampColor prepared", fromPrepared, true},
    {"published, plain fetches", publishedPlain, false},
    {"connected, plain fetches", connectedPlain, false},
    {"rampColor per sample, plain fetches", perSamplePlain, false},
    {"rampColor prepared, plain fetches", fromPreparedPlain, false},
};

// Each way and the plain reference on the same input: the same colour, bit
// for bit, from the same fetches in the same order.
void expectLikeReference(const RuleInput &in, const RecordingSource &colors) {
    // The reference runs once, and each way then gets its own copy of the source, so no log
    // carries over from one run to the next.
    RecordingSource plain = colors;
    RgbColor want = referenceColor(in, plain);
    for (const Way &way : ways) {
        RecordingSource rule = colors;
        RgbColor got = way.color(in, rule);
        // Compares the whole list, so a fetch too many, a missing one or a changed order all count
        // as differences.
        bool fetchesDiffer = way.recordsFetches && rule.fetches != plain.fetches;
        // The messages are built only on a difference. The random test makes 300000 * 8
        // comparisons, so formatting each one would be costly.
        if (!sameBits(got, want) || fetchesDiffer) {
            std::string fetched, expected;
            for (const std::string &f : rule.fetches) {
                fetched += " [" + f + "]";
            }
            for (const std::string &f : plain.fetches) {
                expected += " [" + f + "]";
            }
            ADD_FAILURE() << way.name << " differs from the reference for " << text(in, colors)
                          << ":\n  got " << text(got) << " fetching" << fetched << "\n  want "
                          << text(want) << " fetching" << expected;
        }
    }
}

TEST(ClampUnit, LimitsToUnitAndMapsNanToZero) {
    struct Row {
        const char *name;
        double in, out;
    } rows[] = {
        {"inside", 0.25, 0.25},  {"zero", 0.0, 0.0},       {"one", 1.0, 1.0},
        {"below", -2.0, 0.0},    {"above", 1.5, 1.0},      {"nan", nan, 0.0},
        {"+inf", HUGE_VAL, 1.0}, {"-inf", -HUGE_VAL, 0.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Both forms of the clamp must agree on every row, including NaN, which becomes 0, and the
        // infinities, which land on the ends.
        EXPECT_EQ(clampUnit(row.in), row.out);
        EXPECT_EQ(clampUnitQuiet(row.in), row.out);
    }
}

// A position equal to a key still belongs to the band that ends there. Bands are tried in order,
// so with keys 0.5, 0.3, 0.8 the position 0.6 passes the first two and lands in band 2, at 0.6 -
// 0.3 from its start in a width of 0.8 - 0.3.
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
        // Exact equality holds because the rows spell out the same subtractions instead of rounded
        // decimals.
        EXPECT_EQ(pos.distance, row.a);
        EXPECT_EQ(pos.width, row.w);
        // As evaluate chooses the band, under curves that blend.
        PublishedBands published{};
        // The same position goes through the published settings too. Every curve is linear here,
        // because a step band has no use for a distance or width.
        publishBands(published,
                     BandSettings{{row.k0, row.k1, row.k2, 1.0},
                                  {1.0, 1.0, 1.0, 1.0},
                                  {BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR}});
        SampleBand band = readSampleBand(row.t, published);
        EXPECT_EQ(band.band, row.band);
        EXPECT_EQ(band.distance(), row.a);
        EXPECT_EQ(band.width, row.w);
    }
}

// Previous colour 0.5, band colour 0.75, k0 = 0.25, k1 = 0.75, t = 0.5.
TEST(RampColor, WorkedBlendValues) {
    // The position is 0.25 into a band 0.5 wide, so it is halfway. Linear gives 0.5 + 0.5 * 0.25 =
    // 0.625, while easing in and out weigh the step by 0.25 and 0.75, giving 0.5625 and 0.6875.
    // With an extent of 0.5 the transition is only 0.25 long and already finished, so the result
    // is 0.75.
    struct Row {
        const char *name;
        BlendCurve curve;
        double e1;
        double value;
    } rows[] = {
        {"linear", BLEND_LINEAR, 1.0, 0.625},
        {"cube", BLEND_CUBE, 1.0, 0.625},
        {"ease in", BLEND_EASE_IN, 1.0, 0.5625},
        {"ease out", BLEND_EASE_OUT, 1.0, 0.6875},
        {"step", BLEND_STEP, 1.0, 0.75},
        {"code 5", 5, 1.0, 0.625},
        {"code 7", 7, 1.0, 0.625},
        {"code -1", -1, 1.0, 0.625},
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
        const RecordingSource colors{
            {{0.5, 0.5, 0.5}, {0.75, 0.75, 0.75}, {1, 1, 1}, {1, 1, 1}}, {0, 0, 0}, {}};
        // Only band 1 has the row's curve and extent. The others are steps, so a wrong choice of
        // band would give a plainly different colour.
        const RuleInput in{0.5,        0.25,      0.75,       1.0, // t, keys
                           1.0,        row.e1,    1.0,        1.0, // ext
                           BLEND_STEP, row.curve, BLEND_STEP, BLEND_STEP};
        RecordingSource source = colors;
        RgbColor c = nodeColor(in, source);
        expectLikeReference(in, colors);
        EXPECT_EQ(c.r, row.value);
        EXPECT_EQ(c.g, row.value);
        EXPECT_EQ(c.b, row.value);
        // The band's own colour is fetched first. A step band stops there, while codes outside the
        // named curves blend and need the previous colour as well.
        std::vector<std::string> expected{"band 1"};
        if (row.curve != BLEND_STEP) {
            expected.push_back("previous 1");
        }
        EXPECT_EQ(source.fetches, expected);
    }
}

TEST(RampColor, ClampsInputsAndResult) {
    // The blend row shows that clamping comes last. At 0.175 of 0.35 the red is halfway from -1 to
    // 3, which is 1; clamping both ends first would have given 0.5. Green reaches 1.5 and blue
    // -0.5, and they are limited to 1 and 0.
    struct Row {
        const char *name;
        double t, k0, e0;
        BlendCurve c0;
        RgbColor band0, base;
        RgbColor out;
    } rows[] = {
        // clang-format off
        {"t nan is 0, blending gives base", nan, 0.35, 1.0, BLEND_LINEAR,
         {1, 1, 1}, {0.2, 0.2, 0.2}, {0.2, 0.2, 0.2}},
        {"t -2 is 0, step gives band 0", -2.0, 0.35, 1.0, BLEND_STEP,
         {0.5, 0.5, 0.5}, {0, 0, 0}, {0.5, 0.5, 0.5}},
        {"out of range band colour under step", 0.1, 0.35, 1.0, BLEND_STEP,
         {2, 0.5, -1}, {0, 0, 0}, {1, 0.5, 0}},
        {"unclamped colours enter the blend", 0.175, 0.35, 1.0, BLEND_LINEAR,
         {3, 3, -1}, {-1, 0, 0}, {1, 1, 0}},
        {"key nan counts as 0", 0.0, nan, 1.0, BLEND_STEP,
         {0.5, 0.5, 0.5}, {0, 0, 0}, {0.5, 0.5, 0.5}},
        // clang-format on
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const RecordingSource colors{
            {row.band0, {0.9, 0.9, 0.9}, {0.8, 0.8, 0.8}, {0.7, 0.7, 0.7}}, row.base, {}};
        // Bands 1 to 3 keep fixed colours and step curves, so a position put in the wrong band
        // shows up as 0.9, 0.8 or 0.7.
        const RuleInput in{row.t,  row.k0,     0.75,       1.0, // t, keys
                           row.e0, 1.0,        1.0,        1.0, // ext
                           row.c0, BLEND_STEP, BLEND_STEP, BLEND_STEP};
        RecordingSource source = colors;
        RgbColor c = nodeColor(in, source);
        expectLikeReference(in, colors);
        EXPECT_EQ(c.r, row.out.r);
        EXPECT_EQ(c.g, row.out.g);
        EXPECT_EQ(c.b, row.out.b);
    }
}

TEST(RampColor, TAboveOneCountsAsOne) {
    const RecordingSource colors{
        {{0.1, 0.1, 0.1}, {0.2, 0.2, 0.2}, {0.3, 0.3, 0.3}, {0.4, 0.4, 0.4}}, {0, 0, 0}, {}};
    // 1.5 is taken as 1, which lies above the last key 0.9, so band 3 answers. All curves are 0, a
    // step, so just one fetch is expected.
    const RuleInput in{1.5, 0.2, 0.5, 0.9, 1, 1, 1, 1, 0, 0, 0, 0};
    RecordingSource source = colors;
    RgbColor c = nodeColor(in, source);
    expectLikeReference(in, colors);
    EXPECT_EQ(c.r, 0.4);
    EXPECT_EQ(source.fetches, std::vector<std::string>{"band 3"});
}

TEST(RampColor, FetchesOnlyWhatTheBandNeeds) {
    // Band 3 with the keys 0.2, 0.5, 0.9 is reached by t = 0.95.
    for (BlendCurve c3 : {BLEND_STEP, BLEND_LINEAR, BLEND_CUBE, BLEND_EASE_IN, BLEND_EASE_OUT}) {
        SCOPED_TRACE(c3);
        // The lower bands all blend. Fetching for any of them, and not just for band 3, would add
        // entries to the log.
        const RuleInput in{0.95, 0.2, 0.5, 0.9, 1, 1, 1, 1, BLEND_CUBE, BLEND_CUBE, BLEND_CUBE, c3};
        // All colours are zero because this test is about the fetches and not the result.
        RecordingSource source{};
        nodeColor(in, source);
        expectLikeReference(in, RecordingSource{});
        std::vector<std::string> expected{"band 3"};
        if (c3 != BLEND_STEP) {
            expected.push_back("previous 3");
        }
        EXPECT_EQ(source.fetches, expected);
    }
}

// Inputs drawn to reach every branch of the rule: ordinary values in and
// around [0, 1], exact edges, keys equal to each other or to t, values that
// are not numbers or infinite, and curve codes outside 0 to 4.
class CaseMaker {
public:
    // A fixed seed makes a failing case repeatable from the case number in its message.
    explicit CaseMaker(uint64_t seed) : random_(seed) {}

    // One draw in four takes a special value, among them the smallest positive double and the
    // largest one below 1. The rest spread a little beyond the unit range at both ends, so
    // clamping is exercised often.
    double scalar() {
        static const double special[] = {
            0.0, 1.0, 0.5, -0.0, nan, inf, -inf, 5e-324, 0x1.fffffffffffffp-1, 1.5, -2.0,
        };
        if (below(4) == 0) {
            return special[below(sizeof special / sizeof special[0])];
        }
        return std::uniform_real_distribution<double>(-0.25, 1.25)(random_);
    }
    // Colours are rarely special, one in eight, so that many cases stay finite. 1e308 next to
    // -1e308 is there because their difference exceeds the largest double and overflows.
    double component() {
        static const double special[] = {nan, inf, -inf, 1e308, -1e308, -0.0, 0.0, 1.0};
        if (below(8) == 0) {
            return special[below(sizeof special / sizeof special[0])];
        }
        return std::uniform_real_distribution<double>(-0.5, 1.5)(random_);
    }
    // Three draws in four give a named curve, 0 to 4; the others give codes outside them,
    // including both ends of the integer range.
    BlendCurve curve() {
        static const BlendCurve other[] = {5, 6, 7, 8, -1, INT32_MIN, INT32_MAX};
        if (below(4) == 0) {
            return other[below(sizeof other / sizeof other[0])];
        }
        return BlendCurve(below(5));
    }
    RgbColor color() { return RgbColor{component(), component(), component()}; }
    RecordingSource colors() {
        return RecordingSource{{color(), color(), color(), color()}, color(), {}};
    }
    // The draws stand in braces, where C++ evaluates them from left to right. In a function call's
    // parentheses the order could vary between compilers, and with it the cases a seed gives.
    RuleInput input() {
        RuleInput in{scalar(), scalar(), scalar(), scalar(), scalar(), scalar(),
                     scalar(), scalar(), curve(),  curve(),  curve(),  curve()};
        double *keys[3] = {&in.k0, &in.k1, &in.k2};
        if (below(4) == 0) {
            *keys[below(3)] = *keys[below(3)];
        }
        if (below(4) == 0) {
            // Random values would almost never hit a key exactly. Here the position lies on a key,
            // or half the time one double above it, which are the two sides of the boundary
            // between bands.
            in.t = *keys[below(3)];
            if (below(2) == 0) {
                in.t = std::nextafter(in.t, 2.0);
            }
        }
        return in;
    }

private:
    uint64_t below(uint64_t n) { return random_() % n; }
    std::mt19937_64 random_;
};

bool finite(const RgbColor &c) {
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b);
}

// The flag check needs wholly finite input, because infinities and NaNs may raise flags however
// the rule is written.
bool finite(const RuleInput &in, const RecordingSource &colors) {
    for (double v : {in.t, in.k0, in.k1, in.k2, in.e0, in.e1, in.e2, in.e3}) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    for (const RgbColor &c : colors.band) {
        if (!finite(c)) {
            return false;
        }
    }
    return finite(colors.base);
}

// The flags a host may unmask; a plain rule raises them on finite inputs
// only when a blend of huge colours overflows.
const int watchedFlags = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

template <typename Rule>
int flagsRaised(const RuleInput &input, const RecordingSource &colors, Rule rule) {
    // Works on copies, so the caller's log stays empty and the barrier below has local objects
    // whose addresses it can take.
    RuleInput in = input;
    RecordingSource source = colors;
    std::feclearexcept(FE_ALL_EXCEPT);
    // Keeps the compiler from moving the arithmetic across the flag calls.
    asm volatile("" : : "r"(&in), "r"(&source) : "memory");
    RgbColor c = rule(in, source);
    // Storing to volatile objects forces the colour to be worked out before the flags are read; an
    // unused result could otherwise be dropped along with its arithmetic.
    volatile double sink[3] = {c.r, c.g, c.b};
    (void)sink;
    return std::fetestexcept(watchedFlags);
}

TEST(RampColor, MatchesThePlainRuleOnRandomInputs) {
    const uint64_t seed = 0x62616e64;
    const int cases = 300000;
    CaseMaker maker(seed);
    int finiteCases = 0;
    // Stops after the first failing case, so one fault does not print thousands of messages.
    for (int i = 0; i < cases && !HasFailure(); ++i) {
        SCOPED_TRACE("random case " + std::to_string(i) + " of seed " + std::to_string(seed));
        RuleInput in = maker.input();
        RecordingSource colors = maker.colors();
        expectLikeReference(in, colors);
        if (finite(in, colors)) {
            ++finiteCases;
            // The reference sets the standard here rather than zero, since a blend of huge colours
            // overflows in the plain rule as well.
            int reference = flagsRaised(in, colors, referenceColor<RecordingSource>);
            for (const Way &way : ways) {
                EXPECT_EQ(flagsRaised(in, colors, way.color), reference)
                    << way.name << ", " << text(in, colors);
            }
        }
    }
    if (!HasFailure()) {
        // Guards against the generator drifting until the flag check is hardly run. At present a
        // little over a quarter of the cases are finite, since eight numbers and fifteen colour
        // components must all be, and the limit is a tenth.
        EXPECT_GT(finiteCases, cases / 10) << "too few finite cases to check the flags";
    }
}

TEST(RampColor, RaisesNoFlagWhereThePlainRuleRaisesNone) {
    const RecordingSource colors{
        {{0.5, 0.5, 0.5}, {0.75, 0.75, 0.75}, {1, 1, 1}, {1, 1, 1}}, {0, 0, 0}, {}};
    const BlendCurve L = BLEND_LINEAR;
    // Each row sets up a zero or tiny width, where dividing before testing would raise a flag.
    // With equal keys, for example, distance and width can both be 0. In the last row 0.3 + 1e-300
    // rounds back to 0.3, so band 1 has no width at all.
    struct Row {
        const char *name;
        RuleInput in;
    } rows[] = {
        {"default keys, band 3 of width 0", {0.5, 0.35, 0.75, 1, 1, 1, 1, 1, L, L, L, L}},
        {"t 1 on the default keys", {1, 0.35, 0.75, 1, 1, 1, 1, 1, L, L, L, L}},
        {"equal keys, t on them", {0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1, L, L, L, L}},
        {"equal keys, t above", {0.75, 0.5, 0.5, 0.5, 1, 1, 1, 1, L, L, L, L}},
        {"every key 0, t 0", {0, 0, 0, 0, 1, 1, 1, 1, L, L, L, L}},
        {"ext 0 everywhere", {0.6, 0.25, 0.5, 0.75, 0, 0, 0, 0, L, L, L, L}},
        {"unsorted keys", {0.6, 0.8, 0.2, 0.4, 1, 0.5, 0.25, 1, L, BLEND_CUBE, L, L}},
        {"tiny band, tiny ext", {0.3, 0.3, 0.3 + 1e-300, 0.9, 1, 1e-300, 1, 1, L, L, L, L}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Checks the reference first, so a row that raises flags by its nature is not blamed on
        // the ways below.
        EXPECT_EQ(flagsRaised(row.in, colors, referenceColor<RecordingSource>), 0);
        for (const Way &way : ways) {
            EXPECT_EQ(flagsRaised(row.in, colors, way.color), 0) << way.name;
        }
        expectLikeReference(row.in, colors);
    }
}

// Which of two NaNs a sum passes on is the compiler's choice; the rule's
// clamp makes every NaN 0.
bool sameOrBothNan(double a, double b) {
    // Still strict for numbers, where even the sign of zero counts; it is relaxed only when both
    // sides are NaN.
    return sameBits(a, b) || (std::isnan(a) && std::isnan(b));
}

TEST(BlendTransition, MatchesThePlainTransition) {
    const uint64_t seed = 0x626c656e;
    CaseMaker maker(seed);
    for (int i = 0; i < 100000 && !HasFailure(); ++i) {
        SCOPED_TRACE("random case " + std::to_string(i) + " of seed " + std::to_string(seed));
        RgbColor cur = maker.color(), prev = maker.color();
        // Distance, width and extent are drawn independently and left unclamped, so the transition
        // meets combinations that band selection would not produce, such as a distance beyond the
        // width or a negative width.
        double a = maker.scalar(), w = maker.scalar(), e = maker.scalar();
        BlendCurve curve = maker.curve();
        RgbColor got = blendTransition(cur, prev, a, w, e, curve);
        RgbColor want = reference::blendTransition(cur, prev, a, w, e, curve);
        // The results are compared before any final clamp, which is why NaN can still appear here
        // and needs the looser comparison.
        EXPECT_TRUE(sameOrBothNan(got.r, want.r) && sameOrBothNan(got.g, want.g) &&
                    sameOrBothNan(got.b, want.b))
            << "a " << text(a) << ", w " << text(w) << ", e " << text(e) << ", curve " << curve
            << ", cur " << text(cur) << ", prev " << text(prev) << ": got " << text(got)
            << ", want " << text(want);
    }
}

} // namespace
