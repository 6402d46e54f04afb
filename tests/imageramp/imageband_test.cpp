// The image-ramp node: creation, copy, the host calls of one sample and the
// image samples it takes.
#include "hostsim/services/host.h"
#include "imageramp/imageband.h"
#include "imageramp/imagechoice.h"
#include "module/activation.h"
#include "module/services/services.h"
#include "tests/support/concurrentsamples.h"
#include "tests/support/imageramp_setup.h"
#include "tests/support/servicetable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// Five columns, one per sampled column: red tells the column apart.
const std::vector<double> fiveColumns = {
    0.1, 0.5, 0.25, // x 0.1
    0.2, 0.5, 0.25, // x 0.3
    0.4, 0.5, 0.25, // x 0.5
    0.6, 0.5, 0.25, // x 0.7
    0.8, 0.5, 0.25, // x 0.9
};

// Gives each test a fresh host with one image-ramp node. The node belongs to the host, while the
// instance made by imageBandCreate has to be given back through imageBandDestroy.
class ImageBandTest : public ServiceTableTest {
protected:
    void SetUp() override {
        ServiceTableTest::SetUp();
        // The image ramp must be started before a node is created. If that fails, SetUp stops here
        // and inst stays null.
        ASSERT_NO_FATAL_FAILURE(startImageRamp(host));
        node = &host.nodes().createNode(imageBandCreate);
        inst = static_cast<ImageBandInst *>(node->instance);
        ASSERT_NE(inst, nullptr);
    }
    void TearDown() override {
        // A test that has already destroyed the instance sets inst to null, so imageBandDestroy
        // has to accept null. The instance goes before the base class takes down its own set-up.
        imageBandDestroy(inst);
        ServiceTableTest::TearDown();
    }

    // Runs one sample at a fixed position and returns the colour the node gave. Tests steer the
    // result through the connected inputs, not through the position.
    hostsim::Color evaluate(double spotSize = 0.0) {
        LWNodalAccess access = hostsim::sampleAt(0.0, 0.0);
        access.spotSize = spotSize;
        return host.nodes().evaluate(*node, imageBandEvaluate, access);
    }
    // The columns in the order in which the samples were taken since the last clearSamples. It
    // depends on the image service recording its samples.
    std::vector<double> sampledColumns() {
        std::vector<double> xs;
        for (const hostsim::SpotSample &s : host.images().samples()) {
            xs.push_back(s.x);
        }
        return xs;
    }

    hostsim::Host host;
    hostsim::Node *node = nullptr;
    ImageBandInst *inst = nullptr;
};

// The whole list of calls is compared, so the order and the names of the inputs are both fixed.
// Keys and exts alternate when they are created but are stored apart, as the slot table below
// shows.
TEST_F(ImageBandTest, CreateMakesTheInputsInOrderAndSetsTheDefaults) {
    const std::vector<std::string> calls = {
        "setNodeColor 100 110 113", "setNodePreviewType 2",    "input.create Input 2",
        "input.create Key 0 2",     "input.create Ext 0 2",    "input.create Key 1 2",
        "input.create Ext 1 2",     "input.create Key 2 2",    "input.create Ext 2 2",
        "input.create Ext 3 2",     "input.create TextureV 2", "output.create Color 1",
    };
    EXPECT_EQ(host.nodes().calls(), calls);

    // Slots are grouped by kind, not by order of creation: keys in 0 to 2, exts in 3 to 6,
    // TextureV in 7. Key 1 is the fourth input made but sits in slot 1.
    const std::pair<const char *, int> slots[] = {
        {"Key 0", 0}, {"Key 1", 1}, {"Key 2", 2}, {"Ext 0", 3},
        {"Ext 1", 4}, {"Ext 2", 5}, {"Ext 3", 6}, {"TextureV", 7},
    };
    EXPECT_EQ(inst->input, reinterpret_cast<NodeInputID>(node->input("Input")));
    for (const auto &slot : slots) {
        SCOPED_TRACE(slot.first);
        EXPECT_EQ(inst->inputs[slot.second],
                  reinterpret_cast<NodeInputID>(node->input(slot.first)));
    }
    EXPECT_EQ(inst->output, reinterpret_cast<NodeOutputID>(node->outputs.at(0).get()));
    EXPECT_EQ(inst->node, node->id());

    // There are four keys but only three key inputs, so the last one can be changed in the
    // instance but not by a connection.
    const double keys[4] = {0.35, 0.75, 1.0, 1.0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(inst->bands.keys[i], keys[i]);
        EXPECT_EQ(inst->bands.ext[i], 1.0);
        EXPECT_EQ(inst->bands.blend[i], BLEND_STEP);
    }
    EXPECT_EQ(inst->texV, 0.1);
    EXPECT_EQ(inst->panel, nullptr);
    EXPECT_EQ(inst->image, nullptr);
    EXPECT_EQ(inst->imageIndex, 0);
    // Fatal, so a buffer that is not cleared is reported once and not for each character.
    for (char c : inst->nameBuf) {
        ASSERT_EQ(c, '\0');
    }
}

// Checks which inputs the node asks for and when it stops early. An unconnected Input ends the
// sample after one check, and a missing image ends it before the overrides are looked at, but
// setValue is called in both cases.
TEST_F(ImageBandTest, HostCallsOfOneSample) {
    struct Row {
        const char *name;
        bool inputConnected;
        bool image;
        std::vector<const char *> connected; // override inputs, each at 0.5
        std::vector<std::string> calls;
    };
    // With an image, all overrides are checked in this order: keys, exts, then the row. An
    // evaluate call follows a check only if that input is connected.
    const std::vector<std::string> checksOnly = {
        "check Input", "evaluate Input", "check Key 0", "check Key 1",
        "check Key 2", "check Ext 0",    "check Ext 1", "check Ext 2",
        "check Ext 3", "check TextureV", "setValue",
    };
    const Row rows[] = {
        {"input unconnected", false, true, {"Key 0", "TextureV"}, {"check Input", "setValue"}},
        {"no image", true, false, {"Key 0"}, {"check Input", "evaluate Input", "setValue"}},
        {"image, no overrides", true, true, {}, checksOnly},
        {"image, key 1, ext 3 and row connected",
         true,
         true,
         {"Key 1", "Ext 3", "TextureV"},
         {"check Input", "evaluate Input", "check Key 0", "check Key 1", "evaluate Key 1",
          "check Key 2", "check Ext 0", "check Ext 1", "check Ext 2", "check Ext 3",
          "evaluate Ext 3", "check TextureV", "evaluate TextureV", "setValue"}},
    };
    LWImageID image = host.images().add("columns", 5, 1, fiveColumns);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // These are all the inputs that the rows below connect, so no connection carries over from
        // one row to the next. A row that uses another input needs it added here.
        for (const char *name : {"Input", "Key 0", "Key 1", "Ext 3", "TextureV"}) {
            host.nodes().disconnect(*node, name);
        }
        if (row.inputConnected) {
            host.nodes().connect(*node, "Input", 0.5);
        }
        for (const char *name : row.connected) {
            host.nodes().connect(*node, name, 0.5);
        }
        inst->image = row.image ? image : nullptr;
        // Cleared after the connections are made and just before the sample, so the list holds
        // only what evaluate caused.
        host.nodes().clearCalls();
        host.images().clearSamples();
        hostsim::Color color = evaluate();
        EXPECT_EQ(host.nodes().calls(), row.calls);
        // Picks out the two rows that stop early, with 2 and 3 calls, while the others have 11 and
        // 14. Stopping early must give black and take no image sample.
        if (row.calls.size() <= 3) {
            EXPECT_EQ(color, (hostsim::Color{0.0, 0.0, 0.0}));
            EXPECT_TRUE(host.images().samples().empty());
        }
    }
}

// Each band samples its own column first and, unless its curve is a step, the column before it,
// then blends from the earlier to its own. For t 0.55 in band 1 the fraction is (0.55 - 0.35) /
// (0.75 - 0.35) = 0.5, and red goes from 0.2 to 0.4, giving 0.3.
TEST_F(ImageBandTest, SamplesTakenAndColourGiven) {
    struct Row {
        const char *name;
        double t;
        int band;         // whose curve is set
        BlendCurve curve; // for that band
        // With key 2 at 1.0, t 1 still falls in band 2, so band 3 is reached only after lowering
        // it. With 0.9, t 0.95 lies half way to key 3 at 1.0, and ease in turns 0.5 into 0.25.
        double key2;
        std::vector<double> columns; // sampled, in order
        double red;                  // of the result
    };
    // Default keys 0.35, 0.75, 1.0 unless key2 says otherwise.
    const Row rows[] = {
        {"band 0 step", 0.2, 0, BLEND_STEP, 1.0, {0.3}, 0.2},
        {"band 0 linear", 0.2, 0, BLEND_LINEAR, 1.0, {0.3, 0.1}, 0.1 + (0.2 - 0.1) * 0.2 / 0.35},
        {"t below 0, band 0 blends from column 0.1", -1.0, 0, BLEND_LINEAR, 1.0, {0.3, 0.1}, 0.1},
        {"t 0, band 0 step", 0.0, 0, BLEND_STEP, 1.0, {0.3}, 0.2},
        {"band 1 linear, half way", 0.55, 1, BLEND_LINEAR, 1.0, {0.5, 0.3}, 0.3},
        {"band 2 cube", 0.875, 2, BLEND_CUBE, 1.0, {0.7, 0.5}, 0.5},
        {"t 1 with default keys stays in band 2", 1.0, 2, BLEND_STEP, 1.0, {0.7}, 0.6},
        {"band 3 once key 2 is lowered", 0.95, 3, BLEND_STEP, 0.9, {0.9}, 0.8},
        {"band 3 ease in", 0.95, 3, BLEND_EASE_IN, 0.9, {0.9, 0.7}, 0.6 + 0.2 * 0.25},
    };
    host.nodes().connect(*node, "Input", 0.0);
    inst->image = host.images().add("columns", 5, 1, fiveColumns);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Resets all four curves, so the curve set by the row before does not stay in force on its
        // band.
        for (BlendCurve &c : inst->bands.blend) {
            c = BLEND_STEP;
        }
        inst->bands.blend[row.band] = row.curve;
        inst->bands.keys[2] = row.key2;
        // The edited bands are handed over to inst->published before the sample is evaluated.
        publishBands(inst->published, inst->bands);
        host.nodes().connect(*node, "Input", row.t);
        host.images().clearSamples();
        // The spot size is unlike the default 0, so the check below shows that it reaches the
        // image samples.
        hostsim::Color color = evaluate(0.25);
        EXPECT_EQ(sampledColumns(), row.columns);
        for (const hostsim::SpotSample &s : host.images().samples()) {
            EXPECT_EQ(s.image, inst->image);
            // The stored default row, as TextureV is not connected.
            EXPECT_EQ(s.y, 0.1);
            EXPECT_EQ(s.spotSize, 0.25);
            EXPECT_EQ(s.blend, 0);
        }
        // A tolerance is needed because the blended values are computed in floating point. Green
        // and blue are the same in every column, so no blend may change them.
        EXPECT_NEAR(color[0], row.red, 1e-12);
        EXPECT_NEAR(color[1], 0.5, 1e-12);
        EXPECT_NEAR(color[2], 0.25, 1e-12);
    }
}

// A connected value is kept within 0.05 and 0.95, and NaN gives the lower end. A stored value goes
// to the image as it is, even outside 0 to 1.
TEST_F(ImageBandTest, RowFromTextureV) {
    struct Row {
        const char *name;
        bool connected;
        double value; // connected value, or the stored one
        double row;
    };
    const Row rows[] = {
        {"connected 0", true, 0.0, 0.05},
        {"connected 1", true, 1.0, 0.95},
        {"connected NaN", true, nan, 0.05},
        {"connected inside", true, 0.5, 0.5},
        {"stored 1.5 is not limited", false, 1.5, 1.5},
        {"stored -0.3 is not limited", false, -0.3, -0.3},
    };
    // An Input of 0.2 falls in band 0, whose default step curve takes a single sample. The test
    // relies on this when it expects exactly one.
    host.nodes().connect(*node, "Input", 0.2);
    inst->image = host.images().add("columns", 5, 1, fiveColumns);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Puts back the default first, so a connected row does not run with the stored value of
        // another row.
        inst->texV = 0.1;
        if (row.connected) {
            host.nodes().connect(*node, "TextureV", row.value);
        } else {
            host.nodes().disconnect(*node, "TextureV");
            inst->texV = row.value;
        }
        host.images().clearSamples();
        evaluate();
        auto samples = host.images().samples();
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_EQ(samples[0].y, row.row);
    }
}

TEST_F(ImageBandTest, ConnectedKeysAndExtOverrideForTheSample) {
    // By default 0.5 lies in band 1, between key 0 at 0.35 and key 1 at 0.75. The overrides below
    // move it out of that band and back.
    host.nodes().connect(*node, "Input", 0.5);
    inst->image = host.images().add("columns", 5, 1, fiveColumns);
    inst->bands.blend[1] = BLEND_LINEAR;
    publishBands(inst->published, inst->bands);
    // Key 0 raised above t: band 0, column 0.3 only.
    host.nodes().connect(*node, "Key 0", 0.9);
    EXPECT_EQ(evaluate()[0], 0.2);
    EXPECT_EQ(sampledColumns(), (std::vector<double>{0.3}));
    // Back in band 1, where a connected Ext 1 of 0 makes a hard edge.
    host.nodes().disconnect(*node, "Key 0");
    host.nodes().connect(*node, "Ext 1", 0.0);
    host.images().clearSamples();
    // Without the override the fraction would be (0.5 - 0.35) / 0.4 = 0.375, giving red 0.2 + 0.2
    // * 0.375 = 0.275. With Ext 1 at 0 the result is the band's own 0.4, though both columns are
    // still sampled.
    EXPECT_EQ(evaluate()[0], 0.4);
    EXPECT_EQ(sampledColumns(), (std::vector<double>{0.5, 0.3}));
    // The overrides apply to the sample only and must not be written back to the settings of the
    // instance.
    EXPECT_EQ(inst->bands.keys[0], 0.35);
    EXPECT_EQ(inst->bands.ext[1], 1.0);
}

TEST_F(ImageBandTest, ChannelsOutsideUnitAreLimited) {
    host.nodes().connect(*node, "Input", 0.2);
    std::vector<double> pixels = fiveColumns;
    // Pixels are three doubles each, so index 3 is the red and index 5 the blue of the second
    // column, the one that band 0 samples.
    pixels[3] = 2.0; // x 0.3
    pixels[5] = -1.0;
    inst->image = host.images().add("bright", 5, 1, pixels);
    // Red 2.0 is cut to 1 and blue -1.0 to 0, while green 0.5 passes unchanged.
    EXPECT_EQ(evaluate(), (hostsim::Color{1.0, 0.5, 0.0}));
}

TEST_F(ImageBandTest, LoadedFileIsSampledByColumnAndRow) {
    // columns5x3.png: red 40 + 50 * column, green 100 * row, blue 7.
    LWImageID image = host.images().load(MORVANE_TEST_DATA "/columns5x3.png");
    ASSERT_NE(image, nullptr);
    inst->image = image;
    inst->texV = 0.5; // the middle row
    // Input 1.0 falls in band 2, which samples x 0.7. Of five columns that is number 3, as 0.7 * 5
    // = 3.5, so red is 40 + 50 * 3 = 190. Row 0.5 of three is number 1, so green is 100.
    host.nodes().connect(*node, "Input", 1.0);
    EXPECT_EQ(evaluate(), (hostsim::Color{190 / 255.0, 100 / 255.0, 7 / 255.0}));
}

TEST_F(ImageBandTest, CopyTakesTheSettingsAndKeepsTheNodeParts) {
    hostsim::Node &other = host.nodes().createNode(imageBandCreate);
    ImageBandInst *to = static_cast<ImageBandInst *>(other.instance);
    // A snapshot of the target's own ids, taken before the copy so that they can be compared
    // afterwards.
    ImageBandInst before = *to;
    // Marks the target's name buffer after the snapshot. The source's buffer is empty, so the mark
    // would vanish if the copy took the buffer too.
    to->nameBuf[0] = 'x';
    LWImageID image = host.images().add("a", 1, 1, {0.0, 0.0, 0.0});
    for (int i = 0; i < 4; ++i) {
        inst->bands.keys[i] = 0.1 * (i + 1);
        inst->bands.ext[i] = 0.2 * (i + 1);
        inst->bands.blend[i] = i + 1;
    }
    publishBands(inst->published, inst->bands);
    inst->texV = 0.7;
    inst->image = image;
    inst->imageIndex = 3;
    // A null result means that no error is reported.
    EXPECT_EQ(imageBandCopy(to, inst), nullptr);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(to->bands.keys[i], inst->bands.keys[i]);
        EXPECT_EQ(to->bands.ext[i], inst->bands.ext[i]);
        EXPECT_EQ(to->bands.blend[i], inst->bands.blend[i]);
    }
    EXPECT_EQ(to->texV, 0.7);
    EXPECT_EQ(to->image, image);
    EXPECT_EQ(to->imageIndex, 3);
    // The node and its input and output ids identify the second node at the host. Taking over the
    // source's would make the copy read the wrong node's connections.
    EXPECT_EQ(to->node, before.node);
    EXPECT_EQ(to->input, before.input);
    EXPECT_EQ(to->output, before.output);
    for (int i = 0; i < IB_SLOT_COUNT; ++i) {
        EXPECT_EQ(to->inputs[i], before.inputs[i]);
    }
    EXPECT_EQ(to->nameBuf[0], 'x');
    // TearDown destroys only inst, so the second instance is given back here.
    imageBandDestroy(to);
}

TEST_F(ImageBandTest, InputEventsRefreshThePanelOnceItExists) {
    // Without a panel nothing happens.
    EXPECT_EQ(imageBandInputEvent(inst, inst->input, NIE_CONNECT, NOT_SCALAR), 0);
    // The panel services have to be there before the interface is activated, since that is what
    // creates the panel.
    ASSERT_TRUE(acquirePanelServices(hostServices, host.global()));
    LWInterface ui{inst, nullptr, nullptr, nullptr};
    ASSERT_EQ(imageBandInterfaceActivate(4, host.global(), &ui, nullptr), AFUNC_OK);
    ASSERT_NE(inst->panel, nullptr);
    hostsim::Panel &panel = hostsim::Panel::of(inst->panel);
    // Taken after activation, so refreshes made while opening the panel do not count.
    int refreshes = panel.refreshes;
    host.nodes().connect(*node, "Ext 2", 0.5);
    host.nodes().disconnect(*node, "Ext 2");
    // One for the connect and one for the disconnect: the host model passes both on to the node's
    // input event handler.
    EXPECT_EQ(panel.refreshes, refreshes + 2);
    // The event code makes no difference, as even 99 refreshes the panel once more.
    EXPECT_EQ(imageBandInputEvent(inst, inst->input, 99, 0), 0);
    EXPECT_EQ(panel.refreshes, refreshes + 3);
    // The panel goes with the instance.
    imageBandDestroy(inst);
    // Keeps TearDown from destroying the same instance a second time.
    inst = nullptr;
    EXPECT_TRUE(panel.destroyed);
}

// Samples of one instance at once, recording off, as a renderer's threads
// take them, give what the same samples give one after another.
TEST_F(ImageBandTest, SamplesOfOneInstanceMayRunAtOnce) {
    host.nodes().setRecording(false);
    host.images().setRecording(false);
    inst->image = host.images().add("columns", 5, 1, fiveColumns);
    const BlendCurve blend[4] = {BLEND_LINEAR, BLEND_CUBE, BLEND_STEP, BLEND_EASE_OUT};
    std::copy(blend, blend + 4, inst->bands.blend);
    // The input is a function of the sample's own position, so samples running at the same time
    // each get their own t without sharing anything that changes.
    host.nodes().connect(*node, "Input", hostsim::InputFunction([](const LWNodalAccess &a) {
        return hostsim::Color{a.oPos[0], 0.0, 0.0};
    }));
    host.nodes().connect(*node, "Ext 1", hostsim::InputFunction([](const LWNodalAccess &a) {
        return hostsim::Color{a.oPos[1], 0.0, 0.0};
    }));

    const int samples = 2000;
    expectConcurrentMatchesSerial(host.nodes(), *node, imageBandEvaluate, samples, [](int i) {
        LWNodalAccess a = hostsim::sampleAt(0.0, 0.0);
        // t runs from -0.1 to just under 1.1, so values below 0 and above 1 are covered along with
        // the bands between.
        a.oPos[0] = -0.1 + 1.2 * i / samples;
        // Ext 1 cycles through 0, 0.25, 0.5, 0.75 and 1, so neighbouring samples differ in it. An
        // override that leaked from one sample into another would change a result.
        a.oPos[1] = (i % 5) / 4.0;
        return a;
    });
}

} // namespace
