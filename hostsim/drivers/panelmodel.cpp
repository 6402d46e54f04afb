#include "hostsim/drivers/panelmodel.h"

#include <algorithm>

namespace hostsim {

namespace {

intptr_t number(void *word) {
    return static_cast<intptr_t>(reinterpret_cast<uintptr_t>(word));
}

ControlModel *find(PanelModel &model, uintptr_t cid) {
    for (ControlModel &control : model.controls) {
        if (control.cid == cid) {
            return &control;
        }
    }
    return nullptr;
}

} // namespace

PanelModel describePanel(const Panel &panel) {
    PanelModel model;
    for (const LWXPanelControl *c = panel.controls; c != nullptr && c->cid != 0; ++c) {
        ControlModel control;
        control.cid = c->cid;
        control.label = c->label != nullptr ? c->label : "";
        control.ctrlClass = c->ctrlclass != nullptr ? c->ctrlclass : "";
        for (const LWXPanelDataDesc *d = panel.dataDesc; d != nullptr && d->vid != 0; ++d) {
            if (d->vid == c->cid && d->datatype != nullptr) {
                control.dataType = d->datatype;
            }
        }
        control.choices = panel.choices(c->cid);
        control.popup = panel.popups.count(c->cid) != 0;
        control.button = panel.buttons.count(c->cid) != 0;
        model.controls.push_back(std::move(control));
    }
    for (const HintEntry &hint : panel.hints) {
        const std::vector<void *> &args = hint.args;
        ControlModel *target = args.empty() ? nullptr : find(model, uintptr_t(number(args[0])));
        if (std::optional<HintRange> range = rangeOf(hint)) {
            if (target != nullptr) {
                target->range = range;
            }
        } else if (hint.tag == HINT_SLIDER && target != nullptr && args.size() == 3) {
            target->slider = number(args[1]) != 0;
        } else if (hint.tag == HINT_GROUP) {
            std::vector<uint32_t> members;
            for (uintptr_t id : hint.ids) {
                if (ControlModel *member = find(model, id)) {
                    member->group = int(model.groups.size());
                    members.push_back(uint32_t(id));
                }
            }
            model.groups.push_back(std::move(members));
        } else if (hint.tag == HINT_DISABLED_BY && target != nullptr && args.size() == 4) {
            std::vector<int> values;
            for (size_t i = 1; i < 4; ++i) {
                int v = int(number(args[i]));
                if (std::find(values.begin(), values.end(), v) == values.end()) {
                    values.push_back(v);
                }
            }
            for (uintptr_t id : hint.ids) {
                if (ControlModel *member = find(model, id)) {
                    member->disabledBy = target->cid;
                    member->disabledValues = values;
                }
            }
        }
    }
    return model;
}

} // namespace hostsim
