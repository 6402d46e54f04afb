// The colour-band node through the stand-in host: what create makes, which
// inputs one evaluate queries and evaluates and in what order, the colours
// it hands back, copy, destroy, input events and concurrent evaluation.
#include "hostsim/services/host.h"
#include "module/services/services.h"
#include "panels/panels.h"
#include "panels/shared/valueids.h"
#include "ramp/colorband.h"
#include "tests/support/concurrentsamples.h"
#include "tests/support/servicetable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using Names = std::vector<std::string>;
using hostsim::Color;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// An input connected to a constant; scalar inputs take the first element.
struct Link {
    // Name of the node input to connect, as create registers it, such as "Key 0".
    const char *input;
    Color value;
};

// Fills the three elements alike, so the scalar is right whichever element the host reads.
Link scalar(const char *input, double v) {
    return Link{input, Color{v, v, v}};
}

// A panel the module can refresh and destroy: the panel id points here.
struct FakePanel {
    int refreshes = 0;
    int destroys = 0;
};

// Undoes the cast made in givePanel, so an id that did not come from there must not reach this
// function.
void fakePanelRefresh(LWXPanelID panel) {
    ++reinterpret_cast<FakePanel *>(panel)->refreshes;
}
void fakePanelDestroy(LWXPanelID panel) {
    ++reinterpret_cast<FakePanel *>(panel)->destroys;
}

// Fixture with a fresh host, panel table and call counters for each test. Nodes made through
// makeNode are destroyed in TearDown, so a test that destroys one itself must also null its
// instance.
class ColorBand : public ServiceTableTest {
protected:
    void SetUp() override {
        ServiceTableTest::SetUp();
        // Must succeed before a node can be created; a failed ASSERT in SetUp keeps the test body
        // from running.
        ASSERT_EQ(acquireNodeServices(hostServices, host.global()), 0);
        // Only refresh and destroy are ever called on a node's panel.
        panelFuncs.viewRefresh = fakePanelRefresh;
        panelFuncs.destroy = fakePanelDestroy;
        // The table is a fixture member, so it outlives the nodes that TearDown destroys, which
        // may still call destroy on their panel.
        hostServices.xpanelFuncs = &panelFuncs;
    }
    // Instances go before the base class is torn down, since destroying one with a panel calls
    // through the host's panel table. An instance a test has already nulled passes through as
    // null, which colorBandDestroy accepts.
    void TearDown() override {
        for (hostsim::Node *node : made) {
            colorBandDestroy(node->instance);
        }
        ServiceTableTest::TearDown();
    }

    // Keeps the node's address for TearDown and returns a reference to it, so the host must leave
    // earlier nodes where they are when later ones are created.
    hostsim::Node &makeNode() {
        hostsim::Node &node = nodes.createNode(colorBandCreate);
        made.push_back(&node);
        return node;
    }
    static ColorBandInst &inst(hostsim::Node &node) {
        return *static_cast<ColorBandInst *>(node.instance);
    }
    // Writes the panel field directly, with no window opened. The nodes given a panel in one test
    // share the same counters.
    void givePanel(hostsim::Node &node) { inst(node).panel = reinterpret_cast<LWXPanelID>(&panel); }
    void connect(hostsim::Node &node, const std::vector<Link> &links) {
        for (const Link &link : links) {
            nodes.connect(node, link.input, link.value);
        }
    }
    Color evaluate(hostsim::Node &node) { return nodes.evaluate(node, colorBandEvaluate); }

    // Declared before nodes, whose initialiser calls host.nodes(); members are initialised in
    // declaration order.
    hostsim::Host host;
    hostsim::NodeServices &nodes = host.nodes();
    LWXPanelFuncs panelFuncs{};
    FakePanel panel;
    std::vector<hostsim::Node *> made;
};

// The tolerance absorbs rounding in blended colours. A NaN channel fails as well, since its
// difference never compares as within the limit.
void expectColor(const Color &got, const Color &want) {
    EXPECT_NEAR(got[0], want[0], 1e-12);
    EXPECT_NEAR(got[1], want[1], 1e-12);
    EXPECT_NEAR(got[2], want[2], 1e-12);
}

// Compares the whole log, so an extra, missing or reordered call fails. Creation goes band by band
// (key, colour, extent), unlike the slot order of the inputs array. The number ending an input
// line is 1 for the colour inputs and 2 for the scalar ones. There is no "Key 3" input.
TEST_F(ColorBand, CreateMakesTheNodesInputsAndOutputInOrder) {
    nodes.clearCalls();
    makeNode();
    EXPECT_EQ(nodes.calls(),
              (Names{"setNodeColor 100 110 113", "setNodePreviewType 2", "input.create Input 2",
                     "input.create Color 1", "input.create Key 0 2", "input.create Col 0 1",
                     "input.create Ext 0 2", "input.create Key 1 2", "input.create Col 1 1",
                     "input.create Ext 1 2", "input.create Key 2 2", "input.create Col 2 1",
                     "input.create Ext 2 2", "input.create Col 3 1", "input.create Ext 3 2",
                     "output.create Color 1"}));
}

TEST_F(ColorBand, NewInstanceHoldsDefaultsAndItsNodesIds) {
    hostsim::Node &node = makeNode();
    const ColorBandInst &cb = inst(node);
    // The instance has to start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&cb) % 16, 0u);

    // The third key already sits at 1.0, the top of the input range, so band 3 is out of reach
    // until Key 2 is lowered.
    const double keys[4] = {0.35, 0.75, 1.0, 1.0};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cb.bands.keys[i], keys[i]);
        EXPECT_EQ(cb.bands.ext[i], 1.0);
        EXPECT_EQ(cb.bands.blend[i], BLEND_STEP);
    }
    struct ColorRow {
        const char *name;
        RgbColor ColorBandInst::*field;
        double value;
    } colors[] = {{"colr", &ColorBandInst::colr, 0.0},
                  {"col0", &ColorBandInst::col0, 0.5},
                  {"col1", &ColorBandInst::col1, 0.75},
                  {"col2", &ColorBandInst::col2, 1.0},
                  {"col3", &ColorBandInst::col3, 1.0}};
    for (const ColorRow &row : colors) {
        SCOPED_TRACE(row.name);
        const RgbColor &c = cb.*row.field;
        EXPECT_EQ(c.r, row.value);
        EXPECT_EQ(c.g, row.value);
        EXPECT_EQ(c.b, row.value);
    }
    EXPECT_EQ(cb.panel, nullptr);
    EXPECT_EQ(cb.node, node.id());
    EXPECT_EQ((std::array<int, 3>{100, 110, 113}), node.color);
    EXPECT_EQ(node.previewType, 2);

    // Slots in the inputs array group keys, then Color, the band colours and the extents. Evaluate
    // and the panel event tests pick inputs by this layout, so a create that stored ids in
    // creation order would fail here.
    struct SlotRow {
        int slot;
        const char *name;
        int type;
    } slots[] = {{0, "Key 0", NOT_SCALAR}, {1, "Key 1", NOT_SCALAR},  {2, "Key 2", NOT_SCALAR},
                 {3, "Color", NOT_COLOR},  {4, "Col 0", NOT_COLOR},   {5, "Col 1", NOT_COLOR},
                 {6, "Col 2", NOT_COLOR},  {7, "Col 3", NOT_COLOR},   {8, "Ext 0", NOT_SCALAR},
                 {9, "Ext 1", NOT_SCALAR}, {10, "Ext 2", NOT_SCALAR}, {11, "Ext 3", NOT_SCALAR}};
    for (const SlotRow &row : slots) {
        SCOPED_TRACE(row.name);
        hostsim::Input *input = node.input(row.name);
        ASSERT_NE(input, nullptr);
        // The host's input id is the address of its Input object, so equality shows that the id of
        // the named input landed in this slot.
        EXPECT_EQ(cb.inputs[row.slot], reinterpret_cast<NodeInputID>(input));
        EXPECT_EQ(input->type, row.type);
        EXPECT_EQ(input->event, colorBandInputEvent);
    }
    EXPECT_EQ(cb.input, reinterpret_cast<NodeInputID>(node.input("Input")));
    EXPECT_EQ(node.input("Input")->event, colorBandInputEvent);
    ASSERT_EQ(node.outputs.size(), 1u);
    EXPECT_EQ(cb.output, reinterpret_cast<NodeOutputID>(node.outputs[0].get()));
}

// The queries every evaluate makes once "Input" is connected, with no key
// or Ext input connected.
Names withUnconnectedKeys(const Names &colourCalls) {
    Names calls{"check Input", "evaluate Input", "check Key 0", "check Key 1", "check Key 2",
                "check Ext 0", "check Ext 1",    "check Ext 2", "check Ext 3"};
    // Colours are asked for after the keys and extents, because the band and its blend must be
    // known before it is clear which colours are needed.
    calls.insert(calls.end(), colourCalls.begin(), colourCalls.end());
    calls.push_back("setValue");
    return calls;
}

// An input that is connected gets a check and then an evaluate; an unconnected one gets the check
// alone and its stored value is used. With the defaults, 0.2 blends band 0 at 0.2 / 0.35, about
// 0.571, giving 0.286 from black to 0.5. In the last row Key 2 is 0.8, so 0.9 falls in band 3 and
// a curve other than step asks for Col 3, then Col 2.
TEST_F(ColorBand, EvaluateQueriesOnlyWhatTheSampleNeedsInOrder) {
    struct Row {
        const char *name;
        BlendCurve blend[4];
        std::vector<Link> links;
        Names calls;
        Color color;
    } rows[] = {
        {"Input unconnected: black, nothing else asked",
         {BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR},
         {scalar("Key 0", 0.5), scalar("Ext 0", 0.5), {"Col 0", {1, 1, 1}}, {"Color", {1, 1, 1}}},
         {"check Input", "setValue"},
         {0, 0, 0}},
        {"band 0 step asks only Col 0",
         {BLEND_STEP, BLEND_LINEAR, BLEND_LINEAR, BLEND_LINEAR},
         {scalar("Input", 0.2)},
         withUnconnectedKeys({"check Col 0"}),
         {0.5, 0.5, 0.5}},
        {"band 0 blending asks Color after Col 0",
         {BLEND_LINEAR, BLEND_STEP, BLEND_STEP, BLEND_STEP},
         {scalar("Input", 0.2)},
         withUnconnectedKeys({"check Col 0", "check Color"}),
         {0.5 * (0.2 / 0.35), 0.5 * (0.2 / 0.35), 0.5 * (0.2 / 0.35)}},
        {"band 1 blending evaluates Col 1, then Col 0",
         {BLEND_STEP, BLEND_LINEAR, BLEND_STEP, BLEND_STEP},
         {scalar("Input", 0.5), {"Col 1", {1, 0, 0}}, {"Col 0", {0, 0, 1}}},
         withUnconnectedKeys({"check Col 1", "evaluate Col 1", "check Col 0", "evaluate Col 0"}),
         {0.375, 0, 0.625}}, // x = 0.15 / 0.4
        {"band 2 step leaves connected Color and Col 3 alone",
         {BLEND_STEP, BLEND_STEP, BLEND_STEP, BLEND_LINEAR},
         {scalar("Input", 0.9), {"Color", {0, 0, 0}}, {"Col 3", {0, 0, 0}}},
         withUnconnectedKeys({"check Col 2"}),
         {1, 1, 1}},
        {"connected keys and Ext are evaluated whatever the band",
         {BLEND_STEP, BLEND_STEP, BLEND_STEP, BLEND_CUBE},
         {scalar("Input", 0.9), scalar("Key 0", 0.35), scalar("Key 2", 0.8), scalar("Ext 1", 1.0),
          scalar("Ext 3", 1.0)},
         {"check Input", "evaluate Input", "check Key 0", "evaluate Key 0", "check Key 1",
          "check Key 2", "evaluate Key 2", "check Ext 0", "check Ext 1", "evaluate Ext 1",
          "check Ext 2", "check Ext 3", "evaluate Ext 3", "check Col 3", "check Col 2", "setValue"},
         {1, 1, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new node for each row, so that links from one row cannot answer queries in the next.
        hostsim::Node &node = makeNode();
        std::memcpy(inst(node).bands.blend, row.blend, sizeof row.blend);
        // Edits to bands have to be published before evaluating, since evaluate works from the
        // published settings.
        publishBands(inst(node).published, inst(node).bands);
        connect(node, row.links);
        // Creating and connecting may log calls too, so the log is emptied just before the one
        // evaluate under test.
        nodes.clearCalls();
        Color got = evaluate(node);
        EXPECT_EQ(nodes.calls(), row.calls);
        expectColor(got, row.color);
    }
}

TEST_F(ColorBand, EvaluateGivesTheBandColours) {
    struct Row {
        const char *name;
        BlendCurve blend0, blend1;
        std::vector<Link> links;
        Color color;
    } rows[] = {
        {"0.2 in band 0", BLEND_STEP, BLEND_STEP, {scalar("Input", 0.2)}, {0.5, 0.5, 0.5}},
        {"0.35 at Key 0", BLEND_STEP, BLEND_STEP, {scalar("Input", 0.35)}, {0.5, 0.5, 0.5}},
        {"0.5 in band 1", BLEND_STEP, BLEND_STEP, {scalar("Input", 0.5)}, {0.75, 0.75, 0.75}},
        {"0.75 at Key 1", BLEND_STEP, BLEND_STEP, {scalar("Input", 0.75)}, {0.75, 0.75, 0.75}},
        {"0.9 in band 2", BLEND_STEP, BLEND_STEP, {scalar("Input", 0.9)}, {1, 1, 1}},
        {"1.0 at Key 2", BLEND_STEP, BLEND_STEP, {scalar("Input", 1.0)}, {1, 1, 1}},
        {"1.5 counts as 1, Col 3 unreachable",
         BLEND_STEP,
         BLEND_STEP,
         {scalar("Input", 1.5), {"Col 3", {0, 0, 0}}},
         {1, 1, 1}},
        {"0 with band 0 blending gives the base colour",
         BLEND_LINEAR,
         BLEND_STEP,
         {scalar("Input", 0.0)},
         {0, 0, 0}},
        {"below 0 takes the base colour from a connected Color",
         BLEND_EASE_IN,
         BLEND_STEP,
         {scalar("Input", -0.5), {"Color", {0.2, 0.4, 0.6}}},
         {0.2, 0.4, 0.6}},
        {"Input NaN counts as 0, step",
         BLEND_STEP,
         BLEND_STEP,
         {scalar("Input", nan)},
         {0.5, 0.5, 0.5}},
        {"Input NaN counts as 0, blending",
         BLEND_LINEAR,
         BLEND_STEP,
         {scalar("Input", nan)},
         {0, 0, 0}},
        {"Key 0 NaN counts as 0",
         BLEND_STEP,
         BLEND_STEP,
         {scalar("Input", 0.2), scalar("Key 0", nan)},
         {0.75, 0.75, 0.75}},
        {"Ext 1 NaN is a hard edge",
         BLEND_STEP,
         BLEND_LINEAR,
         {scalar("Input", 0.5), scalar("Ext 1", nan)},
         {0.75, 0.75, 0.75}},
        {"connected colour out of range under step",
         BLEND_STEP,
         BLEND_STEP,
         {scalar("Input", 0.5), {"Col 1", {2, 0.5, -1}}},
         {1, 0.5, 0}},
        {"infinite Col 0 leaves band 1 past its transition alone",
         BLEND_STEP,
         BLEND_LINEAR,
         {scalar("Input", 0.7), scalar("Ext 1", 0.5), {"Col 0", {inf, -inf, inf}}},
         {0.75, 0.75, 0.75}},
        {"non-finite Col 0 leaves the base colour at t = 0 alone",
         BLEND_CUBE,
         BLEND_STEP,
         {scalar("Input", 0.0), {"Col 0", {inf, -inf, nan}}, {"Color", {0.2, 0.4, 0.6}}},
         {0.2, 0.4, 0.6}},
        {"connected colour NaN under step",
         BLEND_STEP,
         BLEND_STEP,
         {scalar("Input", 0.5), {"Col 1", {nan, 0.5, nan}}},
         {0, 0.5, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        hostsim::Node &node = makeNode();
        inst(node).bands.blend[0] = row.blend0;
        inst(node).bands.blend[1] = row.blend1;
        publishBands(inst(node).published, inst(node).bands);
        connect(node, row.links);
        expectColor(evaluate(node), row.color);
    }
}

TEST_F(ColorBand, ConnectedKeyOverridesForThatSampleOnly) {
    hostsim::Node &node = makeNode();
    nodes.connect(node, "Input", 0.7);
    expectColor(evaluate(node), {0.75, 0.75, 0.75});

    // Taken after one evaluate and before the key is connected, so the byte comparison below also
    // catches a write to a field this test does not name.
    ColorBandInst before = inst(node);
    nodes.connect(node, "Key 1", 0.6);
    expectColor(evaluate(node), {1, 1, 1}); // 0.7 now lies above Key 1
    // The connected 0.6 applies to the sample alone; the stored key is what the node falls back on
    // once the link is gone.
    EXPECT_EQ(inst(node).bands.keys[1], 0.75);
    EXPECT_EQ(std::memcmp(&before, &inst(node), sizeof before), 0);

    // With the link gone the stored 0.75 counts again, so 0.7 is back in band 1.
    nodes.disconnect(node, "Key 1");
    expectColor(evaluate(node), {0.75, 0.75, 0.75});
}

// Leaves a pattern that is not black on the stack below the caller's frame,
// where the next call's locals will lie.
[[gnu::noinline]] void dirtyTheStack() {
    // Covers 8 KiB of stack. Volatile keeps the stores although nothing reads them, and noinline
    // gives the array a frame of its own, released on return.
    volatile double junk[1024];
    for (volatile double &d : junk) {
        d = 0.75;
    }
}

// The host's input evaluate for scalars; colour inputs write nothing.
NodeInputFuncs *hostInputs = nullptr;
// A plain function pointer cannot carry state, so the host's real table is reached through
// hostInputs, which must be set first. Colour inputs return with value untouched, so the node sees
// whatever it put there itself.
int colourWritesNothing(NodeInputID id, LWNodalAccess *access, void *value) {
    if (reinterpret_cast<hostsim::Input *>(id)->type == NOT_COLOR) {
        return 1;
    }
    return hostInputs->evaluate(id, access, value);
}

// A connected colour input whose network writes no value gives black, as a
// disconnected node's output is, never what the stack held before.
TEST_F(ColorBand, ConnectedColourThatWritesNothingGivesBlack) {
    struct Row {
        const char *name;
        double t;
        BlendCurve blend0;
    };
    // Both samples lie below Key 0 at 0.35. Step reads Col 0 alone, while linear at 0.1 reads Col
    // 0 and Color, so both destinations are covered.
    const Row rows[] = {
        {"band colour", 0.3, BLEND_STEP},
        {"band colour and the base colour it blends from", 0.1, BLEND_LINEAR},
    };
    hostsim::Node &node = makeNode();
    // White links make a real evaluation visible: if the replacement were bypassed, the result
    // would not be black.
    nodes.connect(node, "Color", Color{1, 1, 1});
    nodes.connect(node, "Col 0", Color{1, 1, 1});
    hostInputs = hostServices.nodeInputFuncs;
    // A copy of the host's table with one entry replaced, so connection checks and the scalar
    // Input keep working.
    NodeInputFuncs silent = *hostInputs;
    silent.evaluate = colourWritesNothing;
    hostServices.nodeInputFuncs = &silent;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        inst(node).bands.blend[0] = row.blend0;
        publishBands(inst(node).published, inst(node).bands);
        nodes.connect(node, "Input", row.t);
        // Comes right before evaluate, as a call in between could overwrite the pattern.
        dirtyTheStack();
        expectColor(evaluate(node), Color{0, 0, 0});
    }
    // The replacement table is a local, so the host's own must be back before this function
    // returns and TearDown runs.
    hostServices.nodeInputFuncs = hostInputs;
}

// With Key 2 at 0.8, the three samples fall in band 3, whose upper end is fixed at 1. At 0.85 the
// position is 0.05 / 0.2 = 0.25. If a fourth key of 0.9 were used as the end, it would be 0.05 /
// 0.1 = 0.5 and the colour would shift.
TEST_F(ColorBand, FourthKeyNeverChangesTheOutput) {
    hostsim::Node &node = makeNode();
    inst(node).bands.keys[2] = 0.8; // band 3 reachable
    inst(node).col3 = RgbColor{0.1, 0.2, 0.3};
    // A blending curve is needed here: under step the colour would not depend on the band's width,
    // and a fourth key that was wrongly used could go unnoticed.
    inst(node).bands.blend[3] = BLEND_LINEAR;
    publishBands(inst(node).published, inst(node).bands);
    for (double t : {0.85, 0.95, 1.0}) {
        SCOPED_TRACE(t);
        nodes.connect(node, "Input", t);
        inst(node).bands.keys[3] = 1.0;
        publishBands(inst(node).published, inst(node).bands);
        Color reference = evaluate(node);
        for (double fourth : {0.0, 0.5, 0.9, nan}) {
            inst(node).bands.keys[3] = fourth;
            publishBands(inst(node).published, inst(node).bands);
            // Exact equality is right, since the same arithmetic on the same values must give the
            // same bits.
            EXPECT_EQ(evaluate(node), reference);
        }
    }
}

TEST_F(ColorBand, CopyTakesSettingsAndKeepsTheTargetsOwnIds) {
    hostsim::Node &source = makeNode();
    hostsim::Node &target = makeNode();
    ColorBandInst &from = inst(source);
    ColorBandInst &to = inst(target);
    // Values differ between fields and from the defaults, so a setting that is skipped or copied
    // into the wrong place changes what the target gives.
    const double keys[4] = {0.2, 0.5, 0.8, 0.123};
    const double ext[4] = {0.5, 0.25, 0.75, 0.1};
    const BlendCurve blend[4] = {BLEND_LINEAR, BLEND_CUBE, BLEND_EASE_IN, BLEND_EASE_OUT};
    std::memcpy(from.bands.keys, keys, sizeof keys);
    std::memcpy(from.bands.ext, ext, sizeof ext);
    std::memcpy(from.bands.blend, blend, sizeof blend);
    publishBands(from.published, from.bands);
    from.colr = RgbColor{0.1, 0.0, 0.0};
    from.col0 = RgbColor{0.0, 0.2, 0.0};
    from.col1 = RgbColor{0.0, 0.0, 0.3};
    from.col2 = RgbColor{0.4, 0.4, 0.0};
    from.col3 = RgbColor{0.0, 0.5, 0.5};
    // The target gets its panel before the snapshot while the source has none, so a copy that took
    // over the source's panel field would leave null and fail.
    givePanel(target);
    const ColorBandInst own = to;

    // Null is the success result.
    EXPECT_EQ(colorBandCopy(&to, &from), nullptr);

    EXPECT_EQ(std::memcmp(to.bands.keys, keys, sizeof keys), 0);
    EXPECT_EQ(to.panel, own.panel);
    EXPECT_EQ(to.node, own.node);
    EXPECT_EQ(to.input, own.input);
    EXPECT_EQ(std::memcmp(to.inputs, own.inputs, sizeof own.inputs), 0);
    EXPECT_EQ(to.output, own.output);
    // Shows that the two nodes really have different ids; otherwise the equalities above would
    // prove nothing.
    EXPECT_NE(to.input, from.input);

    // Samples fall on both sides of the keys 0.2, 0.5 and 0.8, so the four bands are exercised.
    // The target is not published again here, so the copy itself must have made the new settings
    // visible to evaluate.
    for (double t : {0.0, 0.1, 0.2, 0.3, 0.45, 0.6, 0.79, 0.85, 0.95, 1.0}) {
        SCOPED_TRACE(t);
        nodes.connect(source, "Input", t);
        nodes.connect(target, "Input", t);
        EXPECT_EQ(evaluate(target), evaluate(source));
    }
}

TEST_F(ColorBand, DestroyReleasesThePanelOnlyWhenThereIsOne) {
    hostsim::Node &bare = makeNode();
    colorBandDestroy(bare.instance);
    // Keeps TearDown from destroying the same instance again.
    bare.instance = nullptr;
    EXPECT_EQ(panel.destroys, 0);

    hostsim::Node &withPanel = makeNode();
    givePanel(withPanel);
    colorBandDestroy(withPanel.instance);
    withPanel.instance = nullptr;
    EXPECT_EQ(panel.destroys, 1);

    // Destroying null does nothing, which TearDown relies on for the nodes nulled above.
    colorBandDestroy(nullptr);
    EXPECT_EQ(panel.destroys, 1);
}

TEST_F(ColorBand, InputEventsRefreshThePanelWhenThereIsOne) {
    hostsim::Node &node = makeNode();
    // Connecting and disconnecting make the host call the node's event handler. Without a panel it
    // must still return 0 and must not call refresh.
    nodes.connect(node, "Key 0", 0.5);
    nodes.disconnect(node, "Key 0");
    EXPECT_EQ(colorBandInputEvent(node.instance, inst(node).inputs[0], NIE_DISCONNECT, 0), 0);
    EXPECT_EQ(panel.refreshes, 0);

    givePanel(node);
    nodes.connect(node, "Col 2", Color{1, 0, 0});
    nodes.disconnect(node, "Col 2");
    // One refresh for the connect and one for the disconnect; the direct call below makes the
    // third.
    EXPECT_EQ(panel.refreshes, 2);
    // Neither a null input id nor an unknown event code matters to the handler: it refreshes the
    // panel whatever they are.
    EXPECT_EQ(colorBandInputEvent(node.instance, nullptr, 12345, NOT_COLOR), 0);
    EXPECT_EQ(panel.refreshes, 3);
}

// Threads share one instance and its published settings, so evaluate must keep per-sample state
// out of the instance. Keys, extents and curves differ from the defaults to bring bands with
// different blends into play.
TEST_F(ColorBand, ConcurrentEvaluationOfOneInstanceMatchesSerial) {
    hostsim::Node &node = makeNode();
    ColorBandInst &cb = inst(node);
    // Three values only: the copy below leaves the fourth key at its default.
    const double keys[3] = {0.25, 0.5, 0.75};
    const BlendCurve blend[4] = {BLEND_LINEAR, BLEND_STEP, BLEND_CUBE, BLEND_EASE_OUT};
    std::memcpy(cb.bands.keys, keys, sizeof keys);
    std::memcpy(cb.bands.blend, blend, sizeof blend);
    for (double &e : cb.bands.ext) {
        e = 0.6;
    }
    publishBands(cb.published, cb.bands);
    cb.col3 = RgbColor{0.2, 0.9, 0.4};
    nodes.connect(node, "Input", hostsim::InputFunction([](const LWNodalAccess &access) {
                      return Color{access.oPos[0], 0, 0};
                  }));
    nodes.connect(node, "Col 1", hostsim::InputFunction([](const LWNodalAccess &access) {
                      return Color{access.oPos[1], 1.0 - access.oPos[1], 0.5};
                  }));
    // The call log is shared by the threads, and the results are what is compared here, not the
    // calls.
    nodes.setRecording(false);

    const int samples = 2000;
    expectConcurrentMatchesSerial(nodes, node, colorBandEvaluate, samples, [](int i) {
        LWNodalAccess a = hostsim::sampleAt(0.0, 0.0);
        // Runs from -0.1 to just under 1.1, so samples beyond both ends are included. The second
        // coordinate steps through 0, 1/6 and so on to 1 and varies Col 1. Both depend on i alone,
        // so the serial and the threaded pass see identical samples.
        a.oPos[0] = -0.1 + 1.2 * i / samples;
        a.oPos[1] = (i % 7) / 6.0;
        return a;
    });
}

// A panel edit while render threads evaluate: every sample gives the colour
// of the settings before the edit or after it, never of a mix (Key 0 moves
// the edge between bands 0 and 1 and both their transition widths).
TEST_F(ColorBand, PanelEditsDuringEvaluateGiveTheOldOrTheNewSettings) {
    hostsim::Node &node = makeNode();
    ColorBandInst &cb = inst(node);
    // Linear blending makes the colour depend on position within a band, so a key paired with the
    // wrong width shows. Under step, only the choice of band would.
    for (uint32_t i = 0; i < 4; ++i) {
        int32_t curve = BLEND_LINEAR;
        ASSERT_EQ(colorBandSet(&cb, VID_FLAG0 + i, &curve), 1);
    }
    nodes.connect(node, "Input", hostsim::InputFunction([](const LWNodalAccess &access) {
                      return Color{access.oPos[0], 0, 0};
                  }));
    nodes.setRecording(false);
    const int samples = 512;
    auto accessOf = [](int i) {
        LWNodalAccess a = hostsim::sampleAt(0.0, 0.0);
        a.oPos[0] = double(i) / samples;
        return a;
    };
    // Far enough apart to tell the settings apart: at 0.4, Key 0 at 0.2 gives band 1 at 0.2 / 0.55
    // and a grey near 0.591, while 0.6 gives band 0 at 0.4 / 0.6 and a grey near 0.333.
    double key0[2] = {0.2, 0.6};
    std::vector<Color> expected[2];
    // Both sets of reference colours are computed before a reader starts. The readers then only
    // read these vectors, so they need no lock.
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(colorBandSet(&cb, VID_KEY0, &key0[k]), 1);
        for (int i = 0; i < samples; ++i) {
            expected[k].push_back(nodes.evaluate(node, colorBandEvaluate, accessOf(i)));
        }
    }
    // Set to the full number of readers before the first one starts; counting up inside the
    // threads could let the edit loop below see zero and stop at once.
    std::atomic<int> running{4};
    std::atomic<int> mixed{0};
    std::vector<std::thread> readers;
    for (int w = 0; w < 4; ++w) {
        readers.emplace_back([&, w] {
            for (int round = 0; round < 200; ++round) {
                for (int i = 0; i < samples; ++i) {
                    LWNodalAccess access = accessOf(i);
                    // Gives each reader its own context index, so that the threads do not present
                    // themselves as the same one.
                    access.ResourceContextIndex = w;
                    Color c = nodes.evaluate(node, colorBandEvaluate, access);
                    // Adds 1 when the colour equals neither reference for this sample. The
                    // comparison is exact, since either set of settings must reproduce its serial
                    // result bit for bit.
                    mixed += c != expected[0][size_t(i)] && c != expected[1][size_t(i)];
                }
            }
            --running;
        });
    }
    // This thread is the single writer. It alternates the two keys until the last reader has
    // finished, so edits continue throughout the reading instead of ending after a fixed number.
    for (int edits = 0; running > 0; ++edits) {
        colorBandSet(&cb, VID_KEY0, &key0[edits & 1]);
    }
    // The readers hold references to locals of this test, so they must be joined before it
    // returns, and joining also makes the final count of mixed complete.
    for (std::thread &reader : readers) {
        reader.join();
    }
    EXPECT_EQ(mixed, 0);
}

} // namespace
