// The stand-in host's reading of a panel's tables: what a host would draw.
#include "hostsim/drivers/panelmodel.h"
#include "hostsim/services/host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Passed to describe() as the panel's value getter. It returns null for any id, so what the test
// expects of the model has to come from the tables and hints, not from a control's value.
void *noValue(void *, uint32_t) {
    return nullptr;
}
int takeNothing(void *, uint32_t, void *) {
    return 0;
}
// The count callback of the popup hint. The popup row below therefore expects popup set and no
// choices, while the names for control 3 come from the curves list.
int noItems(void *) {
    return 0;
}
const char *noName(void *, int) {
    return "";
}
void noPress(LWXPanelID, int) {}

// The null entry ends the list, so control 3 gets three choices. A name added here changes the
// expected count in its row, and enableMap needs a matching entry.
const char *const curves[] = {"a", "b", "c", nullptr};
// The choice's values that enable the dependants: "b" alone.
const int enableMap[] = {0, 1, 0};

// Ids 1..5: a number, a percentage, a choice, a popup and a button.
LWXPanelControl controls[] = {{1, "Number", "float"},  {2, "", "percent"},
                              {3, "", "iChoice"},      {4, "Pick", "iPopChoice"},
                              {5, "Press", "vButton"}, {0, nullptr, nullptr}};
// Control 5 has no entry here, which is why the button's row expects an empty dataType. The zero
// id ends the table.
LWXPanelDataDesc dataDesc[] = {{1, "", "float"},
                               {2, "", "percent"},
                               {3, "", "integer"},
                               {4, "", "integer"},
                               {0, nullptr, nullptr}};
// clang-format off
// One entry per line: tag, its arguments, then any 0-ended id list.
LWXPanelHint hints[] = {
    LWXP_HINT(HINT_CHOICE_LIST), LWXP_HINT(3), LWXP_HINT_LIST(curves), LWXP_HINT(0),
    LWXP_HINT(HINT_POPUP), LWXP_HINT(4), LWXP_HINT_FN(noItems), LWXP_HINT_FN(noName),
    LWXP_HINT(HINT_BUTTON), LWXP_HINT(5), LWXP_HINT_FN(noPress),
    LWXP_HINT(HINT_RANGE), LWXP_HINT(1), LWXP_HINT(0), LWXP_HINT(1), LWXP_HINT(5),
    LWXP_HINT(HINT_SLIDER), LWXP_HINT(1), LWXP_HINT(1), LWXP_HINT(1),
    LWXP_HINT(HINT_SLIDER), LWXP_HINT(2), LWXP_HINT(0), LWXP_HINT(1),
    LWXP_HINT(HINT_GROUP), LWXP_HINT(3), LWXP_HINT(4), LWXP_HINT(0),
    LWXP_HINT(HINT_DISABLED_BY), LWXP_HINT(3), LWXP_HINT(0), LWXP_HINT(0), reinterpret_cast<LWXPanelHint>(const_cast<int *>(enableMap)), LWXP_HINT(1), LWXP_HINT(2), LWXP_HINT(0),
    LWXP_HINT(0),
};
// clang-format on

TEST(PanelModelTest, ControlsCarryWhatTheirTablesAndHintsSay) {
    hostsim::Host host;
    LWXPanelFuncs *xp = host.xpanel().funcs();
    // The order matters to what is described: the controls come first, then their data types and
    // hints are attached to the same id, and only then is the model read.
    LWXPanelID id = xp->create(LWXP_VIEW, controls);
    xp->describe(id, dataDesc, noValue, takeNothing);
    xp->hint(id, 0, hints);
    hostsim::PanelModel model = hostsim::describePanel(hostsim::Panel::of(id));

    struct Row {
        const char *name;
        std::string label, ctrlClass, dataType;
        bool ranged, slider;
        // Index into model.groups, or -1 for a control in no group. The one group hint lists 3 and
        // 4, so both have group 0.
        int group;
        // Id of the control that switches this one off, 0 when there is none.
        uint32_t disabledBy;
        // The choice values that disable the control, the reverse of enableMap: {0, 1, 0} enables
        // at value 1 only, which leaves 0 and 2.
        std::vector<int> disabledValues;
        size_t choices;
        bool popup, button;
    };
    const Row rows[] = {
        {"number with range and slider",
         "Number",
         "float",
         "float",
         true,
         true,
         -1,
         3,
         {0, 2},
         0,
         false,
         false},
        {"percentage without slider",
         "",
         "percent",
         "percent",
         false,
         false,
         -1,
         3,
         {0, 2},
         0,
         false,
         false},
        {"choice in a group", "", "iChoice", "integer", false, false, 0, 0, {}, 3, false, false},
        {"popup in the same group",
         "Pick",
         "iPopChoice",
         "integer",
         false,
         false,
         0,
         0,
         {},
         0,
         true,
         false},
        {"button without data", "Press", "vButton", "", false, false, -1, 0, {}, 0, false, true},
    };
    // Asserted, not just expected, because the loop indexes the model by row and would run past
    // its end if controls were missing.
    ASSERT_EQ(model.controls.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &row = rows[i];
        const hostsim::ControlModel &c = model.controls[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(c.cid, i + 1);
        EXPECT_EQ(c.label, row.label);
        EXPECT_EQ(c.ctrlClass, row.ctrlClass);
        EXPECT_EQ(c.dataType, row.dataType);
        EXPECT_EQ(c.range.has_value(), row.ranged);
        EXPECT_EQ(c.slider, row.slider);
        EXPECT_EQ(c.group, row.group);
        EXPECT_EQ(c.disabledBy, row.disabledBy);
        EXPECT_EQ(c.disabledValues, row.disabledValues);
        EXPECT_EQ(c.choices.size(), row.choices);
        EXPECT_EQ(c.popup, row.popup);
        EXPECT_EQ(c.button, row.button);
    }
    ASSERT_TRUE(model.controls[0].range);
    EXPECT_EQ(model.controls[0].range->minimum, 0.0);
    // The range hint for control 1 carries 0, 1 and 5, read here as minimum, maximum and digits.
    EXPECT_EQ(model.controls[0].range->maximum, 1.0);
    EXPECT_EQ(model.controls[0].range->digits, 5);
    EXPECT_EQ(model.groups, (std::vector<std::vector<uint32_t>>{{3, 4}}));
}

} // namespace
