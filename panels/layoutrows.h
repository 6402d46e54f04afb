// The controls of both nodes' panels, one row each in panel order, from
// which layouts.cpp makes the control and data-description tables the host
// reads; the tests read the rows too.
//   VALUE(id, label, control class, data type)   a control that holds a value
//   BUTTON(id, label, control class)             a control with no value
#ifndef MORVANE_PANELS_LAYOUTROWS_H
#define MORVANE_PANELS_LAYOUTROWS_H

#include "panels/shared/valueids.h"

// Band k's curve and width, the same on both panels.
#define BAND_CURVE_ROW(VALUE, k) VALUE(VID_FLAG##k, "", "iChoice", "integer")
#define BAND_EXT_ROW(VALUE, k) VALUE(VID_EXT##k, "", "percent", "percent")
// The colour band's band k, up to its key and colour; the image band's up
// to its key.
#define COLOR_BAND_BAND_ROWS(VALUE, k)                                                             \
    BAND_CURVE_ROW(VALUE, k)                                                                       \
    BAND_EXT_ROW(VALUE, k)                                                                         \
    VALUE(VID_KEY##k, "", "float", "float")                                                        \
    VALUE(VID_COL##k, "", "color", "color")
#define IMAGE_BAND_BAND_ROWS(VALUE, k)                                                             \
    BAND_CURVE_ROW(VALUE, k)                                                                       \
    BAND_EXT_ROW(VALUE, k)                                                                         \
    VALUE(VID_KEY##k, "Key " #k, "float", "float")

#define COLOR_BAND_ROWS(VALUE, BUTTON)                                                             \
    VALUE(VID_COLR, "Virtual Key: Value 0", "color", "color")                                      \
    COLOR_BAND_BAND_ROWS(VALUE, 0)                                                                 \
    COLOR_BAND_BAND_ROWS(VALUE, 1)                                                                 \
    COLOR_BAND_BAND_ROWS(VALUE, 2)                                                                 \
    BAND_CURVE_ROW(VALUE, 3)                                                                       \
    BAND_EXT_ROW(VALUE, 3)                                                                         \
    VALUE(VID_COL3, "Virtual Key: Value 1", "color", "color")

#define IMAGE_BAND_ROWS(VALUE, BUTTON)                                                             \
    IMAGE_BAND_BAND_ROWS(VALUE, 0)                                                                 \
    IMAGE_BAND_BAND_ROWS(VALUE, 1)                                                                 \
    IMAGE_BAND_BAND_ROWS(VALUE, 2)                                                                 \
    BAND_CURVE_ROW(VALUE, 3)                                                                       \
    BAND_EXT_ROW(VALUE, 3)                                                                         \
    VALUE(VID_TEXV, "TextureV", "float", "float")                                                  \
    VALUE(VID_IMAGE, "Image", "iPopChoice", "integer")                                             \
    BUTTON(VID_EDIT, "Edit Image", "vButton")

#endif
