#include "bandvalues.h"

int setBandValue(double keys[4], double ext[4], BlendCurve blend[4], uint32_t vid,
                 const void *value) {
    if (vid >= VID_KEY0 && vid <= VID_KEY2) {
        keys[vid - VID_KEY0] = *static_cast<const double *>(value);
    } else if (vid >= VID_EXT0 && vid <= VID_EXT3) {
        ext[vid - VID_EXT0] = *static_cast<const double *>(value);
    } else if (vid >= VID_FLAG0 && vid <= VID_FLAG3) {
        blend[vid - VID_FLAG0] = *static_cast<const int32_t *>(value);
    } else {
        return 0;
    }
    return 1;
}
