// The controls of both nodes' panels, one row each in panel order, from
// which layouts.cpp makes the control and data-description tables the host
// reads; the tests read the rows too.
//   VALUE(id, label, control class, data type)   a control that holds a value
//   BUTTON(id, label, control class)             a control with no value
#ifndef MORVANE_PANELS_LAYOUTROWS_H
#define MORVANE_PANELS_LAYOUTROWS_H

#include "valueids.h"

// Band k's curve and width, the same on both panels.
#define BAND_CURVE_ROW(VALUE, k) VALUE(VID_FLAG##k, "", "iChoice", "integer")
#define BAND_EXT_ROW(VALUE, k) VALUE(VID_EXT##k, "", "percent", "percent")

#define COLOR_BAND_ROWS(VALUE, BUTTON)                                                             \
    VALUE(VID_COLR, "Virtual Key: Value 0", "color", "color")                                      \
    BAND_CURVE_ROW(VALUE, 0)                                                                       \
    BAND_EXT_ROW(VALUE, 0)                                                                         \
    VALUE(VID_KEY0, "", "float", "float")                                                          \
    VALUE(VID_COL0, "", "color", "color")                                                          \
    BAND_CURVE_ROW(VALUE, 1)                                                                       \
    BAND_EXT_ROW(VALUE, 1)                                                                         \
    VALUE(VID_KEY1, "", "float", "float")                                                          \
    VALUE(VID_COL1, "", "color", "color")                                                          \
    BAND_CURVE_ROW(VALUE, 2)                                                                       \
    BAND_EXT_ROW(VALUE, 2)                                                                         \
    VALUE(VID_KEY2, "", "float", "float")                                                          \
    VALUE(VID_COL2, "", "color", "color")                                                          \
    BAND_CURVE_ROW(VALUE, 3)                                                                       \
    BAND_EXT_ROW(VALUE, 3)                                                                         \
    VALUE(VID_COL3, "Virtual Key: Value 1", "color", "color")

#define IMAGE_BAND_ROWS(VALUE, BUTTON)                                                             \
    BAND_CURVE_ROW(VALUE, 0)                                                                       \
    BAND_EXT_ROW(VALUE, 0)                                                                         \
    VALUE(VID_KEY0, "Key 0", "float", "float")                                                     \
    BAND_CURVE_ROW(VALUE, 1)                                                                       \
    BAND_EXT_ROW(VALUE, 1)                                                                         \
    VALUE(VID_KEY1, "Key 1", "float", "float")                                                     \
    BAND_CURVE_ROW(VALUE, 2)                                                                       \
    BAND_EXT_ROW(VALUE, 2)                                                                         \
    VALUE(VID_KEY2, "Key 2", "float", "float")                                                     \
    BAND_CURVE_ROW(VALUE, 3)                                                                       \
    BAND_EXT_ROW(VALUE, 3)                                                                         \
    VALUE(VID_TEXV, "TextureV", "float", "float")                                                  \
    VALUE(VID_IMAGE, "Image", "iPopChoice", "integer")                                             \
    BUTTON(VID_EDIT, "Edit Image", "vButton")

#endif
