/*
 * Builds a flat model of a panel in three passes: the control table gives the controls, the hints
 * then change them in their own order, and a last pass looks up range, choices, popup and button
 * for the controls that remain. Because hints act in turn, a label, class, group or dependency
 * reaches a control only if it is in the model at that moment. The panel itself is only read.
 */
#include "hostsim/drivers/panelmodel.h"

#include <algorithm>

namespace hostsim {

namespace {

// The pointer goes into model.controls, so it holds only until a control is added or erased.
ControlModel *find(PanelModel &model, uintptr_t cid) {
    for (ControlModel &control : model.controls) {
        if (control.cid == cid) {
            return &control;
        }
    }
    return nullptr;
}

ControlModel controlOf(const Panel &panel, uint32_t cid, const char *label, const char *ctrlClass) {
    ControlModel control;
    control.cid = cid;
    control.label = label != nullptr ? label : "";
    control.ctrlClass = ctrlClass != nullptr ? ctrlClass : "";
    // The list ends at vid 0. The loop does not stop at a match, so of two entries for one vid the
    // later data type wins.
    for (const LWXPanelDataDesc *d = panel.dataDesc; d != nullptr && d->vid != 0; ++d) {
        if (d->vid == cid && d->datatype != nullptr) {
            control.dataType = d->datatype;
        }
    }
    return control;
}

// The values of vid that disable an ENABLE hint's dependants.
std::vector<int> disablingValues(const Panel &panel, const HintEntry &hint) {
    const int *map = static_cast<const int *>(hint.args[3]);
    if (map == nullptr) {
        return {0};
    }
    // A map is read as far as the choices the control offers.
    std::vector<int> values;
    // The map carries no length of its own. With four choices and a map of 1, 0, 1, 0 the result
    // is 1 and 3; without choices it is empty.
    size_t count = panel.choices(hint.subject).size();
    for (size_t v = 0; v < count; ++v) {
        if (map[v] == 0) {
            values.push_back(int(v));
        }
    }
    return values;
}

} // namespace

PanelModel describePanel(const Panel &panel) {
    PanelModel model;
    for (const LWXPanelControl *c = panel.controls; c != nullptr && c->cid != 0; ++c) {
        model.controls.push_back(controlOf(panel, c->cid, c->label, c->ctrlclass));
    }
    for (const HintEntry &hint : panel.hints) {
        if (!hint.known) {
            model.unknownTags.push_back(hint.tag);
            continue;
        }
        if (hint.tag == XPTAG_ADD && find(model, hint.subject) == nullptr) {
            model.controls.push_back(controlOf(panel, hint.subject, nullptr, hintText(hint, 1)));
        } else if (hint.tag == XPTAG_DELETE) {
            model.controls.erase(std::remove_if(model.controls.begin(), model.controls.end(),
                                                [&](const ControlModel &control) {
                                                    return control.cid == hint.subject;
                                                }),
                                 model.controls.end());
        } else if (hint.tag == XPTAG_LABEL && hint.subject == 0 && hintText(hint, 1) != nullptr) {
            model.title = hintText(hint, 1);
        }
        // Looked up after the add or delete above, which can move controls in memory; the branches
        // below neither add nor erase any. hintTag's result is used unchecked, which relies on
        // unknown tags having been skipped.
        ControlModel *target = hintTag(hint.tag)->aboutFirst ? find(model, hint.subject) : nullptr;
        if (target != nullptr) {
            target->hints.push_back(hintTag(hint.tag)->name);
        }
        if (hint.tag == XPTAG_LABEL && target != nullptr && hintText(hint, 1) != nullptr) {
            target->label = hintText(hint, 1);
        } else if (hint.tag == XPTAG_CLASS && target != nullptr && hintText(hint, 1) != nullptr) {
            target->ctrlClass = hintText(hint, 1);
        } else if (hint.tag == XPTAG_HARDMINMAX && target != nullptr) {
            target->slider = hintNumber(hint, 1) != 0;
        } else if (hint.tag == XPTAG_LEFT) {
            std::vector<uint32_t> members;
            for (uintptr_t id : hint.ids) {
                if (ControlModel *member = find(model, id)) {
                    // The index this group gets when it is pushed below, 0 for the first. A
                    // control named by two LEFT hints keeps the later index.
                    member->group = int(model.groups.size());
                    members.push_back(uint32_t(id));
                }
            }
            model.groups.push_back(std::move(members));
        } else if (hint.tag == XPTAG_ENABLE && target != nullptr) {
            std::vector<int> values = disablingValues(panel, hint);
            for (uintptr_t id : hint.ids) {
                if (ControlModel *member = find(model, id)) {
                    // A later ENABLE hint for the same dependant replaces this one.
                    member->disabledBy = target->cid;
                    member->disabledValues = values;
                }
            }
        }
    }
    // Done last so that controls added by hints are filled in too.
    for (ControlModel &control : model.controls) {
        control.range = hintRange(panel, control.cid);
        control.choices = panel.choices(control.cid);
        control.popup = panel.popups.count(control.cid) != 0;
        control.button = panel.buttons.count(control.cid) != 0;
    }
    return model;
}

} // namespace hostsim
