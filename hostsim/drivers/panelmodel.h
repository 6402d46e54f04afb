// What a host draws from a panel's tables: each control with its class, data
// type and the hints that shape it (range, slider, group, the values of
// another control that disable it), as the host publishes the tags.
#ifndef MORVANE_HOSTSIM_PANELMODEL_H
#define MORVANE_HOSTSIM_PANELMODEL_H

#include "hostsim/services/xpanelhints.h"

#include <optional>
#include <string>
#include <vector>

namespace hostsim {

// How the tools read the tags that shape a control:
//   LABEL, CLASS      the control's label and class, over the control table's
//   ADD, DELETE       a control added after the table's, or taken away
//   RANGE, MIN, MAX, STEP   the whole-number range (hintRange)
//   HARDMINMAX        id, flag min, flag max: drawn as a slider when the
//                     minimum is hard
//   LEFT              the ids drawn together, as a group
//   ENABLE            vid, message, 0, map; the dependants are disabled while
//                     vid's value is 0, or, with a map, while map[value] is 0

struct ControlModel {
    uint32_t cid = 0;
    std::string label;
    std::string ctrlClass;
    std::string dataType; // "" when the data description has no entry
    std::optional<HintRange> range;
    bool slider = false;
    int group = -1; // index into PanelModel::groups, or -1
    // Disabled while control disabledBy holds one of disabledValues.
    uint32_t disabledBy = 0;
    std::vector<int> disabledValues;
    std::vector<std::string> choices; // a choice list's texts
    bool popup = false;               // items asked of the popup functions
    bool button = false;
    // The names of the published hints about the control, in order.
    std::vector<std::string> hints;
};

struct PanelModel {
    std::vector<ControlModel> controls; // in the control table's order
    std::vector<std::vector<uint32_t>> groups;
    std::string title; // LABEL of id 0
    // Tags the host does not publish, in the order given.
    std::vector<uintptr_t> unknownTags;
};

PanelModel describePanel(const Panel &panel);

} // namespace hostsim

#endif
