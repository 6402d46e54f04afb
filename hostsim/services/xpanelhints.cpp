/*
 * Walks the flat word tables that plug-ins pass as hints and turns them into HintEntry records,
 * then answers questions about those records. The recursive decode does the walking, taking
 * lengths from the tag words and using the tag table only to tell which tags are known and which
 * name their subject first. The functions at the end read numbers, text and ranges from decoded
 * entries, and hintRange combines the hints gathered on a panel.
 */
#include "hostsim/services/xpanelhints.h"

namespace hostsim {

namespace {

uintptr_t word(LWXPanelHint hint) {
    return reinterpret_cast<uintptr_t>(hint);
}

// Tables that call tables deeper than this are taken as never ending.
const int callDepthLimit = 16;

// Returns the words of this table alone; included tables are walked with the same limit but not
// counted. On failure, entries keeps the hints read up to that point.
std::optional<size_t> decode(uint32_t id, const LWXPanelHint *hints, size_t limit,
                             std::vector<HintEntry> *entries, int depth) {
    size_t i = 0;
    while (i < limit) {
        uintptr_t tag = word(hints[i++]);
        if (tag == 0) {
            return i;
        }
        // The tag's own words say how far it runs, so that a tag the host
        // does not know is skipped whole, never read as the next tag.
        const HintTag *known = hintTag(tag);
        size_t argc = tag & 0x7F;
        bool list = (tag & 0x80) != 0;
        // Since i never exceeds limit, the subtraction cannot wrap, as i + argc could with a limit
        // of SIZE_MAX.
        if (argc > limit - i) {
            return std::nullopt;
        }
        HintEntry entry{id, tag, {}, {}, id, known != nullptr};
        for (size_t a = 0; a < argc; ++a) {
            entry.args.push_back(hints[i + a]);
        }
        i += argc;
        if (list) {
            // The ids run up to a 0 word. A tag ending in 0x82, for instance, is followed by two
            // arguments, then ids, then that 0, which line by line differs from the 0 tag that
            // ends the table.
            for (; i < limit && word(hints[i]) != 0; ++i) {
                entry.ids.push_back(word(hints[i]));
            }
            if (i == limit) {
                return std::nullopt;
            }
            ++i;
        }
        if (known != nullptr && known->aboutFirst) {
            // The argument is read unchecked, so a table row may set aboutFirst only for a tag
            // that carries at least one argument.
            entry.subject = uint32_t(word(entry.args[0]));
        }
        // The included table and its id are taken out now because entry is moved away below. A
        // CALL about 0 passes on the id of the table it stands in.
        const LWXPanelHint *called = nullptr;
        uint32_t calledFor = id;
        if (tag == XPTAG_CALL) {
            called = static_cast<const LWXPanelHint *>(entry.args[1]);
            calledFor = entry.subject != 0 ? entry.subject : id;
        }
        if (entries != nullptr) {
            entries->push_back(std::move(entry));
        }
        // The CALL is stored before its table is decoded, which keeps the entries in reading
        // order. The depth limit also stops a table that includes itself, and one bad inner table
        // fails the whole decode.
        if (called != nullptr &&
            (depth == callDepthLimit || !decode(calledFor, called, limit, entries, depth + 1))) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

// clang-format off
const HintTag hintTags[] = {
    {XPTAG_CALL, "CALL", 2, false, true},
    {XPTAG_NEST, "NEST", 1, false, true},
    {XPTAG_LABEL, "LABEL", 3, false, true},
    {XPTAG_CLASS, "CLASS", 2, false, true},
    {XPTAG_ADD, "ADD", 3, false, true},
    {XPTAG_DELETE, "DELETE", 1, false, true},
    {XPTAG_CHGNOTIFY, "CHGNOTIFY", 1, false, false},
    {XPTAG_FOCUS, "FOCUS", 1, false, false},
    {XPTAG_DESTROYNOTIFY, "DESTROYNOTIFY", 2, false, false},
    {XPTAG_AUTORESTORE, "AUTORESTORE", 1, true, false},
    {XPTAG_VALUE, "VALUE", 2, false, true},
    {XPTAG_LINK, "LINK", 1, true, true},
    {XPTAG_IMMUPD, "IMMUPD", 1, true, true},
    {XPTAG_TRACK, "TRACK", 2, false, true},
    {XPTAG_ORIENT, "ORIENT", 2, false, true},
    {XPTAG_MIN, "MIN", 2, false, true},
    {XPTAG_MAX, "MAX", 2, false, true},
    {XPTAG_STEP, "STEP", 2, false, true},
    {XPTAG_RANGE, "RANGE", 4, false, true},
    {XPTAG_SENS, "SENS", 2, false, true},
    {XPTAG_STRLIST, "STRLIST", 3, false, true},
    {XPTAG_HARDMINMAX, "HARDMINMAX", 3, false, true},
    {XPTAG_CLRMINMAX, "CLRMINMAX", 3, false, true},
    {XPTAG_BUTNOTIFY, "BUTNOTIFY", 2, false, true},
    {XPTAG_POPCMDFUNC, "POPCMDFUNC", 2, false, true},
    {XPTAG_POPFUNCS, "POPFUNCS", 3, false, true},
    {XPTAG_INTXFORM, "INTXFORM", 3, false, true},
    {XPTAG_DRAWCBFUNC, "DRAWCBFUNC", 2, false, true},
    {XPTAG_ZOOMCBFUNC, "ZOOMCBFUNC", 3, false, true},
    {XPTAG_TEXTXFORMFUNC, "TEXTXFORMFUNC", 2, false, true},
    {XPTAG_VECLABEL, "VECLABEL", 2, false, true},
    {XPTAG_CTRLFRONT, "CTRLFRONT", 1, false, true},
    {XPTAG_CTRLCFG, "CTRLCFG", 3, false, true},
    {XPTAG_XREQCFG, "XREQCFG", 5, false, true},
    {XPTAG_ALIAS, "ALIAS", 1, true, true},
    {XPTAG_UNALIAS, "UNALIAS", 1, true, true},
    {XPTAG_ENABLE, "ENABLE", 4, true, true},
    {XPTAG_GROUP, "GROUP", 1, true, true},
    {XPTAG_ORDER, "ORDER", 1, true, true},
    {XPTAG_STACK, "STACK", 3, true, true},
    {XPTAG_TABS, "TABS", 1, true, true},
    {XPTAG_LEFT, "LEFT", 0, true, false},
    {XPTAG_NARROW, "NARROW", 0, true, false},
    {XPTAG_DIVADD, "DIVADD", 1, true, true},
    {XPTAG_BORDER, "BORDER", 1, false, false},
    {XPTAG_DIVREM, "DIVREM", 1, true, true},
    {XPTAG_DLOGTYPE, "DLOGTYPE", 1, false, false},
};
// clang-format on
const size_t hintTagCount = sizeof hintTags / sizeof hintTags[0];

// The whole word is compared, argument count and list bit included, so a word that differs only in
// those bits is unknown.
const HintTag *hintTag(uintptr_t tag) {
    for (const HintTag &row : hintTags) {
        if (row.tag == tag) {
            return &row;
        }
    }
    return nullptr;
}

bool knownHintTag(uintptr_t tag) {
    return hintTag(tag) != nullptr;
}

std::optional<size_t> decodeHints(uint32_t id, const LWXPanelHint *hints, size_t limit,
                                  std::vector<HintEntry> *entries) {
    return decode(id, hints, limit, entries, 0);
}

// Measures without storing anything. A table of one CALL with its two arguments and the final 0
// gives 4, however long the included table is, but none if that one does not end.
std::optional<size_t> hintTableWords(const LWXPanelHint *hints, size_t limit) {
    return decodeHints(0, hints, limit, nullptr);
}

// The word is read as signed, so negative bounds survive. A missing argument gives 0, the same as
// a real 0.
intptr_t hintNumber(const HintEntry &hint, size_t index) {
    return index < hint.args.size() ? intptr_t(word(hint.args[index])) : 0;
}

// The caller must know that this argument is text, as the word is cast without a check.
const char *hintText(const HintEntry &hint, size_t index) {
    return index < hint.args.size() ? static_cast<const char *>(hint.args[index]) : nullptr;
}

// Argument 0 is the control, so the bounds are 1 and 2 and the digits 3.
std::optional<HintRange> rangeOf(const HintEntry &hint) {
    if (hint.tag != XPTAG_RANGE || hint.args.size() != 4) {
        return std::nullopt;
    }
    // Bounds are whole numbers held in the words.
    return HintRange{double(hintNumber(hint, 1)), double(hintNumber(hint, 2)),
                     int(hintNumber(hint, 3))};
}

// Hints apply in the order they arrived and later ones win: a RANGE of 0 to 100 with 2, then a MAX
// of 50, gives 0 to 50 with 2. Both bounds must be known, from a RANGE or from MIN and MAX
// together; the step alone may be missing and is then 0.
std::optional<HintRange> hintRange(const Panel &panel, uint32_t vid) {
    std::optional<double> minimum, maximum;
    int step = 0;
    for (const HintEntry &hint : panel.hints) {
        if (hint.subject != vid) {
            continue;
        }
        if (std::optional<HintRange> range = rangeOf(hint)) {
            minimum = range->minimum;
            maximum = range->maximum;
            step = range->digits;
        } else if (hint.tag == XPTAG_MIN) {
            minimum = double(hintNumber(hint, 1));
        } else if (hint.tag == XPTAG_MAX) {
            maximum = double(hintNumber(hint, 1));
        } else if (hint.tag == XPTAG_STEP) {
            step = int(hintNumber(hint, 1));
        }
    }
    if (!minimum || !maximum) {
        return std::nullopt;
    }
    return HintRange{*minimum, *maximum, step};
}

} // namespace hostsim
