/*
 * Maps the value ids of keys, widths and curves to their places in BandSettings by subtracting the
 * first id of each range. Both node panels fall back on these functions for ids they do not handle
 * themselves.
 */
#include "panels/bandvalues.h"

#include "module/services/services.h"

bool inputConnected(NodeInputID input) {
    return hostServices.nodeInputFuncs->check(input) != 0;
}

void *bandValue(BandSettings &bands, uint32_t vid) {
    if (vid >= VID_KEY0 && vid <= VID_KEY2) {
        return &bands.keys[vid - VID_KEY0];
    }
    if (vid >= VID_EXT0 && vid <= VID_EXT3) {
        return &bands.ext[vid - VID_EXT0];
    }
    if (vid >= VID_FLAG0 && vid <= VID_FLAG3) {
        return &bands.blend[vid - VID_FLAG0];
    }
    return nullptr;
}

int setBandValue(BandSettings &bands, PublishedBands &published, uint32_t vid, const void *value) {
    if (vid >= VID_KEY0 && vid <= VID_KEY2) {
        bands.keys[vid - VID_KEY0] = *static_cast<const double *>(value);
    } else if (vid >= VID_EXT0 && vid <= VID_EXT3) {
        bands.ext[vid - VID_EXT0] = *static_cast<const double *>(value);
    } else if (vid >= VID_FLAG0 && vid <= VID_FLAG3) {
        // Curves are read as 32-bit integers, while keys and widths are doubles.
        bands.blend[vid - VID_FLAG0] = *static_cast<const int32_t *>(value);
    } else {
        return 0;
    }
    // Must follow the store, so that the published bands include the new value.
    publishBands(published, bands);
    return 1;
}
