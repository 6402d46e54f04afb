// What the stand-in panel service makes of hint tables: every tag the host
// publishes with its words, how far a table runs, and the value ranges the
// range hints give.
#ifndef MORVANE_HOSTSIM_XPANELHINTS_H
#define MORVANE_HOSTSIM_XPANELHINTS_H

#include "hostsim/services/xpanel.h"

#include <cstddef>
#include <optional>

namespace hostsim {

// A published hint tag: the fixed words after it, whether an id list
// follows them, and whether its first fixed word is the id it is about
// (else it is about the id the hint call was given).
struct HintTag {
    uintptr_t tag;
    const char *name;
    unsigned fixed;
    bool list;
    bool aboutFirst;
};
// Every published tag but the end, in the host's order.
extern const HintTag hintTags[];
extern const size_t hintTagCount;

// The tag's row, or null for a tag the host does not publish.
const HintTag *hintTag(uintptr_t tag);
bool knownHintTag(uintptr_t tag);

// The number of words of the table, its final 0 included, reading no more
// than limit words of it and of each table it calls; none when one has not
// ended by then.
std::optional<size_t> hintTableWords(const LWXPanelHint *hints, size_t limit);

// What the range hints give a value: lowest, highest and the step word
// (XpRANGE's fourth word, XpSTEP's second), all whole numbers. The tools
// show the step word of our own tables as the digits shown.
struct HintRange {
    double minimum, maximum;
    int digits;
};
// The range one RANGE hint gives, or none when it is not one.
std::optional<HintRange> rangeOf(const HintEntry &hint);
// What the RANGE, MIN, MAX and STEP hints about vid give, later ones over
// earlier ones; none unless both bounds are given.
std::optional<HintRange> hintRange(const Panel &panel, uint32_t vid);

// The hint's fixed word at index as a whole number, or as text (null when
// it is null or missing).
intptr_t hintNumber(const HintEntry &hint, size_t index);
const char *hintText(const HintEntry &hint, size_t index);

} // namespace hostsim

#endif
