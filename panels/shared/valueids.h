// Panel value ids, one numbering for both nodes. Control ids equal them.
// Shared: the host tool names the settings by these ids, as a host's own
// scripts name a plug-in's controls. Nothing else of the module is.
#ifndef MORVANE_PANELS_SHARED_VALUEIDS_H
#define MORVANE_PANELS_SHARED_VALUEIDS_H

#include <stdint.h>

enum : uint32_t {
    VID_KEY0 = 0x8001,
    VID_KEY1 = 0x8002,
    VID_KEY2 = 0x8003,
    VID_COLR = 0x8004,
    VID_COL0 = 0x8005,
    VID_COL1 = 0x8006,
    VID_COL2 = 0x8007,
    VID_COL3 = 0x8008,
    VID_EXT0 = 0x8009,
    VID_EXT1 = 0x800A,
    VID_EXT2 = 0x800B,
    VID_EXT3 = 0x800C,
    VID_FLAG0 = 0x800D,
    VID_FLAG1 = 0x800E,
    VID_FLAG2 = 0x800F,
    VID_FLAG3 = 0x8010,
    VID_IMAGE = 0x8011,
    VID_EDIT = 0x8012,
    VID_TEXV = 0x8013,
};

#endif
