// What the stand-in panel service makes of hint tables beyond the hints it
// acts on: the tags it knows, how far a table runs, and the value ranges the
// range hints give.
#ifndef MORVANE_HOSTSIM_XPANELHINTS_H
#define MORVANE_HOSTSIM_XPANELHINTS_H

#include "hostsim/services/xpanel.h"

#include <cstddef>
#include <optional>

namespace hostsim {

// Whether the panel service knows the tag.
bool knownHintTag(uintptr_t tag);

// The number of words of the table, its final 0 included, reading no more
// than limit words; none when it has not ended by then.
std::optional<size_t> hintTableWords(const LWXPanelHint *hints, size_t limit);

// What a range hint gives: id, lowest value, highest value, digits shown.
struct HintRange {
    double minimum, maximum;
    int digits;
};
// The range the hint gives, or none when it is not a range hint.
std::optional<HintRange> rangeOf(const HintEntry &hint);
// The first range hinted for vid on the panel, or none.
std::optional<HintRange> hintRange(const Panel &panel, uint32_t vid);

} // namespace hostsim

#endif
