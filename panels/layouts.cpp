#include "../imageramp/imagechoice.h"
#include "panels.h"

#include <stdint.h>

// Hint words are pointer-sized: tags, ids and counts go in as integers.
// Both forms are address constants, so the tables are initialised statically.
#define HINT(n) reinterpret_cast<LWXPanelHint>(static_cast<uintptr_t>(n))
#define HINT_FN(f) reinterpret_cast<LWXPanelHint>(&f)
#define HINT_LIST(l) reinterpret_cast<LWXPanelHint>(const_cast<char **>(l))

const char *const blendCurveNames[6] = {"step", "linear", "cube", "eIn", "Out", nullptr};

const LWXPanelControl colorBandControls[COLOR_BAND_CONTROL_COUNT + 1] = {
    {VID_COLR, "Virtual Key: Value 0", "color"},
    {VID_FLAG0, "", "iChoice"},
    {VID_EXT0, "", "percent"},
    {VID_KEY0, "", "float"},
    {VID_COL0, "", "color"},
    {VID_FLAG1, "", "iChoice"},
    {VID_EXT1, "", "percent"},
    {VID_KEY1, "", "float"},
    {VID_COL1, "", "color"},
    {VID_FLAG2, "", "iChoice"},
    {VID_EXT2, "", "percent"},
    {VID_KEY2, "", "float"},
    {VID_COL2, "", "color"},
    {VID_FLAG3, "", "iChoice"},
    {VID_EXT3, "", "percent"},
    {VID_COL3, "Virtual Key: Value 1", "color"},
    {0, nullptr, nullptr},
};

// clang-format off
// One entry per line, as in the control table.
const LWXPanelDataDesc colorBandDataDesc[COLOR_BAND_CONTROL_COUNT + 1] = {
    {VID_COLR, "", "color"},
    {VID_FLAG0, "", "integer"},
    {VID_EXT0, "", "percent"},
    {VID_KEY0, "", "float"},
    {VID_COL0, "", "color"},
    {VID_FLAG1, "", "integer"},
    {VID_EXT1, "", "percent"},
    {VID_KEY1, "", "float"},
    {VID_COL1, "", "color"},
    {VID_FLAG2, "", "integer"},
    {VID_EXT2, "", "percent"},
    {VID_KEY2, "", "float"},
    {VID_COL2, "", "color"},
    {VID_FLAG3, "", "integer"},
    {VID_EXT3, "", "percent"},
    {VID_COL3, "", "color"},
    {0, nullptr, nullptr},
};

// One entry per line: tag, its arguments, then any 0-ended id list.
const LWXPanelHint colorBandHints[] = {
    HINT(HINT_CHANGE_NOTIFY), HINT_FN(colorBandChangeNotify),
    HINT(HINT_CHOICE_LIST), HINT(VID_FLAG0), HINT_LIST(blendCurveNames), HINT(0),
    HINT(HINT_CHOICE_LIST), HINT(VID_FLAG1), HINT_LIST(blendCurveNames), HINT(0),
    HINT(HINT_CHOICE_LIST), HINT(VID_FLAG2), HINT_LIST(blendCurveNames), HINT(0),
    HINT(HINT_CHOICE_LIST), HINT(VID_FLAG3), HINT_LIST(blendCurveNames), HINT(0),
    HINT(HINT_RAMP_MEMBER), HINT(VID_KEY0), HINT(0),
    HINT(HINT_RAMP_MEMBER), HINT(VID_KEY1), HINT(0),
    HINT(HINT_RAMP_MEMBER), HINT(VID_KEY2), HINT(0),
    HINT(HINT_RAMP_MEMBER), HINT(VID_COLR), HINT(0),
    HINT(HINT_RAMP_MEMBER), HINT(VID_COL0), HINT(0),
    HINT(HINT_RAMP_MEMBER), HINT(VID_COL1), HINT(0),
    HINT(HINT_RAMP_MEMBER), HINT(VID_COL2), HINT(0),
    HINT(HINT_RAMP_MEMBER), HINT(VID_COL3), HINT(0),
    HINT(HINT_RANGE), HINT(VID_KEY0), HINT(0), HINT(1), HINT(5),
    HINT(HINT_RANGE), HINT(VID_KEY1), HINT(0), HINT(1), HINT(5),
    HINT(HINT_RANGE), HINT(VID_KEY2), HINT(0), HINT(1), HINT(5),
    HINT(HINT_RANGE), HINT(VID_EXT0), HINT(0), HINT(1), HINT(5),
    HINT(HINT_RANGE), HINT(VID_EXT1), HINT(0), HINT(1), HINT(5),
    HINT(HINT_RANGE), HINT(VID_EXT2), HINT(0), HINT(1), HINT(5),
    HINT(HINT_RANGE), HINT(VID_EXT3), HINT(0), HINT(1), HINT(5),
    HINT(HINT_SLIDER), HINT(VID_KEY0), HINT(1), HINT(1),
    HINT(HINT_SLIDER), HINT(VID_KEY1), HINT(1), HINT(1),
    HINT(HINT_SLIDER), HINT(VID_KEY2), HINT(1), HINT(1),
    HINT(HINT_SLIDER), HINT(VID_EXT0), HINT(1), HINT(1),
    HINT(HINT_SLIDER), HINT(VID_EXT1), HINT(1), HINT(1),
    HINT(HINT_SLIDER), HINT(VID_EXT2), HINT(1), HINT(1),
    HINT(HINT_SLIDER), HINT(VID_EXT3), HINT(1), HINT(1),
    HINT(HINT_GROUP), HINT(VID_KEY0), HINT(VID_KEY1), HINT(VID_KEY2), HINT(0),
    HINT(HINT_GROUP), HINT(VID_FLAG0), HINT(VID_FLAG1), HINT(VID_FLAG2), HINT(VID_FLAG3), HINT(0),
    HINT(HINT_DISABLED_BY), HINT(VID_FLAG0), HINT(0), HINT(0), HINT(0), HINT(VID_COLR), HINT(VID_EXT0), HINT(0),
    HINT(HINT_DISABLED_BY), HINT(VID_FLAG1), HINT(0), HINT(0), HINT(0), HINT(VID_EXT1), HINT(0),
    HINT(HINT_DISABLED_BY), HINT(VID_FLAG2), HINT(0), HINT(0), HINT(0), HINT(VID_EXT2), HINT(0),
    HINT(HINT_DISABLED_BY), HINT(VID_FLAG3), HINT(0), HINT(0), HINT(0), HINT(VID_EXT3), HINT(0),
    HINT(0),
};
// clang-format on

const LWXPanelControl imageBandControls[IMAGE_BAND_CONTROL_COUNT + 1] = {
    {VID_FLAG0, "", "iChoice"},
    {VID_EXT0, "", "percent"},
    {VID_KEY0, "Key 0", "float"},
    {VID_FLAG1, "", "iChoice"},
    {VID_EXT1, "", "percent"},
    {VID_KEY1, "Key 1", "float"},
    {VID_FLAG2, "", "iChoice"},
    {VID_EXT2, "", "percent"},
    {VID_KEY2, "Key 2", "float"},
    {VID_FLAG3, "", "iChoice"},
    {VID_EXT3, "", "percent"},
    {VID_TEXV, "TextureV", "float"},
    {VID_IMAGE, "Image", "iPopChoice"},
    {VID_EDIT, "Edit Image", "vButton"},
    {0, nullptr, nullptr},
};

// The button carries no value, so it has no entry here.
// clang-format off
const LWXPanelDataDesc imageBandDataDesc[IMAGE_BAND_DATA_COUNT + 1] = {
    {VID_FLAG0, "", "integer"},
    {VID_EXT0, "", "percent"},
    {VID_KEY0, "", "float"},
    {VID_FLAG1, "", "integer"},
    {VID_EXT1, "", "percent"},
    {VID_KEY1, "", "float"},
    {VID_FLAG2, "", "integer"},
    {VID_EXT2, "", "percent"},
    {VID_KEY2, "", "float"},
    {VID_FLAG3, "", "integer"},
    {VID_EXT3, "", "percent"},
    {VID_TEXV, "", "float"},
    {VID_IMAGE, "", "integer"},
    {0, nullptr, nullptr},
};
// clang-format on

// clang-format off
const LWXPanelHint imageBandHints[] = {
    HINT(HINT_CHANGE_NOTIFY), HINT_FN(imageBandChangeNotify),
    HINT(HINT_POPUP), HINT(VID_IMAGE), HINT_FN(imagePopupCount), HINT_FN(imagePopupName),
    HINT(HINT_BUTTON), HINT(VID_EDIT), HINT_FN(editImageButton),
    HINT(HINT_CHOICE_LIST), HINT(VID_FLAG0), HINT_LIST(blendCurveNames), HINT(0),
    HINT(HINT_CHOICE_LIST), HINT(VID_FLAG1), HINT_LIST(blendCurveNames), HINT(0),
    HINT(HINT_CHOICE_LIST), HINT(VID_FLAG2), HINT_LIST(blendCurveNames), HINT(0),
    HINT(HINT_CHOICE_LIST), HINT(VID_FLAG3), HINT_LIST(blendCurveNames), HINT(0),
    HINT(HINT_RANGE), HINT(VID_KEY0), HINT(0), HINT(1), HINT(5),
    HINT(HINT_RANGE), HINT(VID_KEY1), HINT(0), HINT(1), HINT(5),
    HINT(HINT_RANGE), HINT(VID_KEY2), HINT(0), HINT(1), HINT(5),
    HINT(HINT_RANGE), HINT(VID_EXT0), HINT(0), HINT(1), HINT(5),
    HINT(HINT_RANGE), HINT(VID_EXT1), HINT(0), HINT(1), HINT(5),
    HINT(HINT_RANGE), HINT(VID_EXT2), HINT(0), HINT(1), HINT(5),
    HINT(HINT_RANGE), HINT(VID_EXT3), HINT(0), HINT(1), HINT(5),
    HINT(HINT_RANGE), HINT(VID_TEXV), HINT(0), HINT(1), HINT(5),
    HINT(HINT_SLIDER), HINT(VID_KEY0), HINT(1), HINT(1),
    HINT(HINT_SLIDER), HINT(VID_KEY1), HINT(1), HINT(1),
    HINT(HINT_SLIDER), HINT(VID_KEY2), HINT(1), HINT(1),
    HINT(HINT_SLIDER), HINT(VID_EXT0), HINT(1), HINT(1),
    HINT(HINT_SLIDER), HINT(VID_EXT1), HINT(1), HINT(1),
    HINT(HINT_SLIDER), HINT(VID_EXT2), HINT(1), HINT(1),
    HINT(HINT_SLIDER), HINT(VID_EXT3), HINT(1), HINT(1),
    HINT(HINT_SLIDER), HINT(VID_TEXV), HINT(1), HINT(1),
    HINT(HINT_GROUP), HINT(VID_FLAG0), HINT(VID_FLAG1), HINT(VID_FLAG2), HINT(VID_FLAG3), HINT(0),
    HINT(HINT_DISABLED_BY), HINT(VID_FLAG0), HINT(0), HINT(0), HINT(0), HINT(VID_EXT0), HINT(0),
    HINT(HINT_DISABLED_BY), HINT(VID_FLAG1), HINT(0), HINT(0), HINT(0), HINT(VID_EXT1), HINT(0),
    HINT(HINT_DISABLED_BY), HINT(VID_FLAG2), HINT(0), HINT(0), HINT(0), HINT(VID_EXT2), HINT(0),
    HINT(HINT_DISABLED_BY), HINT(VID_FLAG3), HINT(0), HINT(0), HINT(0), HINT(VID_EXT3), HINT(0),
    HINT(0),
};
// clang-format on
