// The fit and the exporters: what the node can hold it finds, and what
// leaves the node comes back.
#include "tools/gradient/colour.h"
#include "tools/gradient/export.h"
#include "tools/gradient/fit.h"
#include "tools/gradient/parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace {

using namespace gradient;

double uniform(std::mt19937 &rng) {
    return double(rng()) / 4294967296.0;
}

RgbColor randomColor(std::mt19937 &rng) {
    return RgbColor{uniform(rng), uniform(rng), uniform(rng)};
}

// Settings as a user might make them: keys apart, widths and curves of
// every kind.
NodeSettings randomSettings(std::mt19937 &rng) {
    NodeSettings s;
    double k0 = 0.1 + 0.2 * uniform(rng), k1 = k0 + 0.15 + 0.2 * uniform(rng);
    double k2 = k1 + 0.1 + (0.9 - k1 - 0.1) * uniform(rng);
    s.bands = BandSettings{{k0, k1, k2, 1.0}, {}, {}};
    for (int n = 0; n < 4; ++n) {
        s.bands.ext[n] = 0.2 + 0.8 * uniform(rng);
        s.bands.blend[n] = BlendCurve(1 + rng() % 4);
    }
    for (RgbColor &c : s.colors) {
        c = randomColor(rng);
    }
    return s;
}

// Mean ΔE between two nodes' outputs over 256 values of Input.
double meanBetween(const NodeSettings &a, const NodeSettings &b) {
    return summarize(nodeDeltaE(a, nodeSamples(b, false, 256), false)).mean;
}

// Up to five stops at 0, 1 and between, some of them hard: the node can
// hold each exactly.
TEST(Fit, CssWithFiveStopsOrFewerIsExact) {
    std::mt19937 rng(7);
    const char *const hex = "0123456789abcdef";
    for (int trial = 0; trial < 12; ++trial) {
        int stops = 2 + trial % 4;
        std::string css = "linear-gradient(90deg";
        double at = 0.0;
        for (int i = 0; i < stops; ++i) {
            std::string color = "#";
            for (int d = 0; d < 6; ++d) {
                color += hex[rng() % 16];
            }
            bool last = i == stops - 1;
            if (i > 0 && !last) {
                at += (1.0 - at) * (0.2 + 0.5 * uniform(rng));
            }
            bool hard = trial % 3 == 2 && i == 1 && stops < 5;
            css += ", " + color + " " + numberText(last ? 100.0 : at * 100.0) + "%";
            if (hard) {
                css += ", #ffffff " + numberText(at * 100.0) + "%";
            }
        }
        css += ")";
        Gradient g;
        ASSERT_EQ(parseCss(css, g), common::Failure()) << css;
        FitResult fit = fitGradient(g, 256, false);
        EXPECT_LE(fit.error.mean, 0.1) << css;
        EXPECT_TRUE(fit.warnings.empty()) << css;
    }
}

// A gradient that fewer bands follow as well gets fewer: the unused ones
// at key 1, their widths 1, with the last used colour, so no colour is
// near another's double; the bands used are the fewest that stay exact.
TEST(Fit, FewerBandsWhereTheyAreAsGood) {
    struct Row {
        const char *name, *css;
        int bands;
    };
    const Row rows[] = {
        {"two stops", "linear-gradient(90deg, #ff5f6d, #ffc371)", 1},
        {"three stops", "linear-gradient(90deg, #feac5e, #c779d0 40%, #4bc0c8)", 2},
        {"four stops", "linear-gradient(90deg, #feac5e, #c779d0 30%, #4bc0c8 60%, #202020)", 3},
        {"a hard edge", "linear-gradient(90deg, #000, #fff 50%, #f00 50%, #00f)", 3},
        {"five stops",
         "linear-gradient(90deg, #ff0000, #00ff00 20%, #0000ff 50%, #ffff00 70%, #000000)", 4},
    };
    for (const Row &row : rows) {
        Gradient g;
        ASSERT_EQ(parseCss(row.css, g), common::Failure()) << row.name;
        FitResult fit = fitGradient(g, 256, false);
        const NodeSettings &s = fit.settings;
        EXPECT_LE(fit.error.max, 0.1) << row.name;
        int used = 4;
        while (used > 1 && s.bands.keys[used - 2] == 1.0) {
            --used;
        }
        EXPECT_EQ(used, row.bands) << row.name;
        for (int n = used; n < 4; ++n) {
            EXPECT_EQ(s.bands.ext[n], 1.0) << row.name << ", band " << n;
            const RgbColor &c = s.colors[n + 1], &last = s.colors[used];
            EXPECT_TRUE(c.r == last.r && c.g == last.g && c.b == last.b)
                << row.name << ", colour " << n + 1;
        }
        for (int a = 0; a <= used; ++a) {
            for (int b = a + 1; b <= used; ++b) {
                const RgbColor &ca = s.colors[a], &cb = s.colors[b];
                EXPECT_GT(deltaE2000(labOfSrgb(ca), labOfSrgb(cb)), 1.0)
                    << row.name << ", colours " << a << " and " << b;
            }
        }
    }
}

TEST(Fit, LinearColoursAreMeasuredEncoded) {
    Gradient g;
    ASSERT_EQ(parseCss("linear-gradient(#204080, #f0c020)", g), common::Failure());
    FitResult fit = fitGradient(g, 128, true);
    EXPECT_LE(fit.error.mean, 0.5);
    // The node holds linear colours: its output at the start is the
    // source's first colour decoded.
    RgbColor first = nodeColor(fit.settings, 0.0);
    EXPECT_NEAR(first.r, decodeSrgb(0x20 / 255.0), 0.01);
    EXPECT_NEAR(first.b, decodeSrgb(0x80 / 255.0), 0.01);
}

TEST(Fit, WarnsWithTheReason) {
    struct Row {
        const char *name, *css, *reason;
    };
    static const Row rows[] = {
        {"stripes",
         "linear-gradient(red 10%, blue 10% 20%, red 20% 30%, blue 30% 40%, "
         "red 40% 50%, blue 50% 60%, red 60% 70%, blue 70%)",
         "more hard edges than keys"},
        {"rainbow",
         "linear-gradient(red, yellow, lime, cyan, blue, magenta, red, yellow, lime, "
         "cyan, blue, magenta)",
         "more than 5 colours"},
    };
    for (const Row &row : rows) {
        Gradient g;
        ASSERT_EQ(parseCss(row.css, g), common::Failure()) << row.name;
        FitResult fit = fitGradient(g, 256, false);
        ASSERT_GT(fit.error.max, 10.0) << row.name;
        ASSERT_EQ(fit.warnings.size(), 1u) << row.name;
        EXPECT_NE(fit.warnings[0].find(row.reason), std::string::npos)
            << row.name << ": " << fit.warnings[0];
    }
}

// The node's colour at Input 0 and 1 within ΔE 1 of the source's, and the
// warning when the eye would see the difference, naming where.
TEST(Fit, HoldsTheEndsAndWarnsWhereItIsSeen) {
    struct Row {
        const char *name, *source;
        bool warned;
    };
    static const Row rows[] = {
        {"inferno's ten colours",
         "#000004\n#1b0c41\n#4a0c6b\n#781c6d\n#a52c60\n#cf4446\n#ed6925\n#fb9b06\n#f7d13d\n#"
         "fcffa4\n",
         true},
        {"viridis's ten colours",
         "#440154\n#482878\n#3e4989\n#31688e\n#26828e\n#1f9e89\n#35b779\n#6ece58\n#b5de2b\n#"
         "fde725\n",
         false},
        {"a white start",
         "GIMP Gradient\n2\n0 0.3 0.5 1 1 1 1 1 0.94 0.43 1 1 0\n"
         "0.5 0.6 1 1 0.94 0.43 1 0.1 0.09 0.3 1 0 1\n",
         true},
    };
    for (const Row &row : rows) {
        Gradient g;
        ASSERT_EQ(parseGradientText(row.source, "", g), common::Failure()) << row.name;
        FitResult fit = fitGradient(g, 256, false);
        EXPECT_LE(fit.deltaE.front(), 1.0) << row.name;
        EXPECT_LE(fit.deltaE.back(), 1.0) << row.name;
        bool over = fit.error.mean > 2.3 || fit.error.p95 > 2.3;
        EXPECT_EQ(over, row.warned) << row.name << ": p95 " << fit.error.p95;
        ASSERT_EQ(fit.warnings.size(), over ? 1u : 0u) << row.name;
        if (over) {
            EXPECT_NE(fit.warnings[0].find("worst from Input"), std::string::npos)
                << row.name << ": " << fit.warnings[0];
        }
    }
}

// What is 0 or 1 is written so, not as 8.2e-15.
TEST(Fit, EndValuesAreExact) {
    Gradient g;
    ASSERT_EQ(parseCss("linear-gradient(#ff9a9e, #fad0c4)", g), common::Failure());
    FitResult fit = fitGradient(g, 256, false);
    const BandSettings &b = fit.settings.bands;
    std::vector<double> values(b.keys, b.keys + 3);
    values.insert(values.end(), b.ext, b.ext + 4);
    for (const RgbColor &c : fit.settings.colors) {
        values.insert(values.end(), {c.r, c.g, c.b});
    }
    for (size_t i = 0; i < values.size(); ++i) {
        double v = values[i];
        EXPECT_TRUE(v == 0.0 || v == 1.0 || (std::fabs(v) >= 1e-6 && std::fabs(v - 1.0) >= 1e-6))
            << "value " << i << ": " << v;
    }
}

TEST(Fit, IsDeterministic) {
    std::mt19937 rng(3);
    NodeSettings s = randomSettings(rng);
    std::vector<RgbColor> source = nodeSamples(s, false, 256);
    FitResult a = fitSamples(source, false, {}), b = fitSamples(source, false, {});
    EXPECT_EQ(a.error.mean, b.error.mean);
    EXPECT_EQ(a.settings.bands.keys[1], b.settings.bands.keys[1]);
}

// Every exported piece follows the node within ΔE 0.5, hard edges kept.
TEST(Export, FollowsTheNode) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 8; ++trial) {
        NodeSettings s = randomSettings(rng);
        if (trial % 2 == 1) {
            s.bands.ext[2] = 0.0; // a hard edge at key 1
        }
        Gradient ggr, css;
        ASSERT_EQ(parseGgr(ggrText(nodeKnots(s, false), "t"), ggr), common::Failure());
        ASSERT_EQ(parseCss(cssText(nodeKnots(s, false)), css), common::Failure());
        const int n = 2048;
        double worstGgr = 0.0, worstCss = 0.0;
        for (int i = 0; i < n; ++i) {
            double t = sampleT(i, n);
            Lab want = labOfSrgb(nodeColor(s, t));
            worstGgr = std::max(worstGgr, deltaE2000(labOfSrgb(gradientColor(ggr, t)), want));
            worstCss = std::max(worstCss, deltaE2000(labOfSrgb(gradientColor(css, t)), want));
        }
        EXPECT_LE(worstGgr, 0.5) << "trial " << trial;
        EXPECT_LE(worstCss, 0.5) << "trial " << trial;
    }
}

// The CSS export as a person would write it: no stop twice, none in the
// middle of a flat run, and hex where the colour is a whole 255th.
TEST(Export, CssWithoutRepeatsAndInHex) {
    auto bands = [](double k0, double k1, double k2) {
        NodeSettings s;
        s.bands = BandSettings{{k0, k1, k2, 1.0}, {1, 1, 1, 1}, {}};
        for (BlendCurve &c : s.bands.blend) {
            c = BLEND_STEP;
        }
        for (RgbColor &c : s.colors) {
            c = RgbColor{0.5, 0.5, 0.5};
        }
        return s;
    };
    struct Row {
        const char *name;
        NodeSettings s;
        const char *css;
    };
    NodeSettings steps = bands(0.35, 0.75, 1.0);
    steps.colors[2] = RgbColor{0.75, 0.75, 0.75};
    steps.colors[3] = steps.colors[4] = RgbColor{1, 1, 1};
    NodeSettings fade = steps;
    fade.bands.blend[1] = BLEND_LINEAR;
    fade.colors[2] = RgbColor{1, 0, 0};
    NodeSettings flat = bands(0.25, 0.5, 0.75);
    const Row rows[] = {
        {"hard edges, each stop once", steps,
         "linear-gradient(90deg, rgb(127.5 127.5 127.5) 0%, rgb(127.5 127.5 127.5) 35%, "
         "rgb(191.25 191.25 191.25) 35%, rgb(191.25 191.25 191.25) 75%, #ffffff 75%, #ffffff "
         "100%)\n"},
        {"a fade from an edge", fade,
         "linear-gradient(90deg, rgb(127.5 127.5 127.5) 0%, rgb(127.5 127.5 127.5) 35%, "
         "#ff0000 75%, #ffffff 75%, #ffffff 100%)\n"},
        {"one colour throughout", flat,
         "linear-gradient(90deg, rgb(127.5 127.5 127.5) 0%, rgb(127.5 127.5 127.5) 100%)\n"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(cssText(nodeKnots(row.s, false)), row.css) << row.name;
    }
}

// fit of an export gives back settings whose output is within mean ΔE 0.1
// of the original's.
TEST(Export, FitOfAnExportRoundTrips) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 6; ++trial) {
        NodeSettings s = randomSettings(rng);
        struct Form {
            const char *name;
            std::string text;
        } forms[] = {
            {"ggr", ggrText(nodeKnots(s, false), "t")},
            {"css", cssText(nodeKnots(s, false))},
            {"csv", csvTable(s, false)},
        };
        for (const Form &form : forms) {
            Gradient g;
            ASSERT_EQ(parseGradientText(form.text, "", g), common::Failure()) << form.name;
            FitResult fit = fitGradient(g, 256, false);
            EXPECT_LE(meanBetween(fit.settings, s), 0.1) << "trial " << trial << ", " << form.name;
        }
    }
}

// Keys at or next to 0 leave a colour the node shows only at Input 0: the
// export keeps it, so that the round trip still holds.
TEST(Export, FitOfAnExportRoundTripsWithKeysAtZero) {
    struct Row {
        const char *name;
        double keys[3];
    };
    static const Row rows[] = {
        {"first key 0", {0.0, 0.5, 0.75}},
        {"two keys 0", {0.0, 0.0, 0.6}},
        {"first key 1e-38", {1e-38, 0.5, 0.8}},
    };
    std::mt19937 rng(17);
    for (const Row &row : rows) {
        NodeSettings s = randomSettings(rng);
        std::copy(row.keys, row.keys + 3, s.bands.keys);
        struct Form {
            const char *name;
            std::string text;
        } forms[] = {
            {"ggr", ggrText(nodeKnots(s, false), "t")},
            {"css", cssText(nodeKnots(s, false))},
        };
        for (const Form &form : forms) {
            Gradient g;
            ASSERT_EQ(parseGradientText(form.text, "", g), common::Failure()) << form.name;
            FitResult fit = fitGradient(g, 256, false);
            EXPECT_LE(meanBetween(fit.settings, s), 0.1) << row.name << ", " << form.name;
        }
    }
}

} // namespace
