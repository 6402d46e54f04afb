#include "hostsim/services/xpanelhints.h"

namespace hostsim {

namespace {

// Tags the panel service understands: the ones it acts on and the layout
// hints it accepts and leaves to drawing.
const uintptr_t knownTags[] = {
    HINT_CHANGE_NOTIFY, HINT_CHOICE_LIST, HINT_POPUP, HINT_BUTTON,      HINT_RAMP_MEMBER,
    HINT_RANGE,         HINT_SLIDER,      HINT_GROUP, HINT_DISABLED_BY,
};

uintptr_t word(LWXPanelHint hint) {
    return reinterpret_cast<uintptr_t>(hint);
}

} // namespace

bool knownHintTag(uintptr_t tag) {
    for (uintptr_t known : knownTags) {
        if (tag == known) {
            return true;
        }
    }
    return false;
}

std::optional<size_t> hintTableWords(const LWXPanelHint *hints, size_t limit) {
    return decodeHints(0, hints, limit, nullptr);
}

std::optional<HintRange> rangeOf(const HintEntry &hint) {
    if (hint.tag != HINT_RANGE || hint.args.size() != 4) {
        return std::nullopt;
    }
    // Bounds are whole numbers held in the words.
    return HintRange{double(intptr_t(word(hint.args[1]))), double(intptr_t(word(hint.args[2]))),
                     int(intptr_t(word(hint.args[3])))};
}

std::optional<HintRange> hintRange(const Panel &panel, uint32_t vid) {
    for (const HintEntry &hint : panel.hints) {
        std::optional<HintRange> range = rangeOf(hint);
        if (range && uint32_t(word(hint.args[0])) == vid) {
            return range;
        }
    }
    return std::nullopt;
}

} // namespace hostsim
