// What a host draws from a panel's tables: each control with its class, data
// type and the hints that shape it (range, slider, group, the values of
// another control that disable it), as this stand-in host reads the tags.
#ifndef MORVANE_HOSTSIM_PANELMODEL_H
#define MORVANE_HOSTSIM_PANELMODEL_H

#include "hostsim/services/xpanelhints.h"

#include <optional>
#include <string>
#include <vector>

namespace hostsim {

// How this host reads the tags whose meaning is its own (lwxpanel.h):
//   HINT_RANGE        id, minimum, maximum, digits shown
//   HINT_SLIDER       id, slider shown, number field shown
//   HINT_GROUP        no arguments; the grouped ids
//   HINT_DISABLED_BY  id, three values of id; the ids those values disable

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
};

struct PanelModel {
    std::vector<ControlModel> controls; // in the control table's order
    std::vector<std::vector<uint32_t>> groups;
};

PanelModel describePanel(const Panel &panel);

} // namespace hostsim

#endif
