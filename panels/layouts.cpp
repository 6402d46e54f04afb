#include "imageramp/imagechoice.h"
#include "panels/layoutrows.h"
#include "panels/panels.h"

#define HINT LWXP_HINT
#define HINT_FN LWXP_HINT_FN
#define HINT_LIST LWXP_HINT_LIST

// The control and data-description tables, made from the rows.
#define CONTROL_OF_VALUE(id, label, ctrlClass, dataType) {id, label, ctrlClass},
#define CONTROL_OF_BUTTON(id, label, ctrlClass) {id, label, ctrlClass},
#define DATA_OF_VALUE(id, label, ctrlClass, dataType) {id, "", dataType},
#define DATA_OF_BUTTON(id, label, ctrlClass)
#define COUNT_ONE(...) +1

static_assert(0 COLOR_BAND_ROWS(COUNT_ONE, COUNT_ONE) == COLOR_BAND_CONTROL_COUNT,
              "colour band controls");
static_assert(0 IMAGE_BAND_ROWS(COUNT_ONE, COUNT_ONE) == IMAGE_BAND_CONTROL_COUNT,
              "image band controls");
static_assert(0 IMAGE_BAND_ROWS(COUNT_ONE, DATA_OF_BUTTON) == IMAGE_BAND_DATA_COUNT,
              "image band values");

// clang-format off
const LWXPanelControl colorBandControls[COLOR_BAND_CONTROL_COUNT + 1] = {
    COLOR_BAND_ROWS(CONTROL_OF_VALUE, CONTROL_OF_BUTTON)
    {0, nullptr, nullptr},
};
const LWXPanelDataDesc colorBandDataDesc[COLOR_BAND_CONTROL_COUNT + 1] = {
    COLOR_BAND_ROWS(DATA_OF_VALUE, DATA_OF_BUTTON)
    {0, nullptr, nullptr},
};
const LWXPanelControl imageBandControls[IMAGE_BAND_CONTROL_COUNT + 1] = {
    IMAGE_BAND_ROWS(CONTROL_OF_VALUE, CONTROL_OF_BUTTON)
    {0, nullptr, nullptr},
};
// The button carries no value, so it has no entry here.
const LWXPanelDataDesc imageBandDataDesc[IMAGE_BAND_DATA_COUNT + 1] = {
    IMAGE_BAND_ROWS(DATA_OF_VALUE, DATA_OF_BUTTON)
    {0, nullptr, nullptr},
};

// The hints both panels give their bands, each one entry: tag, its
// arguments, then any 0-ended id list.
#define CURVE_CHOICE(k) HINT(HINT_CHOICE_LIST), HINT(VID_FLAG##k), HINT_LIST(blendCurveNames), HINT(0),
#define BAND_CURVE_CHOICES CURVE_CHOICE(0) CURVE_CHOICE(1) CURVE_CHOICE(2) CURVE_CHOICE(3)
#define RANGE(id) HINT(HINT_RANGE), HINT(id), HINT(0), HINT(1), HINT(5),
#define SLIDER(id) HINT(HINT_SLIDER), HINT(id), HINT(1), HINT(1),
// The keys and widths, each held as one double.
#define BAND_DOUBLES(H) H(VID_KEY0) H(VID_KEY1) H(VID_KEY2) H(VID_EXT0) H(VID_EXT1) H(VID_EXT2) H(VID_EXT3)
#define BAND_CURVE_GROUP HINT(HINT_GROUP), HINT(VID_FLAG0), HINT(VID_FLAG1), HINT(VID_FLAG2), HINT(VID_FLAG3), HINT(0),
// What band k's curve disables on step: its width, and on the colour band's
// first band the base colour too.
#define OFF_STEP_ONLY(k, ...) HINT(HINT_DISABLED_BY), HINT(VID_FLAG##k), HINT(0), HINT(0), HINT(0), __VA_ARGS__, HINT(0),
#define LATER_BANDS_OFF_STEP_ONLY OFF_STEP_ONLY(1, HINT(VID_EXT1)) OFF_STEP_ONLY(2, HINT(VID_EXT2)) OFF_STEP_ONLY(3, HINT(VID_EXT3))
#define RAMP_MEMBER(id) HINT(HINT_RAMP_MEMBER), HINT(id), HINT(0),

const LWXPanelHint colorBandHints[] = {
    HINT(HINT_CHANGE_NOTIFY), HINT_FN(colorBandChangeNotify),
    BAND_CURVE_CHOICES
    RAMP_MEMBER(VID_KEY0) RAMP_MEMBER(VID_KEY1) RAMP_MEMBER(VID_KEY2)
    RAMP_MEMBER(VID_COLR) RAMP_MEMBER(VID_COL0) RAMP_MEMBER(VID_COL1) RAMP_MEMBER(VID_COL2) RAMP_MEMBER(VID_COL3)
    BAND_DOUBLES(RANGE)
    BAND_DOUBLES(SLIDER)
    HINT(HINT_GROUP), HINT(VID_KEY0), HINT(VID_KEY1), HINT(VID_KEY2), HINT(0),
    BAND_CURVE_GROUP
    OFF_STEP_ONLY(0, HINT(VID_COLR), HINT(VID_EXT0))
    LATER_BANDS_OFF_STEP_ONLY
    HINT(0),
};

const LWXPanelHint imageBandHints[] = {
    HINT(HINT_CHANGE_NOTIFY), HINT_FN(imageBandChangeNotify),
    HINT(HINT_POPUP), HINT(VID_IMAGE), HINT_FN(imagePopupCount), HINT_FN(imagePopupName),
    HINT(HINT_BUTTON), HINT(VID_EDIT), HINT_FN(editImageButton),
    BAND_CURVE_CHOICES
    BAND_DOUBLES(RANGE) RANGE(VID_TEXV)
    BAND_DOUBLES(SLIDER) SLIDER(VID_TEXV)
    BAND_CURVE_GROUP
    OFF_STEP_ONLY(0, HINT(VID_EXT0))
    LATER_BANDS_OFF_STEP_ONLY
    HINT(0),
};
// clang-format on
