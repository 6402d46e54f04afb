// Panel values, change handling and the panel tables of both nodes.
#include "hostsim/services/host.h"
#include "imageramp/imageband.h"
#include "imageramp/imagechoice.h"
#include "module/activation.h"
#include "module/services/services.h"
#include "panels/layoutrows.h"
#include "panels/panels.h"
#include "ramp/colorband.h"
#include "tests/support/servicetable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using hostsim::Panel;

// The curve controls' choices, in BlendCurve code order.
const char *const curveNames[] = {"step", "linear", "cube", "eIn", "Out"};

// A node of either kind with its panel opened as the host opens it.
class PanelTest : public ServiceTableTest {
protected:
    // The base fixture goes first, then the node services are put into hostServices before a test
    // creates a node. A fatal failure here makes GoogleTest skip the test body but still run
    // TearDown.
    void SetUp() override {
        ServiceTableTest::SetUp();
        ASSERT_EQ(acquireNodeServices(hostServices, host.global()), 0);
    }
    // A test may open one node, both or none, so each pointer is checked. The instances are
    // destroyed while host still exists, since members outlive TearDown, and before the base
    // fixture's own TearDown.
    void TearDown() override {
        if (colorBand != nullptr) {
            colorBandDestroy(colorBand);
        }
        if (imageBand != nullptr) {
            imageBandDestroy(imageBand);
        }
        ServiceTableTest::TearDown();
    }

    // Call this at most once in a test: TearDown destroys only the instance that colorBand points
    // to last. The node member is replaced as well, so after both nodes are opened it refers to
    // the later one.
    Panel &openColorBand() {
        node = &host.nodes().createNode(colorBandCreate);
        colorBand = static_cast<ColorBandInst *>(node->instance);
        return open(colorBandInterfaceActivate, colorBand);
    }
    Panel &openImageBand() {
        node = &host.nodes().createNode(imageBandCreate);
        imageBand = static_cast<ImageBandInst *>(node->instance);
        return open(imageBandInterfaceActivate, imageBand);
    }
    // Activates the interface and returns the host's view of the panel it made. The checks are
    // EXPECT because ASSERT needs a function returning void. Calls recorded while the panel was
    // being built are cleared, so a test sees only what it causes itself.
    Panel &open(ActivateFunc *activate, LWInstance inst) {
        LWInterface ui{inst, nullptr, nullptr, nullptr};
        EXPECT_EQ(activate(4, host.global(), &ui, nullptr), AFUNC_OK);
        EXPECT_NE(ui.panel, nullptr);
        host.xpanel().clearCalls();
        return Panel::of(ui.panel);
    }

    hostsim::Host host;
    // The node opened last, not owned here; connecting inputs goes through it, so use it before
    // opening the other kind.
    hostsim::Node *node = nullptr;
    ColorBandInst *colorBand = nullptr;
    ImageBandInst *imageBand = nullptr;
};

// Ties a panel value id to the node input that governs it and to the field that stores it. The
// instance is passed as void * so that both node kinds can share the row type and checkGoverned.
struct GovernedValue {
    const char *name;
    uint32_t vid;
    const char *input;
    void *(*field)(void *inst);
    size_t size; // of the field: one double, or three for a colour
};

// The last two members of a row: the field of a node record, and its size.
#define CB_FIELD(expr)                                                                             \
    [](void *i) -> void * { return &static_cast<ColorBandInst *>(i)->expr; },                      \
        sizeof(static_cast<ColorBandInst *>(nullptr)->expr)
// The macro expands to two initialisers, the accessor and the size. The operand of sizeof is not
// evaluated, so the null pointer only names the field's type and is not read through.
#define IB_FIELD(expr)                                                                             \
    [](void *i) -> void * { return &static_cast<ImageBandInst *>(i)->expr; },                      \
        sizeof(static_cast<ImageBandInst *>(nullptr)->expr)

// The curve ids VID_FLAG0 to VID_FLAG3 are left out on purpose: they keep their value whatever is
// connected, as CurvesAndImageAlwaysHaveAValue checks.
const GovernedValue colorBandGoverned[] = {
    {"key 0", VID_KEY0, "Key 0", CB_FIELD(bands.keys[0])},
    {"key 1", VID_KEY1, "Key 1", CB_FIELD(bands.keys[1])},
    {"key 2", VID_KEY2, "Key 2", CB_FIELD(bands.keys[2])},
    {"base colour", VID_COLR, "Color", CB_FIELD(colr)},
    {"colour 0", VID_COL0, "Col 0", CB_FIELD(col0)},
    {"colour 1", VID_COL1, "Col 1", CB_FIELD(col1)},
    {"colour 2", VID_COL2, "Col 2", CB_FIELD(col2)},
    {"colour 3", VID_COL3, "Col 3", CB_FIELD(col3)},
    {"ext 0", VID_EXT0, "Ext 0", CB_FIELD(bands.ext[0])},
    {"ext 1", VID_EXT1, "Ext 1", CB_FIELD(bands.ext[1])},
    {"ext 2", VID_EXT2, "Ext 2", CB_FIELD(bands.ext[2])},
    {"ext 3", VID_EXT3, "Ext 3", CB_FIELD(bands.ext[3])},
};

// There are no colour rows, as this node refuses the colour ids. TextureV takes their place as the
// value that only this node has.
const GovernedValue imageBandGoverned[] = {
    {"key 0", VID_KEY0, "Key 0", IB_FIELD(bands.keys[0])},
    {"key 1", VID_KEY1, "Key 1", IB_FIELD(bands.keys[1])},
    {"key 2", VID_KEY2, "Key 2", IB_FIELD(bands.keys[2])},
    {"ext 0", VID_EXT0, "Ext 0", IB_FIELD(bands.ext[0])},
    {"ext 1", VID_EXT1, "Ext 1", IB_FIELD(bands.ext[1])},
    {"ext 2", VID_EXT2, "Ext 2", IB_FIELD(bands.ext[2])},
    {"ext 3", VID_EXT3, "Ext 3", IB_FIELD(bands.ext[3])},
    {"TextureV", VID_TEXV, "TextureV", IB_FIELD(texV)},
};

// Connected, the value has none to show; disconnected, the old one is back.
void checkGoverned(hostsim::Host &host, hostsim::Node &node, Panel &panel, void *inst,
                   const GovernedValue &row) {
    SCOPED_TRACE(row.name);
    void *field = row.field(inst);
    // The panel is given the address of the field inside the node record, not a copy, so pointer
    // equality is the right test.
    EXPECT_EQ(panel.get(row.vid), field);
    // Keeps the field's bytes, 8 for a double or 24 for a colour where a double has 8 bytes, to
    // show that connecting an input does not overwrite the value the user entered.
    std::vector<unsigned char> before(static_cast<unsigned char *>(field),
                                      static_cast<unsigned char *>(field) + row.size);
    host.nodes().connect(node, row.input, 0.25);
    EXPECT_EQ(panel.get(row.vid), nullptr);
    host.nodes().disconnect(node, row.input);
    EXPECT_EQ(panel.get(row.vid), field);
    EXPECT_EQ(std::memcmp(field, before.data(), row.size), 0);
}

TEST_F(PanelTest, ColorBandValueIsAbsentWhileItsInputIsConnected) {
    Panel &panel = openColorBand();
    // One panel serves all rows. That works because checkGoverned leaves each input disconnected
    // again.
    for (const GovernedValue &row : colorBandGoverned) {
        checkGoverned(host, *node, panel, colorBand, row);
    }
}

TEST_F(PanelTest, ImageBandValueIsAbsentWhileItsInputIsConnected) {
    Panel &panel = openImageBand();
    for (const GovernedValue &row : imageBandGoverned) {
        checkGoverned(host, *node, panel, imageBand, row);
    }
}

TEST_F(PanelTest, CurvesAndImageAlwaysHaveAValue) {
    Panel &colorPanel = openColorBand();
    // Connecting every input is the strongest case: whatever still has a value afterwards is
    // governed by none of them.
    for (const auto &input : node->inputs) {
        host.nodes().connect(*node, input->name, 0.5);
    }
    for (int k = 0; k < 4; ++k) {
        // Relies on the four curve ids being consecutive, so that VID_FLAG0 + 2 is VID_FLAG2.
        EXPECT_EQ(colorPanel.get(VID_FLAG0 + k), &colorBand->bands.blend[k]);
    }
    // This node has no image and no TextureV, so the ids give null because they are unknown to it,
    // not because of the connections.
    EXPECT_EQ(colorPanel.get(VID_IMAGE), nullptr);
    EXPECT_EQ(colorPanel.get(VID_TEXV), nullptr);
    EXPECT_EQ(colorPanel.get(0), nullptr);

    // Opening the image band also moves node to the new node, so the loop below connects the image
    // band's inputs.
    Panel &imagePanel = openImageBand();
    for (const auto &input : node->inputs) {
        host.nodes().connect(*node, input->name, 0.5);
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(imagePanel.get(VID_FLAG0 + k), &imageBand->bands.blend[k]);
    }
    EXPECT_EQ(imagePanel.get(VID_IMAGE), &imageBand->imageIndex);
}

TEST_F(PanelTest, ColorBandStoresWhatItIsGiven) {
    Panel &panel = openColorBand();
    // The return value 1 means the value was taken. 1.7 and -0.2 lie outside 0 to 1 and 7 is
    // beyond the last curve code, 4, yet all are stored as given: this node's set neither clamps
    // nor rejects them.
    EXPECT_EQ(panel.setFloat(VID_KEY0, 1.7), 1);
    EXPECT_EQ(colorBand->bands.keys[0], 1.7);
    EXPECT_EQ(panel.setFloat(VID_EXT0, -0.2), 1);
    EXPECT_EQ(colorBand->bands.ext[0], -0.2);
    EXPECT_EQ(panel.setInt(VID_FLAG3, 7), 1);
    EXPECT_EQ(colorBand->bands.blend[3], 7);

    // A colour takes exactly three doubles, touching its neighbours not at all.
    host.nodes().connect(*node, "Key 2", 0.5);
    // A copy of the whole record, taken just before the colour is set, so that col0 and col2 on
    // either side can be compared byte for byte afterwards.
    ColorBandInst before = *colorBand;
    EXPECT_EQ(panel.setColor(VID_COL1, {2.0, -1.0, 0.25}), 1);
    EXPECT_EQ(colorBand->col1.r, 2.0);
    EXPECT_EQ(colorBand->col1.g, -1.0);
    EXPECT_EQ(colorBand->col1.b, 0.25);
    EXPECT_EQ(std::memcmp(&colorBand->col0, &before.col0, sizeof before.col0), 0);
    EXPECT_EQ(std::memcmp(&colorBand->col2, &before.col2, sizeof before.col2), 0);
    // Set does not care that the governing input is connected.
    EXPECT_EQ(panel.setFloat(VID_KEY2, 0.9), 1);
    EXPECT_EQ(colorBand->bands.keys[2], 0.9);
}

// A refused id must do three things: set returns 0, get returns null, and not one byte of the node
// record changes.
TEST_F(PanelTest, IdsANodeDoesNotStoreAreRefused) {
    struct Row {
        const char *name;
        bool imageNode;
        uint32_t vid;
    };
    const Row rows[] = {
        {"colour band: image", false, VID_IMAGE},    {"colour band: edit", false, VID_EDIT},
        {"colour band: TextureV", false, VID_TEXV},  {"colour band: id 0", false, 0},
        {"image band: base colour", true, VID_COLR}, {"image band: colour 3", true, VID_COL3},
        {"image band: edit", true, VID_EDIT},        {"image band: 0x8014", true, 0x8014},
    };
    Panel &colorPanel = openColorBand();
    Panel &imagePanel = openImageBand();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Panel &panel = row.imageNode ? imagePanel : colorPanel;
        // The cast gives both branches a common type; two unrelated record pointers could not
        // share one conditional expression.
        void *inst = row.imageNode ? static_cast<void *>(imageBand) : colorBand;
        size_t size = row.imageNode ? sizeof(ImageBandInst) : sizeof(ColorBandInst);
        std::vector<unsigned char> before(static_cast<unsigned char *>(inst),
                                          static_cast<unsigned char *>(inst) + size);
        // Three doubles, so that an id wrongly taken for a colour still reads within the array.
        // The write would then show up in the comparison of the record.
        double value[3] = {0.5, 0.5, 0.5};
        EXPECT_EQ(panel.set(row.vid, value), 0);
        EXPECT_EQ(panel.get(row.vid), nullptr);
        EXPECT_EQ(std::memcmp(inst, before.data(), size), 0);
    }
}

// TextureV is held within 0.01 to 0.99: 1.5 is stored as 0.99 and -3.0 as 0.01. NaN compares false
// with both bounds, so it needs its own row; it must end at 0.01 and not reach the record. The
// keys and exts below are stored unclamped, even outside 0 to 1.
TEST_F(PanelTest, ImageBandClampsOnlyTextureV) {
    struct Row {
        const char *name;
        double entered;
        double stored;
    };
    const Row rows[] = {
        {"inside", 0.5, 0.5},        {"above", 1.5, 0.99},   {"below", -3.0, 0.01},
        {"not a number", NAN, 0.01}, {"lowest", 0.01, 0.01}, {"highest", 0.99, 0.99},
    };
    Panel &panel = openImageBand();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(panel.setFloat(VID_TEXV, row.entered), 1);
        EXPECT_EQ(imageBand->texV, row.stored);
    }
    EXPECT_EQ(panel.setFloat(VID_KEY1, 1.7), 1);
    EXPECT_EQ(imageBand->bands.keys[1], 1.7);
    EXPECT_EQ(panel.setFloat(VID_EXT3, -0.2), 1);
    EXPECT_EQ(imageBand->bands.ext[3], -0.2);
    EXPECT_EQ(panel.setInt(VID_FLAG1, 3), 1);
    EXPECT_EQ(imageBand->bands.blend[1], 3);
}

TEST_F(PanelTest, ChoosingNoImageClearsTheChoice) {
    Panel &panel = openImageBand();
    imageBand->imageIndex = 3;
    // Any non-null pointer will do, since the test only needs to see it cleared.
    imageBand->image = reinterpret_cast<LWImageID>(imageBand);
    // Index 0 is the choice of no image. The id and the index must be cleared together, or the
    // record would name an image in one field and none in the other.
    EXPECT_EQ(panel.setInt(VID_IMAGE, 0), 1);
    EXPECT_EQ(imageBand->image, nullptr);
    EXPECT_EQ(imageBand->imageIndex, 0);
}

TEST_F(PanelTest, CurveControlsOfferFiveChoices) {
    const std::vector<std::string> curves(std::begin(curveNames), std::end(curveNames));
    Panel &panel = openColorBand();
    for (int k = 0; k < 4; ++k) {
        // The order matters as much as the text: the position of a choice is the number stored as
        // the curve code, as the check of choice 4 below shows.
        EXPECT_EQ(panel.choices(VID_FLAG0 + k), curves);
    }
    panel.setInt(VID_FLAG2, 4); // "Out"
    EXPECT_EQ(colorBand->bands.blend[2], BLEND_EASE_OUT);
    Panel &imagePanel = openImageBand();
    EXPECT_EQ(imagePanel.choices(VID_FLAG3), curves);
}

TEST_F(PanelTest, ChangeEventsThatTellTheHost) {
    struct Row {
        const char *name;
        bool imageNode;
        int event;
        bool updates;
    };
    // Both nodes tell the host on events 1 and 2 and stay silent on 3 and 5. They differ at event
    // 4, focus, where only the image band reports.
    const Row rows[] = {
        {"colour band, track", false, 1, true}, {"colour band, value", false, 2, true},
        {"colour band, 3", false, 3, false},    {"colour band, focus", false, 4, false},
        {"colour band, 5", false, 5, false},    {"image band, track", true, 1, true},
        {"image band, value", true, 2, true},   {"image band, 3", true, 3, false},
        {"image band, focus", true, 4, true},   {"image band, 5", true, 5, false},
    };
    Panel &colorPanel = openColorBand();
    Panel &imagePanel = openImageBand();
    // Focus rechecks the image against the list, which here is empty.
    LWImageList emptyList{};
    // Lambdas without captures convert to the plain function pointers the list structure holds. A
    // null first image means that the scene has none.
    emptyList.first = []() -> LWImageID { return nullptr; };
    emptyList.next = [](LWImageID) -> LWImageID { return nullptr; };
    hostServices.imageList = &emptyList;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Panel &panel = row.imageNode ? imagePanel : colorPanel;
        void *inst = row.imageNode ? static_cast<void *>(imageBand) : colorBand;
        host.instUpdate().clearCalls();
        panel.notify(VID_KEY0, row.event);
        const auto &updates = host.instUpdate().calls();
        // ASSERT, because updates[0] is read next and would be out of range if no update had been
        // recorded.
        ASSERT_EQ(updates.size(), row.updates ? 1u : 0u);
        if (row.updates) {
            // The host finds the node by this class name together with the instance pointer, so
            // the two must match the node whose panel changed.
            EXPECT_EQ(updates[0].className, "NodeHandler");
            EXPECT_EQ(updates[0].inst, inst);
        }
    }
}

TEST_F(PanelTest, ImageBandFocusRechecksTheImageThenRedrawsThenTellsTheHost) {
    Panel &panel = openImageBand();
    LWImageList emptyList{};
    emptyList.first = []() -> LWImageID { return nullptr; };
    emptyList.next = [](LWImageID) -> LWImageID { return nullptr; };
    hostServices.imageList = &emptyList;
    // An image that has left the scene is dropped.
    imageBand->image = reinterpret_cast<LWImageID>(&emptyList);
    imageBand->imageIndex = 2;
    // Starts at -1, a count the panel cannot have, so a missing update call fails the last check.
    int refreshesAtUpdate = -1;
    // Reads the redraw count at the moment the host is told. If the count was 0, it must already
    // be 1 inside the callback; telling the host first would record 0.
    host.instUpdate().onCall = [&] { refreshesAtUpdate = panel.refreshes; };
    int refreshes = panel.refreshes;
    panel.focus();
    EXPECT_EQ(imageBand->image, nullptr);
    EXPECT_EQ(imageBand->imageIndex, 0);
    EXPECT_EQ(panel.refreshes, refreshes + 1);
    EXPECT_EQ(refreshesAtUpdate, refreshes + 1);
}

TEST_F(PanelTest, ChangeNotifyWithoutPanelDataDoesNothing) {
    ASSERT_TRUE(acquirePanelServices(hostServices, host.global()));
    // Made directly through the panel functions, not by a node's activation, so no node instance
    // is attached. Both handlers must return early for the events that would otherwise report or
    // redraw.
    LWXPanelID bare = host.xpanel().funcs()->create(LWXP_VIEW, nullptr);
    for (int event : {1, 2, 4}) {
        colorBandChangeNotify(bare, 0, 0, event);
        imageBandChangeNotify(bare, 0, 0, event);
    }
    EXPECT_TRUE(host.instUpdate().calls().empty());
    EXPECT_EQ(Panel::of(bare).refreshes, 0);
}

// The tables as the host reads them, checked against the rows they are made
// from.
struct ControlRow {
    uint32_t id;
    const char *label;
    const char *ctrlClass;
    const char *dataType; // null for a control with no data entry
};

// COLOR_BAND_ROWS and IMAGE_BAND_ROWS take two macros and apply them to their rows: one for
// controls with a value, one for buttons. Here each row becomes an initialiser, and the closing
// comma separates it from the next.
#define LAYOUT_VALUE(id, label, ctrlClass, dataType) {id, label, ctrlClass, dataType},
#define LAYOUT_BUTTON(id, label, ctrlClass) {id, label, ctrlClass, nullptr},
const ControlRow colorBandLayout[] = {COLOR_BAND_ROWS(LAYOUT_VALUE, LAYOUT_BUTTON)};
const ControlRow imageBandLayout[] = {IMAGE_BAND_ROWS(LAYOUT_VALUE, LAYOUT_BUTTON)};
// Checked at compile time, so a row added without raising the control count stops the build.
static_assert(std::size(colorBandLayout) == COLOR_BAND_CONTROL_COUNT, "colour band rows");
static_assert(std::size(imageBandLayout) == IMAGE_BAND_CONTROL_COUNT, "image band rows");

// The data type the host stores each control class's value as.
struct ClassType {
    const char *ctrlClass;
    const char *dataType; // null: the control holds no value
};
// Both choice classes store an integer. A class missing from this list fails checkRows, so a new
// kind of control needs an entry here.
const ClassType classTypes[] = {
    {"float", "float"},     {"percent", "percent"},    {"color", "color"},
    {"iChoice", "integer"}, {"iPopChoice", "integer"}, {"vButton", nullptr},
};

// Every row's data type is its class's, and no id stands twice.
template <size_t N>
void checkRows(const ControlRow (&rows)[N]) {
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const ClassType *type = nullptr;
        for (const ClassType &t : classTypes) {
            if (std::strcmp(t.ctrlClass, rows[i].ctrlClass) == 0) {
                type = &t;
            }
        }
        // ASSERT, because type is dereferenced below. It leaves checkRows only; the calling test
        // goes on.
        ASSERT_NE(type, nullptr) << rows[i].ctrlClass;
        if (type->dataType == nullptr) {
            EXPECT_EQ(rows[i].dataType, nullptr);
        } else {
            EXPECT_STREQ(rows[i].dataType, type->dataType);
        }
        // Looking only at earlier rows compares each pair once.
        for (size_t j = 0; j < i; ++j) {
            EXPECT_NE(rows[j].id, rows[i].id);
        }
    }
}

template <size_t N>
void checkLayout(const ControlRow (&expected)[N], const LWXPanelControl *controls,
                 const LWXPanelDataDesc *data) {
    // Counts data entries apart from controls, because a button has a control but no data. With a
    // button as the third row, the fourth control belongs to data entry 2, not 3.
    size_t d = 0;
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        EXPECT_EQ(controls[i].cid, expected[i].id);
        EXPECT_STREQ(controls[i].label, expected[i].label);
        EXPECT_STREQ(controls[i].ctrlclass, expected[i].ctrlClass);
        if (expected[i].dataType != nullptr) {
            EXPECT_EQ(data[d].vid, expected[i].id);
            EXPECT_STREQ(data[d].name, "");
            EXPECT_STREQ(data[d].datatype, expected[i].dataType);
            ++d;
        }
    }
    // Both tables end in a zeroed entry: the controls after N entries, the data descriptions after
    // d. An extra or missing entry shifts the end and fails here.
    EXPECT_EQ(controls[N].cid, 0u);
    EXPECT_EQ(controls[N].label, nullptr);
    EXPECT_EQ(controls[N].ctrlclass, nullptr);
    EXPECT_EQ(data[d].vid, 0u);
    EXPECT_EQ(data[d].name, nullptr);
    EXPECT_EQ(data[d].datatype, nullptr);
}

TEST(PanelTables, ControlsAndDataDescriptions) {
    {
        SCOPED_TRACE("colour band");
        // The rows are checked on their own first. checkLayout compares the tables with those same
        // rows, so a mistake in a row would otherwise agree with itself.
        checkRows(colorBandLayout);
        checkLayout(colorBandLayout, colorBandControls, colorBandDataDesc);
    }
    {
        SCOPED_TRACE("image band");
        checkRows(imageBandLayout);
        checkLayout(imageBandLayout, imageBandControls, imageBandDataDesc);
    }
}

// A control holds a value exactly where its node gives one for its id.
TEST_F(PanelTest, RowsWithADataTypeAreTheNodesValues) {
    struct Node {
        const char *name;
        const ControlRow *rows;
        size_t count;
        bool imageNode;
    };
    const Node nodes[] = {
        {"colour band", colorBandLayout, std::size(colorBandLayout), false},
        {"image band", imageBandLayout, std::size(imageBandLayout), true},
    };
    for (const Node &n : nodes) {
        Panel &panel = n.imageNode ? openImageBand() : openColorBand();
        for (size_t i = 0; i < n.count; ++i) {
            SCOPED_TRACE(std::string(n.name) + ", row " + std::to_string(i + 1));
            // No input is connected on the new nodes, so a null here means that the node has no
            // value for the id, not that a connection hides it.
            EXPECT_EQ(panel.get(n.rows[i].id) != nullptr, n.rows[i].dataType != nullptr);
        }
    }
}

TEST(PanelTables, BlendCurveNames) {
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(blendCurveNames[i], curveNames[i]);
    }
    // The list of names ends in a null pointer directly after the five curves, which marks its end
    // for a reader that is given no count.
    EXPECT_EQ(blendCurveNames[5], nullptr);
}

// One hint entry as the layout lists it: tag, arguments, then an id list.
struct HintRow {
    // The low seven bits give the number of argument words, and bit 0x80 says that an id list
    // follows; hintWords walks the table by these two.
    uintptr_t tag;
    std::vector<uintptr_t> args;
    std::vector<uintptr_t> ids;
};

// Hint tables mix ids, counts and pointers, so all are compared as integers of pointer size.
uintptr_t word(const void *p) {
    return reinterpret_cast<uintptr_t>(p);
}
// Function pointers do not convert to const void *, so they need a helper apart from word.
template <typename F>
uintptr_t fn(F *f) {
    return reinterpret_cast<uintptr_t>(f);
}

// Each id list and the table end in a 0 word.
std::vector<uintptr_t> flatten(const std::vector<HintRow> &rows) {
    std::vector<uintptr_t> words;
    for (const HintRow &row : rows) {
        words.push_back(row.tag);
        words.insert(words.end(), row.args.begin(), row.args.end());
        // Rows without ids add no 0 of their own. A group of three ids becomes five words: the
        // tag, the ids and the closing 0.
        if (!row.ids.empty()) {
            words.insert(words.end(), row.ids.begin(), row.ids.end());
            words.push_back(0);
        }
    }
    words.push_back(0);
    return words;
}

// The words of a table up to its ending 0, walked as the host walks them.
size_t hintWords(const LWXPanelHint *table) {
    size_t i = 0;
    while (word(table[i]) != 0) {
        uintptr_t tag = word(table[i++]);
        // Arguments are skipped by count because they may themselves be 0. A HINT_RANGE row has 0
        // as its second argument, which would look like the end of the table to a plain search for
        // 0.
        i += tag & 0x7F;
        if ((tag & 0x80) != 0) {
            while (word(table[i]) != 0) {
                ++i;
            }
            // Steps over the 0 that closes the id list, so that it is not taken for the end of the
            // table.
            ++i;
        }
    }
    return i + 1;
}

// The expected word count is passed as a plain number, independent of both the walk and flatten,
// so an error common to those two still shows.
void checkHints(const std::vector<HintRow> &rows, const LWXPanelHint *table, size_t words) {
    size_t size = hintWords(table);
    EXPECT_EQ(size, words);
    std::vector<uintptr_t> expected = flatten(rows);
    ASSERT_EQ(expected.size(), size);
    for (size_t i = 0; i < size; ++i) {
        EXPECT_EQ(word(table[i]), expected[i]) << "word " << i;
    }
    // The last row of both tables carries an id list, so two zeros must stand at the end: one
    // closes the list and one the table.
    EXPECT_EQ(word(table[size - 2]), 0u);
    EXPECT_EQ(word(table[size - 1]), 0u);
}

TEST(PanelTables, ColorBandHints) {
    const uintptr_t curves = word(blendCurveNames);
    std::vector<HintRow> rows = {{HINT_CHANGE_NOTIFY, {fn(colorBandChangeNotify)}, {}}};
    for (uintptr_t id : {VID_FLAG0, VID_FLAG1, VID_FLAG2, VID_FLAG3}) {
        rows.push_back({HINT_CHOICE_LIST, {id, curves, 0}, {}});
    }
    for (uintptr_t id :
         {VID_KEY0, VID_KEY1, VID_KEY2, VID_COLR, VID_COL0, VID_COL1, VID_COL2, VID_COL3}) {
        rows.push_back({HINT_RAMP_MEMBER, {id, 0}, {}});
    }
    // Used for both the range and the slider rows, so the two sets name the same ids in the same
    // order.
    const uintptr_t doubles[] = {VID_KEY0, VID_KEY1, VID_KEY2, VID_EXT0,
                                 VID_EXT1, VID_EXT2, VID_EXT3};
    for (uintptr_t id : doubles) {
        rows.push_back({HINT_RANGE, {id, 0, 1, 5}, {}});
    }
    for (uintptr_t id : doubles) {
        rows.push_back({HINT_SLIDER, {id, 1, 1}, {}});
    }
    rows.push_back({HINT_GROUP, {}, {VID_KEY0, VID_KEY1, VID_KEY2}});
    rows.push_back({HINT_GROUP, {}, {VID_FLAG0, VID_FLAG1, VID_FLAG2, VID_FLAG3}});
    // The first curve disables the base colour as well as its ext; the other three curves disable
    // one ext each.
    rows.push_back({HINT_DISABLED_BY, {VID_FLAG0, 0, 0, 0}, {VID_COLR, VID_EXT0}});
    rows.push_back({HINT_DISABLED_BY, {VID_FLAG1, 0, 0, 0}, {VID_EXT1}});
    rows.push_back({HINT_DISABLED_BY, {VID_FLAG2, 0, 0, 0}, {VID_EXT2}});
    rows.push_back({HINT_DISABLED_BY, {VID_FLAG3, 0, 0, 0}, {VID_EXT3}});
    // The 146 words are 2 for the change handler, 16 for choice lists, 24 for ramp members, 35 for
    // ranges, 28 for sliders, 5 and 6 for the groups, 8 and three times 7 for the disabling rows,
    // and the final 0.
    checkHints(rows, colorBandHints, 146);
}

TEST(PanelTables, ImageBandHints) {
    const uintptr_t curves = word(blendCurveNames);
    std::vector<HintRow> rows = {
        {HINT_CHANGE_NOTIFY, {fn(imageBandChangeNotify)}, {}},
        {HINT_POPUP, {VID_IMAGE, fn(imagePopupCount), fn(imagePopupName)}, {}},
        {HINT_BUTTON, {VID_EDIT, fn(editImageButton)}, {}},
    };
    for (uintptr_t id : {VID_FLAG0, VID_FLAG1, VID_FLAG2, VID_FLAG3}) {
        rows.push_back({HINT_CHOICE_LIST, {id, curves, 0}, {}});
    }
    // TextureV joins the keys and exts here, giving eight range and eight slider rows against
    // seven in the colour band.
    const uintptr_t doubles[] = {VID_KEY0, VID_KEY1, VID_KEY2, VID_EXT0,
                                 VID_EXT1, VID_EXT2, VID_EXT3, VID_TEXV};
    for (uintptr_t id : doubles) {
        rows.push_back({HINT_RANGE, {id, 0, 1, 5}, {}});
    }
    for (uintptr_t id : doubles) {
        rows.push_back({HINT_SLIDER, {id, 1, 1}, {}});
    }
    rows.push_back({HINT_GROUP, {}, {VID_FLAG0, VID_FLAG1, VID_FLAG2, VID_FLAG3}});
    // This node has no base colour, so the first curve disables only its ext, like the others.
    rows.push_back({HINT_DISABLED_BY, {VID_FLAG0, 0, 0, 0}, {VID_EXT0}});
    rows.push_back({HINT_DISABLED_BY, {VID_FLAG1, 0, 0, 0}, {VID_EXT1}});
    rows.push_back({HINT_DISABLED_BY, {VID_FLAG2, 0, 0, 0}, {VID_EXT2}});
    rows.push_back({HINT_DISABLED_BY, {VID_FLAG3, 0, 0, 0}, {VID_EXT3}});
    // The 132 words are 2, 4 and 3 for the handler, popup and button, 16 for choice lists, 40 for
    // ranges, 32 for sliders, 6 for the group, four times 7 for the disabling rows, and the final
    // 0.
    checkHints(rows, imageBandHints, 132);
}

} // namespace
