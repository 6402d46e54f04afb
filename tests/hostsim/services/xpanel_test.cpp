// The stand-in panel service as the host publishes it: what get and set
// exchange for each data type, what each hint tag consumes and what the
// panel records of it, and gets that return null.
#include "hostsim/drivers/noderun.h"
#include "hostsim/drivers/panelmodel.h"
#include "hostsim/services/host.h"
#include "hostsim/services/xpanelhints.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using hostsim::Exchange;

// The plug-in's side of the panel: what its get and set do, per test.
std::function<void *(uint32_t)> onGet;
std::function<int(uint32_t, void *)> onSet;
// The panel takes plain function pointers, which cannot capture, so this forwards to a
// std::function that each test can fill with a lambda over its own locals. The first argument, the
// plug-in's data pointer, is ignored. onGet must be assigned before the panel reads a value, since
// calling an empty std::function throws std::bad_function_call.
void *pluginGet(void *, uint32_t vid) {
    return onGet(vid);
}
// Counterpart of pluginGet. The result of onSet goes back to the panel as the set's return code,
// so the lambda has to return one of the LWXPRC values.
int pluginSet(void *, uint32_t vid, void *value) {
    return onSet(vid, value);
}

// Same number as a below, but the two never meet on one panel: this one serves the data type test,
// a to c the hint test.
const uint32_t vid = 0x8001;
// The controls of the hint rows: a number, a choice and a popup.
const uint32_t a = 0x8001, b = 0x8002, c = 0x8003;

// Each row gets its own host and a panel with a single control of that data type. The row's
// exchange decides three things in step: what pluginGet points to, how pluginSet reads the pointer
// it receives, and which typed accessor of the panel is tried. A new Exchange value needs a case
// in all three places.
TEST(XPanelTest, EachDataTypeExchangesWhatTheHostPublishes) {
    struct Row {
        const char *name;
        Exchange exchange;
        int envelopeType; // the vparm's, for the "-env" types
    };
    // The names follow a pattern: those ending in 3, and color, travel as an array of three
    // doubles, and those ending in -env travel as a vparm with a nonzero envelope type. The other
    // types leave the envelope type at 0.
    const Row rows[] = {
        {"string", Exchange::Text, 0},
        {"integer", Exchange::Integer, 0},
        {"axis", Exchange::Integer, 0},
        {"float", Exchange::Double, 0},
        {"distance", Exchange::Double, 0},
        {"percent", Exchange::Double, 0},
        {"angle", Exchange::Double, 0},
        {"time", Exchange::Double, 0},
        {"float3", Exchange::Doubles, 0},
        {"distance3", Exchange::Doubles, 0},
        {"percent3", Exchange::Doubles, 0},
        {"angle3", Exchange::Doubles, 0},
        {"color", Exchange::Doubles, 0},
        {"float-env", Exchange::Vparm, 0x10},
        {"distance-env", Exchange::Vparm, 0x30},
        {"percent-env", Exchange::Vparm, 0x20},
        {"angle-env", Exchange::Vparm, 0x40},
        {"float3-env", Exchange::Vparm, 0x11},
        {"distance3-env", Exchange::Vparm, 0x31},
        {"percent3-env", Exchange::Vparm, 0x21},
        {"angle3-env", Exchange::Vparm, 0x41},
        {"color-env", Exchange::Vparm, 0x51},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const hostsim::DataType *type = hostsim::dataType(row.name);
        // Fatal, because type is dereferenced on the next lines. A fatal failure leaves the whole
        // test, so the rows after it do not run.
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->exchange, row.exchange);
        EXPECT_EQ(type->envelopeType, row.envelopeType);

        hostsim::Host host;
        // Both arrays end with an entry whose id is 0. The control and its data description are
        // tied together by using the same id, vid.
        LWXPanelControl controls[] = {{vid, "Value", row.name}, {0, nullptr, nullptr}};
        LWXPanelDataDesc desc[] = {{vid, "Value", row.name}, {0, nullptr, nullptr}};
        LWXPanelFuncs *xp = host.xpanel().funcs();
        LWXPanelID id = xp->create(LWXP_VIEW, controls);
        // From here the panel can call the two callbacks. They are only reached once a value is
        // read or set, which happens after onGet and onSet are assigned below.
        xp->describe(id, desc, pluginGet, pluginSet);
        hostsim::Panel &panel = hostsim::Panel::of(id);

        // What the plug-in keeps, and what its set was handed.
        int32_t integer = 7;
        // Quarters and halves are exact in binary, so the readings can be compared with EXPECT_EQ
        // rather than a tolerance.
        double numbers[3] = {0.25, 0.5, 0.75};
        char text[16] = "kept";
        int vparmRecord = 0; // stands for a vparm, which the panel never reads
        void *vparm = &vparmRecord;
        // Double and Doubles share the same array: a Double reader takes only the first element,
        // 0.25, while a Doubles reader takes all three. Each arm is a void pointer so that the
        // conditional has one type.
        void *answer = row.exchange == Exchange::Text      ? static_cast<void *>(text)
                       : row.exchange == Exchange::Integer ? static_cast<void *>(&integer)
                       : row.exchange == Exchange::Vparm   ? vparm
                                                           : static_cast<void *>(numbers);
        // Captured by reference, so switching it on later turns the answers to null without
        // installing another onGet.
        bool disabled = false;
        // The lambda refers to locals of this loop pass. It is valid only until the pass ends, and
        // the next row installs its own before reading anything.
        onGet = [&](uint32_t) { return disabled ? nullptr : answer; };
        // Whatever the type, the value handed to set is turned into text while the pointer is
        // still valid, so one variable serves all the cases.
        std::string received;
        onSet = [&](uint32_t, void *value) {
            switch (row.exchange) {
            case Exchange::Text:
                received = static_cast<const char *>(value);
                break;
            case Exchange::Integer:
                received = std::to_string(*static_cast<const int32_t *>(value));
                break;
            case Exchange::Double:
                received = std::to_string(*static_cast<const double *>(value));
                break;
            case Exchange::Doubles:
                // The text is appended, not assigned, so a second call of set for the same row
                // would show up as six numbers instead of three.
                for (int i = 0; i < 3; ++i) {
                    received += std::to_string(static_cast<const double *>(value)[i]) + " ";
                }
                break;
            case Exchange::Vparm:
                // Only the address is compared. A vparm is opaque to the panel, so the right
                // behaviour is to pass the pointer through unchanged.
                received = value == vparm ? "the vparm itself" : "another pointer";
                break;
            }
            return LWXPRC_NONE;
        };

        switch (row.exchange) {
        case Exchange::Text:
            EXPECT_EQ(panel.getText(vid), "kept");
            panel.setText(vid, "given");
            EXPECT_EQ(received, "given");
            break;
        case Exchange::Integer:
            EXPECT_EQ(panel.getInt(vid), 7);
            // A negative number shows that the value reaches set as a signed 32-bit integer.
            panel.setInt(vid, -3);
            EXPECT_EQ(received, "-3");
            EXPECT_EQ(hostsim::kindOfDatatype(row.name), hostsim::ValueKind::Integer);
            break;
        case Exchange::Double:
            EXPECT_EQ(panel.getFloat(vid), 0.25);
            panel.setFloat(vid, 1.5);
            // std::to_string prints six decimals, so both sides read "1.500000".
            EXPECT_EQ(received, std::to_string(1.5));
            EXPECT_EQ(hostsim::kindOfDatatype(row.name), hostsim::ValueKind::Number);
            break;
        case Exchange::Doubles:
            EXPECT_EQ(panel.getColor(vid), (hostsim::Color{0.25, 0.5, 0.75}));
            panel.setColor(vid, {1, 2, 3});
            // The expected text is "1.000000 2.000000 3.000000 ", with the trailing space that the
            // loop in onSet leaves after each number.
            EXPECT_EQ(received, std::to_string(1.0) + " " + std::to_string(2.0) + " " +
                                    std::to_string(3.0) + " ");
            EXPECT_EQ(hostsim::kindOfDatatype(row.name), hostsim::ValueKind::Color);
            break;
        case Exchange::Vparm:
            EXPECT_EQ(panel.getVparm(vid), vparm);
            panel.setVparm(vid, vparm);
            EXPECT_EQ(received, "the vparm itself");
            // Still 0, so neither the get nor the set wrote through the pointer.
            EXPECT_EQ(vparmRecord, 0);
            // An envelope type maps to no ValueKind, unlike the integer, number and color types
            // checked in the cases above.
            EXPECT_FALSE(hostsim::kindOfDatatype(row.name));
            break;
        }

        // A disabled control: every reading gives nothing, and none crashes.
        disabled = true;
        // pluginGet now returns null for the control. The raw get passes that on, and the typed
        // accessors must notice it before they dereference the pointer.
        EXPECT_EQ(panel.get(vid), nullptr);
        EXPECT_FALSE(panel.getText(vid));
        EXPECT_FALSE(panel.getFloat(vid));
        EXPECT_FALSE(panel.getColor(vid));
        EXPECT_FALSE(panel.getInt(vid));
        EXPECT_EQ(panel.getVparm(vid), nullptr);
        EXPECT_FALSE(hostsim::panelValue(panel, vid));
        // The result is not looked at. The call only has to get through a panel whose control has
        // no value.
        hostsim::describePanel(panel);
    }
    // A lookup of an unpublished name gives null. Vparm is a way to exchange a value, not the name
    // of a type, and integer has no three-part form.
    EXPECT_EQ(hostsim::dataType("vparm"), nullptr);
    EXPECT_EQ(hostsim::dataType("integer3"), nullptr);
}

// Checks two tables against each other: a control class names its data type as a string, and that
// string must itself be found by dataType. A class whose data type were misspelt would be found by
// the first lookup and fail the second.
TEST(XPanelTest, EachControlClassHasAPublishedDataTypeOrNone) {
    const char *valued[] = {
        "string",        "integer",   "float",       "float3",       "float-env",
        "float3-env",    "distance",  "distance3",   "distance-env", "distance3-env",
        "percent",       "percent3",  "percent-env", "percent3-env", "angle",
        "angle3",        "angle-env", "angle3-env",  "color",        "color-env",
        "time",          "iBoolean",  "iSlider",     "iSliderText",  "iChoice",
        "iPopChoice",    "axis",      "sPresetText", "sFileName",    "iChoTransform",
        "iPopTransform", "iChoTrans", "iPopTrans",   "sInfo"};
    for (const char *name : valued) {
        SCOPED_TRACE(name);
        const hostsim::ControlClass *cls = hostsim::controlClass(name);
        ASSERT_NE(cls, nullptr);
        ASSERT_NE(cls->datatype, nullptr);
        EXPECT_NE(hostsim::dataType(cls->datatype), nullptr);
    }
    // These classes exist but hold no value, so the class is found and its datatype is null. That
    // differs from an unknown class name, for which the lookup itself gives null.
    for (const char *name : {"vButton", "vPopCmd", "dThumbnail"}) {
        SCOPED_TRACE(name);
        const hostsim::ControlClass *cls = hostsim::controlClass(name);
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->datatype, nullptr);
    }
    EXPECT_EQ(hostsim::controlClass("vparm"), nullptr);
}

// The tag's encoding, which every published tag follows.
TEST(XPanelTest, EveryTagCountsItsOwnWords) {
    // The low seven bits of a tag give the number of fixed words after it, and bit 0x80 says that
    // a list of ids ended by 0 follows them. A low byte of 0x82 thus means two fixed words and
    // then a list, and 0x03 means three fixed words and no list. A reader can skip a tag it does
    // not know because of this.
    for (size_t i = 0; i < hostsim::hintTagCount; ++i) {
        const hostsim::HintTag &tag = hostsim::hintTags[i];
        SCOPED_TRACE(tag.name);
        EXPECT_EQ(tag.fixed, tag.tag & 0x7F);
        EXPECT_EQ(tag.list, (tag.tag & 0x80) != 0);
    }
}

// Does nothing. The CHGNOTIFY row compares its address with what the panel recorded.
int changed(LWXPanelID, uint32_t, uint32_t, int) {
    return 0;
}
int destroyedWith = 0;
// Reads an int through the panel's data pointer, so that the test can tell both that it was called
// and with which data.
void destroyed(void *data) {
    destroyedWith = *static_cast<int *>(data);
}
int countTwo(void *) {
    return 2;
}
const char *itemName(void *, int index) {
    return index == 0 ? "first" : "second";
}
void pressed(LWXPanelID, int) {}
// Starts at an index no popup item has, so finding 1 later proves that command ran.
int lastCommand = -1;
void command(LWXPanelID, int, int index) {
    lastCommand = index;
}
// Ended by a null pointer, which is how the reader of a string list finds its length.
const char *const names[] = {"off", "on", nullptr};
const int onlyOn[] = {0, 1};

// A hint table is a flat array of pointer-sized words. Tags, ids and numbers are put in as
// integers cast to that type.
LWXPanelHint word(uintptr_t n) {
    return reinterpret_cast<LWXPanelHint>(n);
}
// A reinterpret_cast may not remove const, so it is taken off first. This lets string literals and
// the const tables above go into a hint table.
template <typename T>
LWXPanelHint ptr(T *p) {
    return reinterpret_cast<LWXPanelHint>(const_cast<std::remove_const_t<T> *>(p));
}
// Function pointers need their own helper, since const_cast does not accept them.
template <typename F>
LWXPanelHint fn(F *f) {
    return reinterpret_cast<LWXPanelHint>(f);
}

// Every row builds one table: the tag, its words, then a known marker hint. If the reader takes
// too few or too many words for the tag, the marker is lost or an unknown tag appears. After that
// the row can check what the panel made of the hint.
TEST(XPanelTest, EachHintTagConsumesItsWordsAndIsRecorded) {
    // A complete table of its own for the CALL row: a minimum of 4 and a maximum of 9 for control
    // b, then the ending 0.
    LWXPanelHint called[] = {word(XPTAG_MIN), word(b), word(4), word(XPTAG_MAX),
                             word(b),         word(9), word(0)};
    using Check = std::function<void(hostsim::Panel &)>;
    struct Row {
        const char *name;
        uintptr_t tag;
        std::vector<LWXPanelHint> words; // after the tag: fixed words, then any id list
        // The id the panel files the hint under. For many tags it is the first word, but for some
        // it is 0 even though an id follows, as in the FOCUS and LEFT rows.
        uint32_t subject;
        // May be null, when finding the hint with the right words is all there is to check.
        Check recorded; // beyond the hint found under its subject
    };
    // Describes the panel afresh at each call, so a check sees the state after the row's hints
    // were given.
    auto model = [](hostsim::Panel &panel) { return hostsim::describePanel(panel); };
    const Row rows[] = {
        {"CALL",
         XPTAG_CALL,
         {word(b), ptr(called)},
         b,
         [&](hostsim::Panel &p) {
             // An ASSERT inside a lambda leaves only the lambda. It keeps the next two lines from
             // reading a missing range, while the loop over the rows goes on.
             ASSERT_TRUE(hostsim::hintRange(p, b));
             EXPECT_EQ(hostsim::hintRange(p, b)->minimum, 4);
             EXPECT_EQ(hostsim::hintRange(p, b)->maximum, 9);
         }},
        {"NEST", XPTAG_NEST, {word(a)}, a, nullptr},
        {"LABEL",
         XPTAG_LABEL,
         {word(a), ptr("Gain"), word(0)},
         a,
         [&](hostsim::Panel &p) { EXPECT_EQ(model(p).controls[0].label, "Gain"); }},
        {"LABEL of the panel",
         XPTAG_LABEL,
         {word(0), ptr("Title"), word(0)},
         0,
         [&](hostsim::Panel &p) { EXPECT_EQ(model(p).title, "Title"); }},
        {"CLASS",
         XPTAG_CLASS,
         {word(a), ptr("iSlider")},
         a,
         [&](hostsim::Panel &p) { EXPECT_EQ(model(p).controls[0].ctrlClass, "iSlider"); }},
        {"ADD",
         XPTAG_ADD,
         {word(0x8010), ptr("vButton"), word(0)},
         0x8010,
         [&](hostsim::Panel &p) {
             // An added control comes last in the description, behind the three the panel was
             // created with.
             EXPECT_EQ(model(p).controls.back().cid, 0x8010u);
             EXPECT_EQ(model(p).controls.back().ctrlClass, "vButton");
         }},
        {"DELETE",
         XPTAG_DELETE,
         {word(b)},
         b,
         [&](hostsim::Panel &p) { EXPECT_EQ(model(p).controls.size(), 2u); }},
        {"CHGNOTIFY",
         XPTAG_CHGNOTIFY,
         {fn(changed)},
         0,
         [](hostsim::Panel &p) { EXPECT_EQ(p.changeNotify, changed); }},
        {"FOCUS", XPTAG_FOCUS, {word(a)}, 0, nullptr},
        {"DESTROYNOTIFY",
         XPTAG_DESTROYNOTIFY,
         {fn(destroyed), word(0)},
         0,
         [](hostsim::Panel &p) {
             // The data is set under id 0 and reaches the callback when the panel is destroyed,
             // changing destroyedWith from 0 to 5. The local must outlive the destroy call.
             // Destroying the panel here is possible because the loop does not use it after this
             // check.
             int data = 5;
             p.service->funcs()->setData(p.id(), 0, &data);
             p.service->funcs()->destroy(p.id());
             EXPECT_EQ(destroyedWith, 5);
         }},
        {"AUTORESTORE", XPTAG_AUTORESTORE, {word(1), word(a), word(b), word(0)}, 0, nullptr},
        {"VALUE", XPTAG_VALUE, {word(a), word(b)}, a, nullptr},
        {"LINK", XPTAG_LINK, {word(a), word(b), word(0)}, a, nullptr},
        {"IMMUPD", XPTAG_IMMUPD, {word(a), word(b), word(c), word(0)}, a, nullptr},
        {"TRACK", XPTAG_TRACK, {word(a), word(1)}, a, nullptr},
        {"ORIENT", XPTAG_ORIENT, {word(a), word(1)}, a, nullptr},
        {"MIN",
         XPTAG_MIN,
         {word(a), word(2)},
         a,
         [](hostsim::Panel &p) { EXPECT_FALSE(hostsim::hintRange(p, a)); }},
        {"MAX", XPTAG_MAX, {word(a), word(8)}, a, nullptr},
        {"STEP", XPTAG_STEP, {word(a), word(2)}, a, nullptr},
        {"RANGE",
         XPTAG_RANGE,
         {word(a), word(uintptr_t(-5)), word(5), word(1)},
         a,
         [](hostsim::Panel &p) {
             // The word for -5 is stored as an unsigned value and must come back signed. A range
             // needs both ends: the MIN row, which gives a minimum only, expects none.
             ASSERT_TRUE(hostsim::hintRange(p, a));
             EXPECT_EQ(hostsim::hintRange(p, a)->minimum, -5);
             EXPECT_EQ(hostsim::hintRange(p, a)->maximum, 5);
         }},
        {"SENS", XPTAG_SENS, {word(a), word(3)}, a, nullptr},
        {"STRLIST",
         XPTAG_STRLIST,
         {word(b), ptr(names), word(0)},
         b,
         [](hostsim::Panel &p) {
             // Reading stops at the null that ends names, so exactly two choices are found.
             EXPECT_EQ(p.choices(b), (std::vector<std::string>{"off", "on"}));
         }},
        {"HARDMINMAX",
         XPTAG_HARDMINMAX,
         {word(a), word(1), word(0)},
         a,
         [&](hostsim::Panel &p) { EXPECT_TRUE(model(p).controls[0].slider); }},
        {"CLRMINMAX", XPTAG_CLRMINMAX, {word(a), word(1), word(1)}, a, nullptr},
        {"BUTNOTIFY",
         XPTAG_BUTNOTIFY,
         {word(c), fn(pressed)},
         c,
         [](hostsim::Panel &p) { EXPECT_EQ(p.buttons.at(c), pressed); }},
        {"POPCMDFUNC",
         XPTAG_POPCMDFUNC,
         {word(c), fn(command)},
         c,
         [](hostsim::Panel &p) {
             // Choosing an item must call the function given in the hint with the item's index.
             p.popupCommand(c, 1);
             EXPECT_EQ(lastCommand, 1);
         }},
        {"POPFUNCS",
         XPTAG_POPFUNCS,
         {word(c), fn(countTwo), fn(itemName)},
         c,
         [](hostsim::Panel &p) {
             // The count function gives 2 and the name function is then asked for indexes 0 and 1.
             EXPECT_EQ(p.popupItems(c), (std::vector<std::string>{"first", "second"}));
         }},
        {"INTXFORM", XPTAG_INTXFORM, {word(b), word(2), ptr(onlyOn)}, b, nullptr},
        {"DRAWCBFUNC", XPTAG_DRAWCBFUNC, {word(c), fn(pressed)}, c, nullptr},
        {"ZOOMCBFUNC", XPTAG_ZOOMCBFUNC, {word(c), fn(pressed), word(1)}, c, nullptr},
        {"TEXTXFORMFUNC", XPTAG_TEXTXFORMFUNC, {word(a), fn(pressed)}, a, nullptr},
        {"VECLABEL", XPTAG_VECLABEL, {word(a), ptr(names)}, a, nullptr},
        {"CTRLFRONT", XPTAG_CTRLFRONT, {word(a)}, a, nullptr},
        {"CTRLCFG", XPTAG_CTRLCFG, {word(a), word(0), word(3)}, a, nullptr},
        {"XREQCFG",
         XPTAG_XREQCFG,
         {word(a), word(0), ptr("Pick"), ptr("*.png"), word(0)},
         a,
         nullptr},
        {"ALIAS", XPTAG_ALIAS, {word(0x8020), word(a), word(b), word(0)}, 0x8020, nullptr},
        {"UNALIAS", XPTAG_UNALIAS, {word(0x8020), word(0)}, 0x8020, nullptr},
        {"ENABLE",
         XPTAG_ENABLE,
         {word(b), word(0), word(0), word(0), word(a), word(0)},
         b,
         [&](hostsim::Panel &p) {
             // The hint is filed under b, the control that decides, but the effect is described on
             // a, the control that is switched: a is disabled while b holds 0.
             EXPECT_EQ(model(p).controls[0].disabledBy, b);
             EXPECT_EQ(model(p).controls[0].disabledValues, std::vector<int>{0});
         }},
        {"GROUP", XPTAG_GROUP, {word(0x8030), word(a), word(b), word(0)}, 0x8030, nullptr},
        {"ORDER", XPTAG_ORDER, {word(0), word(b), word(a), word(0)}, 0, nullptr},
        {"STACK", XPTAG_STACK, {word(0x8030), word(b), word(0), word(a), word(0)}, 0x8030, nullptr},
        {"TABS", XPTAG_TABS, {word(0x8040), word(0x8030), word(0)}, 0x8040, nullptr},
        {"LEFT",
         XPTAG_LEFT,
         {word(a), word(b), word(0)},
         0,
         [&](hostsim::Panel &p) {
             EXPECT_EQ(model(p).groups, (std::vector<std::vector<uint32_t>>{{a, b}}));
         }},
        {"NARROW", XPTAG_NARROW, {word(a), word(0)}, 0, nullptr},
        {"DIVADD", XPTAG_DIVADD, {word(uintptr_t(-1)), word(a), word(0)}, uint32_t(-1), nullptr},
        {"BORDER", XPTAG_BORDER, {word(2)}, 0, nullptr},
        {"DIVREM", XPTAG_DIVREM, {word(a), word(b), word(0)}, a, nullptr},
        {"DLOGTYPE", XPTAG_DLOGTYPE, {word(3)}, 0, nullptr},
    };
    // Collects the tags that the rows use, for the completeness check after the loop.
    std::set<uintptr_t> covered;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        covered.insert(row.tag);
        hostsim::Host host;
        LWXPanelFuncs *xp = host.xpanel().funcs();
        // The order matters: a comes first, so the checks that look at controls[0] are looking at
        // a, and the DELETE row expects two of these three to remain.
        LWXPanelControl controls[] = {
            {a, "A", "float"}, {b, "B", "iChoice"}, {c, "C", "iPopChoice"}, {0, nullptr, nullptr}};
        LWXPanelDataDesc desc[] = {
            {a, "A", "float"}, {b, "B", "integer"}, {c, "C", "integer"}, {0, nullptr, nullptr}};
        LWXPanelID id = xp->create(LWXP_VIEW, controls);
        xp->describe(id, desc, pluginGet, pluginSet);
        // The tag, its words, then a marker hint that must be read as a tag.
        std::vector<LWXPanelHint> hints{word(row.tag)};
        hints.insert(hints.end(), row.words.begin(), row.words.end());
        // The id 0x8FFF belongs to no control and no row, so a NEST hint found under it can only
        // come from this marker. The last word ends the table.
        hints.insert(hints.end(), {word(XPTAG_NEST), word(0x8FFF), word(0)});
        // Tables it calls are read as far as their own ends.
        EXPECT_EQ(hostsim::hintTableWords(hints.data(), 4096), hints.size());
        xp->hint(id, 0, hints.data());
        hostsim::Panel &panel = hostsim::Panel::of(id);
        EXPECT_TRUE(panel.unknownTags.empty());
        const hostsim::HintEntry *entry = panel.hinted(row.subject, row.tag);
        ASSERT_NE(entry, nullptr);
        const hostsim::HintTag *tag = hostsim::hintTag(row.tag);
        ASSERT_NE(tag, nullptr);
        // Fatal, because the loop below indexes args up to this count. The row's own words must
        // also hold at least that many.
        ASSERT_EQ(entry->args.size(), tag->fixed);
        for (size_t i = 0; i < tag->fixed; ++i) {
            EXPECT_EQ(entry->args[i], row.words[i]) << "word " << i;
        }
        // What remains after the fixed words and, for a tag with a list, the 0 that ends it. With
        // one fixed word and a list, four words give 4 - 1 - 1 = 2 ids.
        size_t listed = row.words.size() - tag->fixed - (tag->list ? 1 : 0);
        EXPECT_EQ(entry->ids.size(), listed);
        EXPECT_NE(panel.hinted(0x8FFF, XPTAG_NEST), nullptr) << "the next tag is misread";
        if (row.recorded) {
            row.recorded(panel);
        }
    }
    // The check in the other direction: a tag added to hintTags fails here until it has a row
    // above. The set holds a tag once even if two rows use it, as with LABEL.
    for (size_t i = 0; i < hostsim::hintTagCount; ++i) {
        EXPECT_EQ(covered.count(hostsim::hintTags[i].tag), 1u) << hostsim::hintTags[i].name;
    }
}

// A tag missing from the published ones still states its word count in its low byte, so the reader
// can step over it and carry on with the next hint.
TEST(XPanelTest, AnUnknownTagIsReportedAndSkippedByItsOwnWords) {
    hostsim::Host host;
    LWXPanelFuncs *xp = host.xpanel().funcs();
    LWXPanelControl controls[] = {{0, nullptr, nullptr}};
    LWXPanelID id = xp->create(LWXP_VIEW, controls);
    const uintptr_t unknown = 0x3D0FFF82; // two fixed words and an id list
    // The fixed words are chosen to look like the LABEL and MIN tags, and the list holds the
    // single id 7. The first 0 ends that list, not the table, so the NEST marker after it must
    // still be read. The last 0 ends the table.
    LWXPanelHint hints[] = {word(unknown), word(XPTAG_LABEL), word(XPTAG_MIN), word(7),
                            word(0),       word(XPTAG_NEST),  word(0x8FFF),    word(0)};
    EXPECT_FALSE(hostsim::knownHintTag(unknown));
    // All eight words are counted, and the limit passed is the exact size of the array, so a table
    // that just fits is accepted.
    EXPECT_EQ(hostsim::hintTableWords(hints, std::size(hints)), std::size(hints));
    xp->hint(id, 0, hints);
    hostsim::Panel &panel = hostsim::Panel::of(id);
    EXPECT_EQ(panel.unknownTags, std::vector<uintptr_t>{unknown});
    EXPECT_EQ(hostsim::describePanel(panel).unknownTags, std::vector<uintptr_t>{unknown});
    // Its words are not read as the tags they happen to equal.
    EXPECT_EQ(panel.hinted(0, XPTAG_LABEL), nullptr);
    EXPECT_EQ(panel.hinted(7, XPTAG_MIN), nullptr);
    // The marker after the unknown tag is found, so the right number of words was skipped.
    EXPECT_NE(panel.hinted(0x8FFF, XPTAG_NEST), nullptr);
}

TEST(XPanelTest, ATableThatCallsItselfHasNoEnd) {
    LWXPanelHint hints[] = {word(XPTAG_CALL), word(0), nullptr, word(0)};
    // The table's address can only be filled in once the array exists, hence the null in the
    // initializer.
    hints[2] = reinterpret_cast<LWXPanelHint>(hints);
    // The walk must give up without a count instead of following the call for ever. An ordinary
    // called table, as in the CALL row, does give one.
    EXPECT_FALSE(hostsim::hintTableWords(hints, 4096));
}

} // namespace
