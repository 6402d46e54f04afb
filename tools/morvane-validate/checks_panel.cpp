// The panel: its values, change notification, inputs that stand in for
// settings, the hint table and one panel per instance (our own convention).
// A node without an interface or a panel has none of these to check.
#include "tools/morvane-validate/checks.h"

#include "hostsim/services/xpanelhints.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace validate {

namespace {

// Compares bit patterns, not numbers: a NaN equals the same NaN, while 0.0 and -0.0 differ. The
// setting's kind decides how many bytes of got are read (one double, three doubles or one
// int32_t), so got must point to storage of that kind and must not be null; the callers test for
// null first.
bool sameValue(const Setting &setting, const void *got, const SettingValue &value) {
    switch (setting.kind) {
    case hostsim::ValueKind::Number:
        return std::memcmp(got, &value.number, sizeof(double)) == 0;
    case hostsim::ValueKind::Color:
        return std::memcmp(got, value.color.data(), 3 * sizeof(double)) == 0;
    case hostsim::ValueKind::Integer:
        return std::memcmp(got, &value.integer, sizeof(int32_t)) == 0;
    }
    return false;
}

// Copies out of the storage that get points to, so the result stays as it was when the setting is
// changed later. One field is filled, chosen by kind; the other two keep what SettingValue starts
// with.
SettingValue valueOf(const Setting &setting, const void *got) {
    SettingValue value;
    if (setting.kind == hostsim::ValueKind::Number) {
        std::memcpy(&value.number, got, sizeof(double));
    } else if (setting.kind == hostsim::ValueKind::Color) {
        std::memcpy(value.color.data(), got, 3 * sizeof(double));
    } else {
        std::memcpy(&value.integer, got, sizeof(int32_t));
    }
    return value;
}

// The setting's value as the panel shows it; none for a disabled control,
// whose get may return null.
std::optional<SettingValue> shown(hostsim::Panel &panel, const Setting &setting) {
    const void *got = panel.get(setting.vid);
    return got != nullptr ? std::optional<SettingValue>(valueOf(setting, got)) : std::nullopt;
}

// Opens the instance's panel, or adds to why why the node has none: a node
// without an interface, or whose interface gives no panel, has no panel to
// check.
bool panelOpened(Instance &instance, std::string &why) {
    // A Failure that holds a text means no panel. Reasons from several nodes are joined in why
    // with "; ", and the caller goes on to its next node instead of failing.
    if (common::Failure none = instance.openPanel()) {
        why += (why.empty() ? "" : "; ") + *none;
        return false;
    }
    return true;
}

// Skips when no node had a panel, naming why; else passes, noting the
// nodes that had none.
Outcome panelsChecked(size_t checked, const std::string &why) {
    // With nothing checked and an empty why, the loop met no node at all, hence "no node type".
    // When at least one panel was checked, why is just a note on the pass.
    return checked == 0 ? skip(why.empty() ? "no node type" : why) : pass(why);
}

std::string named(const NodeType &node, const Setting &setting) {
    return node.server().name + " value " + hostsim::hexId(setting.vid);
}

// Values no panel should offer: non-finite and far outside the range.
std::vector<SettingValue> badValues(const Setting &setting) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<SettingValue> values;
    // These seven serve Number and Color settings. The last two lie just past the range: for 0 to
    // 1 they are -1 and 2. A colour gets the bad value in its first and third channels and an
    // ordinary 0.5 between them.
    for (double v : {nan, HUGE_VAL, -HUGE_VAL, -1e30, 1e30, setting.min - 1, setting.max + 1}) {
        SettingValue value;
        value.number = v;
        value.color = {v, 0.5, v};
        values.push_back(value);
    }
    // These four serve Integer settings: for a max of 5 the last is 6. The list is not sorted by
    // kind, so a setting is given the whole list, and the entries meant for another kind reach it
    // with its own field as SettingValue starts it.
    for (int32_t v : {-1, INT_MIN, INT_MAX, int32_t(setting.max) + 1}) {
        SettingValue value;
        value.integer = v;
        values.push_back(value);
    }
    return values;
}

// The text and "-env" values, which no setting drives: get may give null
// (a disabled control); a text set back to itself is taken; the value's
// vparm stays its own when the panel's set hands it another one.
std::string checkOpaqueValues(const NodeType &node, hostsim::Panel &panel,
                              hostsim::VParms &vparms) {
    // The table ends at the first vid of 0. panelTableLimit stops the walk through a table that
    // lacks this end, and a panel may have no table at all.
    for (size_t i = 0;
         panel.dataDesc != nullptr && i < panelTableLimit && panel.dataDesc[i].vid != 0; ++i) {
        const LWXPanelDataDesc &desc = panel.dataDesc[i];
        const hostsim::DataType *type =
            hostsim::dataType(desc.datatype != nullptr ? desc.datatype : "");
        // Not reported here: checkValues has gone through the whole table and failed on an unknown
        // type before it calls this.
        if (type == nullptr) {
            continue;
        }
        if (type->exchange == hostsim::Exchange::Text) {
            // Neither the result of setText nor the text afterwards is compared; the step shows
            // that the module survives being handed its own text.
            if (std::optional<std::string> text = panel.getText(desc.vid)) {
                panel.setText(desc.vid, *text);
            }
        } else if (type->exchange == hostsim::Exchange::Vparm) {
            if (void *vparm = panel.getVparm(desc.vid)) {
                // Of the same kind; handing back the module's own would hide a
                // set that takes what it is handed.
                const hostsim::VParm *own = vparms.find(static_cast<LWVParmID>(vparm));
                // The new vparm takes the envelope type of the module's own, or LWVP_FLOAT when
                // the host's vparms do not know the pointer that get gave.
                LWVParmID handed =
                    vparms.create(own != nullptr ? own->envType : LWVP_FLOAT, LWVPDT_NOTXTR);
                panel.setVparm(desc.vid, handed);
                // The same pointer must come back after the set. On a mismatch the function
                // returns before the destroy below, because handed may now be in use by the module
                // and destroying it would leave the module with a dangling pointer.
                if (panel.getVparm(desc.vid) != vparm) {
                    // The module now holds it; what it does with it is its own.
                    return node.server().name + " value " + hostsim::hexId(desc.vid) + " (\"" +
                           type->name +
                           "\") takes the vparm the panel's set hands it for its own: a vparm "
                           "is get-only";
                }
                vparms.destroy(handed);
            }
        }
    }
    return "";
}

Outcome checkValues(CheckContext &context) {
    // For a node with a panel the order is: the data types of the table, the text and vparm
    // values, then the settings one by one with good values before bad ones, and last an id that
    // set must refuse. The first failure ends the whole check.
    return withModule(context, [&](Harness &harness) -> Outcome {
        size_t trials = scaled(context.options, 50);
        size_t checked = 0, disabled = 0;
        std::string why;
        for (auto &node : harness.nodes()) {
            Instance instance = node->create();
            if (!panelOpened(instance, why)) {
                continue;
            }
            ++checked;
            hostsim::Panel &panel = *instance.panel();
            // The whole table is looked at before a value is set, so an unknown type is reported
            // by its id and type name rather than through some later effect.
            for (size_t i = 0;
                 panel.dataDesc != nullptr && i < panelTableLimit && panel.dataDesc[i].vid != 0;
                 ++i) {
                const LWXPanelDataDesc &desc = panel.dataDesc[i];
                if (!hostsim::dataType(desc.datatype != nullptr ? desc.datatype : "")) {
                    return fail(node->server().name + " value " + hostsim::hexId(desc.vid) +
                                " has the unknown data type \"" +
                                (desc.datatype != nullptr ? desc.datatype : "(null)") + "\"");
                }
            }
            std::string opaque = checkOpaqueValues(*node, panel, harness.host().vparms());
            if (!opaque.empty()) {
                return fail(opaque);
            }
            for (const Setting &setting : node->settings()) {
                // Counted for the note at the end, and left out of the bad values too.
                if (panel.get(setting.vid) == nullptr) {
                    ++disabled; // a disabled control: nothing to set
                    continue;
                }
                for (size_t trial = 0; trial < trials; ++trial) {
                    SettingValue value = node->randomValue(setting, instance, context.random);
                    if (setting.kind == hostsim::ValueKind::Number) {
                        // Well inside the range, where no node has reason to limit it.
                        double span = setting.max - setting.min;
                        // Halves the drawn value's distance from min and shifts it by a quarter of
                        // the range, so a draw within the range lands in its middle half. For 0 to
                        // 8, a draw of 6 becomes 0 + 2 + 3 = 5, and the results run from 2 to 6.
                        // The trip through float matters because sameValue compares bits: a node
                        // that stores a float can still give back exactly this double.
                        value.number = double(
                            float(setting.min + span / 4 + (value.number - setting.min) / 2));
                    }
                    // A set that returns something other than 1 was refused, and then there is
                    // nothing to compare. A setting that refuses all its trials therefore passes
                    // this part.
                    if (node->set(instance, setting, value) != 1) {
                        continue; // not taken, as a popup's loading item may be
                    }
                    const void *got = panel.get(setting.vid);
                    if (got == nullptr || !sameValue(setting, got, value)) {
                        return fail(named(*node, setting) +
                                    ": set then get does not return the "
                                    "value set" +
                                    context.trial(trial));
                    }
                }
                // Read after the good trials and before the bad values, so what is put back is a
                // value that the panel itself has shown.
                std::optional<SettingValue> restore = shown(panel, setting);
                for (const SettingValue &bad : badValues(setting)) {
                    // The result of set is ignored, as a node may refuse, limit or keep a bad
                    // value. It must only get through an evaluation and a get afterwards without
                    // crashing.
                    node->set(instance, setting, bad);
                    evaluateAll(instance, randomSample(context.random));
                    panel.get(setting.vid);
                }
                if (restore) {
                    // Without this the settings that follow would be tried, and the node
                    // evaluated, with the last bad value still in place.
                    node->set(instance, setting, *restore);
                }
            }
            SettingValue any;
            // Calls the module's set function directly. It must return 0 for this id. The buffer
            // is a colour, the largest of the three value kinds, so a module that reads through
            // the pointer before it looks at the id stays within it.
            if (panel.setFunc(instance.inst(), 0x7FFFFFFF, &any.color) != 0) {
                return fail(node->server().name + ": set takes an id the panel does not describe");
            }
            harness.clearLogs();
        }
        if (disabled != 0) {
            why += (why.empty() ? "" : "; ") + std::to_string(disabled) +
                   " disabled values (get gives null) not set";
        }
        return panelsChecked(checked, why);
    });
}

Outcome checkChangeNotify(CheckContext &context) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        size_t checked = 0;
        std::string why;
        for (auto &node : harness.nodes()) {
            Instance instance = node->create();
            if (!panelOpened(instance, why)) {
                continue;
            }
            ++checked;
            // A node without settings has nothing to edit, so a missing function is accepted
            // there.
            if (instance.panel()->changeNotify == nullptr && !node->settings().empty()) {
                return fail(node->server().name + ": the panel has no change-notify function");
            }
            for (const Setting &setting : node->settings()) {
                for (int event : {LWXPEVENT_VALUE, LWXPEVENT_TRACK}) {
                    // Emptied before the edit, so that a call found afterwards was caused by this
                    // event and not by the one before it or by another setting.
                    harness.host().instUpdate().clearCalls();
                    std::optional<SettingValue> value = shown(*instance.panel(), setting);
                    if (!value) {
                        break; // a disabled control takes no edit
                    }
                    // The edit hands the shown value back unchanged, which keeps the node's state
                    // as it was. It also means a module must report an edit even when the value is
                    // the same as before.
                    SettingValue copy = *value;
                    void *data = setting.kind == hostsim::ValueKind::Number
                                     ? static_cast<void *>(&copy.number)
                                 : setting.kind == hostsim::ValueKind::Color
                                     ? static_cast<void *>(copy.color.data())
                                     : static_cast<void *>(&copy.integer);
                    instance.panel()->set(setting.vid, data, event);
                    bool told = false;
                    for (const hostsim::InstanceUpdateCall &call :
                         harness.host().instUpdate().calls()) {
                        // One matching call is enough. Further calls, calls for other classes and
                        // calls for other instances do not count against the node.
                        told = told ||
                               (call.className == "NodeHandler" && call.inst == instance.inst());
                    }
                    if (!told) {
                        return fail(named(*node, setting) + ": an edit (event " +
                                    std::to_string(event) +
                                    ") does not call \"Instance Update\" with NodeHandler and the "
                                    "instance");
                    }
                }
            }
        }
        return panelsChecked(checked, why);
    });
}

Outcome checkConnectedInput(CheckContext &context) {
    size_t hides = 0, withPanel = 0;
    std::string why;
    // A trial has two parts. The first connects the inputs one at a time and records in hidden
    // which settings get then returns null for. The second evaluates pairs of new instances to see
    // whether the input really takes the setting's place. hides and withPanel add up over the
    // trials of all nodes.
    Outcome outcome = eachTrial(
        context, scaled(context.options, 6), Start::Random,
        [&](Harness &harness, NodeType &node, Instance &instance, size_t) -> std::string {
            // The instance may come with its panel already open. A node without one returns an
            // empty problem, which counts as success here; the withPanel test after the trials
            // turns the result into a skip if no trial had a panel.
            if (instance.panel() == nullptr && !panelOpened(instance, why)) {
                return "";
            }
            ++withPanel;
            hostsim::Panel &panel = *instance.panel();
            // What each input hides, and that the panel redraws and shows the
            // old values again after the input is disconnected.
            std::vector<std::vector<const Setting *>> hidden(node.inputs().size());
            for (size_t i = 0; i < node.inputs().size(); ++i) {
                const InputInfo &input = node.inputs()[i];
                // A value disabled already is not the input's to hide.
                std::vector<std::pair<const Setting *, SettingValue>> before;
                for (const Setting &setting : node.settings()) {
                    if (std::optional<SettingValue> value = shown(panel, setting)) {
                        before.emplace_back(&setting, *value);
                    }
                }
                int refreshes = panel.refreshes;
                harness.host().nodes().connect(*instance.node(), input.name,
                                               Color{0.5, 0.25, 0.75});
                // refreshes is a running count, so a rise is what matters: one redraw or several
                // pass alike.
                if (panel.refreshes == refreshes) {
                    return "connecting \"" + input.name + "\" does not redraw the panel";
                }
                for (const auto &[setting, value] : before) {
                    if (panel.get(setting->vid) == nullptr) {
                        hidden[i].push_back(setting);
                    }
                }
                refreshes = panel.refreshes;
                // Disconnected before the next input is tried, so that a value found hidden is due
                // to one input alone.
                harness.host().nodes().disconnect(*instance.node(), input.name);
                if (panel.refreshes == refreshes) {
                    return "disconnecting \"" + input.name + "\" does not redraw the panel";
                }
                for (const auto &[setting, value] : before) {
                    const void *got = panel.get(setting->vid);
                    if (got == nullptr || !sameValue(*setting, got, value)) {
                        return "value " + hostsim::hexId(setting->vid) +
                               " does not come back as it was after \"" + input.name +
                               "\" is disconnected";
                    }
                }
            }
            // The inputs that hide nothing carry the sample, so that the
            // output depends on the settings.
            std::vector<size_t> carriers;
            // An input that hides a setting is left out, since feeding it would replace that
            // setting and mask a change to it.
            for (size_t i = 0; i < node.inputs().size(); ++i) {
                if (hidden[i].empty()) {
                    carriers.push_back(i);
                }
            }
            auto ramp = [](const LWNodalAccess &access) {
                // t runs from 0 to 1 over 64 columns: sx 0 gives (0, 1, 0), sx 21 gives (1/3, 2/3,
                // 1/9) and sx 63 gives (1, 0, 1). The three channels differ in shape, so a node
                // that mixes them up or uses just one still gives varied output.
                double t = double(access.sx % 64) / 63.0;
                return Color{t, 1 - t, t * t};
            };
            std::vector<LWNodalAccess> samples;
            // Drawn once per trial and shared by the evaluations below, so two outputs differ
            // because of settings or inputs, not because of the samples. sx is overwritten with 0
            // to 63, which covers the ramp exactly once.
            for (int s = 0; s < 64; ++s) {
                LWNodalAccess access = randomSample(context.random);
                access.sx = s;
                samples.push_back(access);
            }
            auto outputs = [&](Instance &target) {
                std::vector<Outputs> values;
                for (const LWNodalAccess &access : samples) {
                    values.push_back(evaluateAll(target, access));
                }
                return values;
            };
            auto sameOutputs = [](const std::vector<Outputs> &a, const std::vector<Outputs> &b) {
                for (size_t s = 0; s < a.size(); ++s) {
                    if (!sameBits(a[s], b[s])) {
                        return false;
                    }
                }
                return true;
            };
            for (size_t i = 0; i < node.inputs().size(); ++i) {
                const InputInfo &input = node.inputs()[i];
                for (const Setting &setting : node.settings()) {
                    // An Integer setting matches no input, so it is not tried here even if
                    // connecting an input hides it.
                    bool matches =
                        (input.type == NOT_SCALAR && setting.kind == hostsim::ValueKind::Number) ||
                        (input.type == NOT_COLOR && setting.kind == hostsim::ValueKind::Color);
                    bool isHidden =
                        std::find(hidden[i].begin(), hidden[i].end(), &setting) != hidden[i].end();
                    // An input that hides something is tried against its hidden settings alone.
                    // One that hides nothing is tried against each setting of its type, to find a
                    // value it replaces without hiding it.
                    if (!matches || (!isHidden && !hidden[i].empty())) {
                        continue;
                    }
                    // The setting at v, and the input at v over the setting's
                    // own value: alike when the input stands in for it.
                    SettingValue v = node.randomValue(setting, instance, context.random);
                    // Both start from the values the trial's instance shows, now that its inputs
                    // are disconnected again, so a and b differ only in what is done to them
                    // below. Disabled settings show no value and keep what create gave them.
                    Instance a = node.create(), b = node.create();
                    for (Instance *target : {&a, &b}) {
                        target->openPanel();
                        for (const Setting &each : node.settings()) {
                            if (std::optional<SettingValue> shownValue = shown(panel, each)) {
                                node.set(*target, each, *shownValue);
                            }
                        }
                    }
                    for (size_t c : carriers) {
                        // The input under test stays free on both instances: on b it receives the
                        // value, and on a it must stay unconnected so that the setting counts.
                        if (c != i) {
                            harness.host().nodes().connect(*a.node(), node.inputs()[c].name, ramp);
                            harness.host().nodes().connect(*b.node(), node.inputs()[c].name, ramp);
                        }
                    }
                    // Evaluated before the set, as plain is the proof that the setting has an
                    // effect with these samples.
                    std::vector<Outputs> plain = outputs(a);
                    node.set(a, setting, v);
                    std::vector<Outputs> set = outputs(a);
                    // A number is spread over three channels, 0.3 becoming (0.3, 0.3, 0.3), so
                    // that a scalar input gets the same value whichever channel it is taken from.
                    Color given = setting.kind == hostsim::ValueKind::Number
                                      ? Color{v.number, v.number, v.number}
                                      : v.color;
                    harness.host().nodes().connect(*b.node(), input.name, given);
                    std::vector<Outputs> connected = outputs(b);
                    // The second half rules out settings without effect. If plain, set and
                    // connected all give the same output, the match between set and connected
                    // proves nothing, and the input is not said to stand in.
                    bool standsIn = sameOutputs(set, connected) && !sameOutputs(set, plain);
                    if (isHidden) {
                        ++hides;
                        // For a hidden setting equal outputs are enough, with or without an
                        // effect: the input hides the value, so it must give what the value would
                        // have given.
                        if (!sameOutputs(set, connected)) {
                            return "connecting \"" + input.name + "\" hides value " +
                                   hostsim::hexId(setting.vid) +
                                   ", but the input does not stand in for it";
                        }
                    } else if (standsIn) {
                        return "\"" + input.name + "\" stands in for value " +
                               hostsim::hexId(setting.vid) +
                               ", but connecting it does not hide the value";
                    }
                }
            }
            return "";
        });
    if (outcome.status == Outcome::Pass && withPanel == 0) {
        return skip(why.empty() ? "no node type" : why);
    }
    return noted(outcome, std::to_string(hides) + " hidden settings tried" +
                              (why.empty() ? "" : "; " + why));
}

Outcome checkHints(CheckContext &context) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        size_t checked = 0;
        std::string why;
        for (auto &node : harness.nodes()) {
            Instance instance = node->create();
            bool opened = panelOpened(instance, why);
            // The harness holds this list, not the panel, so it is read even when no panel opened.
            // The tags below are recorded on the panel and need one.
            if (!harness.unendedHints().empty()) {
                return fail(node->server().name + ": " + harness.unendedHints().front());
            }
            if (opened) {
                ++checked;
                const std::vector<uintptr_t> &unknown = instance.panel()->unknownTags;
                if (!unknown.empty()) {
                    return fail(node->server().name + ": the hint tag " +
                                hostsim::hexId(unknown.front()) +
                                " is not one the host publishes (skipped by its own words)");
                }
            }
        }
        return panelsChecked(checked, why);
    });
}

// Our own convention, not a host rule: the host does not say how many
// panels an instance may make.
Outcome checkOnce(CheckContext &context) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        size_t checked = 0;
        std::string why;
        for (auto &node : harness.nodes()) {
            if (node->server().iface == nullptr) {
                why += (why.empty() ? "" : "; ") + node->server().name + " has no interface";
                continue;
            }
            Instance first = node->create(), second = node->create();
            // Read after both instances are made, so that made counts the panels of the three
            // activations alone.
            size_t panels = harness.host().xpanel().panelCount();
            LWXPanelID ids[3] = {};
            // The first two activations are for first, the third for second. The interface is
            // activated directly, as the check is about what the module does when it is asked
            // twice. Expected are the panels A, A, B and a count that rises by 2; A, B, C would
            // raise it by 3.
            for (int i = 0; i < 3; ++i) {
                LWInterface iface{i < 2 ? first.inst() : second.inst(), nullptr, nullptr, nullptr};
                hostsim::activateInterface(*node->server().iface, harness.release(),
                                           harness.host().global(), &iface);
                ids[i] = iface.panel;
            }
            size_t made = harness.host().xpanel().panelCount() - panels;
            // No panel from the first activation is taken as a node without one, which is noted
            // and not failed.
            if (ids[0] == nullptr) {
                why += (why.empty() ? "" : "; ") + node->server().name +
                       ": the interface gives no panel";
                continue;
            }
            ++checked;
            if (ids[0] != ids[1] || made != 2) {
                return fail(node->server().name +
                            ": two interface activations for one instance give two panels");
            }
            if (ids[0] == ids[2]) {
                return fail(node->server().name + ": two instances share one panel");
            }
        }
        return panelsChecked(checked, why);
    });
}

// Our own convention, not a host rule: the host does not say who destroys
// a panel handed to it.
Outcome checkDestroyed(CheckContext &context) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        size_t checked = 0;
        std::string why;
        for (auto &node : harness.nodes()) {
            Instance instance = node->create();
            if (!panelOpened(instance, why)) {
                continue;
            }
            ++checked;
            // Taken before the destroy, when the instance can still name its panel. The host's
            // record of the panel is read afterwards for its destroyed mark.
            hostsim::Panel *panel = instance.panel();
            size_t destroys = 0;
            // Drops earlier calls, so that the count covers this one destroy.
            harness.host().xpanel().clearCalls();
            instance.destroy();
            for (const std::string &call : harness.host().xpanel().calls()) {
                destroys += call == "destroy";
            }
            // Both conditions are needed: a count of 1 with the mark unset means some other panel
            // was destroyed, and a count of 2 means a second destroy. A count of 0 has its own
            // message, as the panel is then simply left to the host.
            if (!panel->destroyed || destroys != 1) {
                return fail(node->server().name + (destroys == 0
                                                       ? ": destroy leaves the instance's panel "
                                                         "to the host"
                                                       : ": destroy does not destroy the "
                                                         "instance's panel exactly once"));
            }
        }
        return panelsChecked(checked, why);
    });
}

// The last two rows are in conventionGroup, apart from the host's own rules, because the host does
// not settle what they test.
const Check rows[] = {
    {.name = "panel-values",
     .group = "panel",
     .minStrictness = 2,
     .passes = "every described value has a published data type; set then get returns the "
               "value, unless get gives null (a disabled control); an \"-env\" value keeps its "
               "vparm when the panel's set hands it another; non-finite and out-of-range "
               "values do not crash; an undescribed id is refused; skipped without a panel",
     .run = checkValues},
    {.name = "panel-change-notify",
     .group = "panel",
     .minStrictness = 3,
     .passes = "a value or track edit calls \"Instance Update\" with `NodeHandler` and the "
               "instance",
     .run = checkChangeNotify},
    {.name = "panel-connected-input",
     .group = "panel",
     .minStrictness = 4,
     .passes = "connecting an input redraws the panel and hides exactly the setting the input "
               "stands in for (found by evaluating both ways), which comes back unchanged when "
               "it is disconnected",
     .run = checkConnectedInput},
    {.name = "panel-hints",
     .group = "panel",
     .minStrictness = 1,
     .passes = "the hint table, and each table it calls, ends, and every tag is one the host "
               "publishes",
     .run = checkHints},
    {.name = "convention-panel-once",
     .group = conventionGroup,
     .minStrictness = 3,
     .passes = "our own convention: two interface activations for one instance give one "
               "panel; two instances get two",
     .run = checkOnce},
    {.name = "convention-panel-destroyed",
     .group = conventionGroup,
     .minStrictness = 3,
     .passes = "our own convention: destroy destroys the instance's panel, once",
     .run = checkDestroyed},
};

} // namespace

// Points into rows and takes the count from the array itself, so a row added above needs no change
// here.
const CheckTable panelChecks = {rows, std::size(rows)};

} // namespace validate
