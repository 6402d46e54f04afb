/*
 * Implements the host side of the panel function table together with the user's side of each
 * panel. The constructor fills the table with the free functions below. Apart from create, each
 * one turns the panel id back into its Panel, logs the call through the panel's service and stores
 * what the plug-in handed over. The Panel methods then act as the user by calling those stored
 * callbacks, so describe must come before get or set, and a button or popup command needs its hint
 * before it can be pressed or chosen.
 */
#include "hostsim/services/xpanel.h"

#include "hostsim/services/host.h"
#include "hostsim/services/hostcalls.h"
#include "hostsim/services/xpanelhints.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

namespace hostsim {

namespace {

// The id is the Panel's own address and is not checked here. It must come from create and is good
// until releaseDestroyed or the end of the service frees that Panel.
Panel &panelOf(LWXPanelID id) {
    return Panel::of(id);
}

// There is no panel yet to lead to a service, so this one goes through the current host and gives
// null when there is none.
LWXPanelID xpCreate(int type, LWXPanelControl *controls) {
    Host *host = Host::current();
    return host != nullptr ? host->xpanel().create(type, controls) : nullptr;
}

// What the host's panel service reports as its version.
constexpr int xpanelVersion = 3;

// The panel is only marked and stays in the service's list, so its records can still be read until
// releaseDestroyed. The notify function receives the data set for target 0, or null if none was
// set. The mark is made first, so the callback already sees a destroyed panel.
void xpDestroy(LWXPanelID id) {
    Panel &panel = panelOf(id);
    panel.service->record("destroy");
    panel.destroyed = true;
    if (panel.destroyNotify != nullptr) {
        auto data = panel.data.find(0);
        panel.destroyNotify(data != panel.data.end() ? data->second : nullptr);
    }
}

// Only the pointers are kept, so the description must outlive every reading of it through the
// panel. A second describe replaces the first.
void xpDescribe(LWXPanelID id, LWXPanelDataDesc *desc, LWXPanelGetFunc *get, LWXPanelSetFunc *set) {
    Panel &panel = panelOf(id);
    panel.service->record("describe");
    panel.dataDesc = desc;
    panel.getFunc = get;
    panel.setFunc = set;
}

void xpHint(LWXPanelID id, uint32_t target, LWXPanelHint *hints) {
    Panel &panel = panelOf(id);
    panel.service->record("hint", target);
    std::vector<HintEntry> entries;
    if (hints != nullptr) {
        // With no real limit the table has to end itself with a 0 tag. Hints from included tables
        // land in the same flat list, right behind their CALL.
        decodeHints(target, hints, SIZE_MAX, &entries);
    }
    for (HintEntry &entry : entries) {
        const std::vector<void *> &args = entry.args;
        uint32_t about = entry.subject;
        if (!entry.known) {
            panel.unknownTags.push_back(entry.tag);
        } else if (entry.tag == XPTAG_CHGNOTIFY) {
            // CHGNOTIFY and DESTROYNOTIFY name no control, so their function is argument 0. The
            // tags below have the control id there, and their pointers start at argument 1.
            panel.changeNotify = reinterpret_cast<LWXPanelChangeFunc *>(args[0]);
        } else if (entry.tag == XPTAG_DESTROYNOTIFY) {
            panel.destroyNotify = reinterpret_cast<LWXPanelDestroyNotifyFunc *>(args[0]);
        } else if (entry.tag == XPTAG_STRLIST) {
            panel.choiceLists[about] = static_cast<const char *const *>(args[1]);
        } else if (entry.tag == XPTAG_POPFUNCS) {
            panel.popups[about] = {reinterpret_cast<LWXPanelPopCountFunc *>(args[1]),
                                   reinterpret_cast<LWXPanelPopNameFunc *>(args[2])};
        } else if (entry.tag == XPTAG_BUTNOTIFY) {
            panel.buttons[about] = reinterpret_cast<LWXPanelButtonFunc *>(args[1]);
        } else if (entry.tag == XPTAG_POPCMDFUNC) {
            panel.popupCommands[about] = reinterpret_cast<LWXPanelPopCmdFunc *>(args[1]);
        }
        // The move comes last because args refers into entry and the branches above still read it.
        // Unknown hints are kept here too, and repeated hint calls add to the list rather than
        // replace it.
        panel.hints.push_back(std::move(entry));
    }
}

void xpViewInst(LWXPanelID id, void *inst) {
    Panel &panel = panelOf(id);
    panel.service->record("viewInst");
    panel.inst = inst;
}

// Target 0 holds what the destroy notify receives, and a control's id holds what its popup
// functions receive.
void xpSetData(LWXPanelID id, uint32_t target, void *data) {
    Panel &panel = panelOf(id);
    panel.service->record("setData", target);
    panel.data[target] = data;
}

void *xpGetData(LWXPanelID id, uint32_t target) {
    Panel &panel = panelOf(id);
    panel.service->record("getData", target);
    auto found = panel.data.find(target);
    return found != panel.data.end() ? found->second : nullptr;
}

void xpViewRefresh(LWXPanelID id) {
    Panel &panel = panelOf(id);
    panel.service->record("viewRefresh");
    ++panel.refreshes;
}

} // namespace

// The result points into a static table, so it stays valid and is never freed by the caller. A
// vector "-env" type has its scalar's number with the low bit set, such as 0x10 for float-env and
// 0x11 for float3-env.
const DataType *dataType(const std::string &name) {
    static const DataType types[] = {
        {"string", Exchange::Text, 0},
        {"integer", Exchange::Integer, 0},
        {"axis", Exchange::Integer, 0},
        {"float", Exchange::Double, 0},
        {"distance", Exchange::Double, 0},
        {"percent", Exchange::Double, 0},
        {"angle", Exchange::Double, 0},
        {"time", Exchange::Double, 0},
        {"float3", Exchange::Doubles, 0},
        {"distance3", Exchange::Doubles, 0},
        {"percent3", Exchange::Doubles, 0},
        {"angle3", Exchange::Doubles, 0},
        {"color", Exchange::Doubles, 0},
        {"float-env", Exchange::Vparm, 0x10},
        {"distance-env", Exchange::Vparm, 0x30},
        {"percent-env", Exchange::Vparm, 0x20},
        {"angle-env", Exchange::Vparm, 0x40},
        {"float3-env", Exchange::Vparm, 0x11},
        {"distance3-env", Exchange::Vparm, 0x31},
        {"percent3-env", Exchange::Vparm, 0x21},
        {"angle3-env", Exchange::Vparm, 0x41},
        {"color-env", Exchange::Vparm, 0x51},
    };
    for (const DataType &type : types) {
        if (name == type.name) {
            return &type;
        }
    }
    return nullptr;
}

// The datatype found here can be passed to dataType: "iSlider" gives "integer", which gives
// Exchange::Integer. Check it for null first, since a std::string cannot be made from a null
// pointer.
const ControlClass *controlClass(const std::string &name) {
    static const ControlClass classes[] = {
        {"string", "string"},
        {"integer", "integer"},
        {"float", "float"},
        {"float3", "float3"},
        {"float-env", "float-env"},
        {"float3-env", "float3-env"},
        {"distance", "distance"},
        {"distance3", "distance3"},
        {"distance-env", "distance-env"},
        {"distance3-env", "distance3-env"},
        {"percent", "percent"},
        {"percent3", "percent3"},
        {"percent-env", "percent-env"},
        {"percent3-env", "percent3-env"},
        {"angle", "angle"},
        {"angle3", "angle3"},
        {"angle-env", "angle-env"},
        {"angle3-env", "angle3-env"},
        {"color", "color"},
        {"color-env", "color-env"},
        {"time", "time"},
        {"iBoolean", "integer"},
        {"iSlider", "integer"},
        {"iSliderText", "integer"},
        {"iChoice", "integer"},
        {"iPopChoice", "integer"},
        {"axis", "axis"},
        {"sPresetText", "string"},
        {"sFileName", "string"},
        {"iChoTransform", "integer"},
        {"iPopTransform", "integer"},
        // The doc spells the transform classes so once.
        {"iChoTrans", "integer"},
        {"iPopTrans", "integer"},
        {"sInfo", "string"},
        {"vButton", nullptr},
        {"vPopCmd", nullptr},
        {"dThumbnail", nullptr},
    };
    for (const ControlClass &row : classes) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

std::string hexId(uintptr_t id) {
    if (id == 0) {
        return "0";
    }
    // Two digits for each byte plus the prefix fit any id. to_chars writes no ending NUL, so the
    // string is built from the end it returns; 0x8011 comes out as "0x8011".
    char text[2 + 2 * sizeof(uintptr_t)] = {'0', 'x'};
    auto end = std::to_chars(text + 2, text + sizeof text, id, 16).ptr;
    return std::string(text, end);
}

XPanelService::XPanelService() {
    // The traps go in first and the served functions replace some of them, so a slot not served
    // below keeps its trap. Arming after serving would undo it.
    armTraps(&funcs_, xpanelLayout);
    armTraps(drawFuncs_.data(), xpanelDrawLayout);
    funcs_.version = xpanelVersion;
    funcs_.drawf = reinterpret_cast<LWXPDrawFuncs *>(drawFuncs_.data());
    serve<xpCreate>(funcs_, &LWXPanelFuncs::create, xpanelLayout);
    serve<xpDestroy>(funcs_, &LWXPanelFuncs::destroy, xpanelLayout);
    serve<xpDescribe>(funcs_, &LWXPanelFuncs::describe, xpanelLayout);
    serve<xpHint>(funcs_, &LWXPanelFuncs::hint, xpanelLayout);
    serve<xpGetData>(funcs_, &LWXPanelFuncs::getData, xpanelLayout);
    serve<xpSetData>(funcs_, &LWXPanelFuncs::setData, xpanelLayout);
    serve<xpViewInst>(funcs_, &LWXPanelFuncs::viewInst, xpanelLayout);
    serve<xpViewRefresh>(funcs_, &LWXPanelFuncs::viewRefresh, xpanelLayout);
}

void XPanelService::record(const char *call, uintptr_t id) {
    if (recording_) {
        calls_.push_back(std::string(call) + " " + hexId(id));
    }
}

// A create that is made to fail is still logged but adds no panel. After failCreates(2) the next
// two calls return null and the third succeeds.
LWXPanelID XPanelService::create(int type, LWXPanelControl *controls) {
    if (recording_) {
        calls_.push_back("create " + std::to_string(type));
    }
    if (failingCreates_ > 0) {
        --failingCreates_;
        return nullptr;
    }
    auto panel = std::make_unique<Panel>();
    panel->service = this;
    panel->type = type;
    panel->controls = controls;
    // The list holds pointers, so when it grows the Panels themselves stay put and the ids already
    // given out remain valid.
    panels_.push_back(std::move(panel));
    return panels_.back()->id();
}

// The survivors keep their order but move down: of panels 0, 1 and 2 with 1 destroyed, the old 2
// is then panel(1). Ids and references to the freed panels must not be used afterwards.
void XPanelService::releaseDestroyed() {
    std::vector<std::unique_ptr<Panel>> kept;
    for (std::unique_ptr<Panel> &panel : panels_) {
        if (!panel->destroyed) {
            kept.push_back(std::move(panel));
        }
    }
    panels_ = std::move(kept);
}

// A missing description is a mistake in the test and throws, while a null result is the plug-in's
// own answer and is passed on. inst is null until viewInst binds one.
void *Panel::get(uint32_t vid) const {
    if (getFunc == nullptr) {
        throw std::logic_error("the panel was never described");
    }
    return getFunc(inst, vid);
}

// The pointer belongs to the plug-in, so the value is copied out at once. Nothing checks the type:
// vid must be one whose get returns a double.
std::optional<double> Panel::getFloat(uint32_t vid) const {
    const double *value = static_cast<const double *>(get(vid));
    return value != nullptr ? std::optional<double>(*value) : std::nullopt;
}

std::optional<int> Panel::getInt(uint32_t vid) const {
    const int32_t *value = static_cast<const int32_t *>(get(vid));
    return value != nullptr ? std::optional<int>(*value) : std::nullopt;
}

// Null is tested before the string is made, so no value stays distinct from empty text.
std::optional<std::string> Panel::getText(uint32_t vid) const {
    const char *value = static_cast<const char *>(get(vid));
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The search runs backwards so that a later hint overrides an earlier one. The pointer is into
// hints and may dangle once another hint call adds entries.
const HintEntry *Panel::hinted(uint32_t about, uintptr_t tag) const {
    for (auto hint = hints.rbegin(); hint != hints.rend(); ++hint) {
        if (hint->subject == about && hint->tag == tag) {
            return &*hint;
        }
    }
    return nullptr;
}

std::optional<std::array<double, 3>> Panel::getColor(uint32_t vid) const {
    const double *value = static_cast<const double *>(get(vid));
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::array<double, 3>{value[0], value[1], value[2]};
}

// The notify follows whatever set returned, and after it, so the plug-in's change handler finds
// the new value already stored. The value pointer is often to a caller's local, good only during
// the call.
int Panel::set(uint32_t vid, void *value, int event) {
    if (setFunc == nullptr) {
        throw std::logic_error("the panel was never described");
    }
    int result = setFunc(inst, vid, value);
    notify(vid, event);
    return result;
}

int Panel::setInt(uint32_t vid, int value) {
    int32_t stored = value;
    return set(vid, &stored);
}

// The same id is passed as both control and value. Without a CHGNOTIFY hint the event is dropped
// silently.
void Panel::notify(uint32_t cid, int event) {
    if (changeNotify != nullptr) {
        changeNotify(id(), cid, cid, event);
    }
}

std::vector<std::string> Panel::choices(uint32_t cid) const {
    std::vector<std::string> names;
    auto found = choiceLists.find(cid);
    if (found != choiceLists.end()) {
        // The hinted list has no count; a null pointer ends it.
        for (const char *const *name = found->second; *name != nullptr; ++name) {
            names.push_back(*name);
        }
    }
    return names;
}

int Panel::popupCount(uint32_t cid) const {
    auto found = popups.find(cid);
    if (found == popups.end()) {
        return 0;
    }
    auto userData = data.find(cid);
    // The count function gets the data set under the control's own id, or null if there is none.
    return found->second.first(userData != data.end() ? userData->second : nullptr);
}

std::vector<std::string> Panel::popupItems(uint32_t cid) const {
    std::vector<std::string> items;
    auto found = popups.find(cid);
    if (found == popups.end()) {
        return items;
    }
    auto userData = data.find(cid);
    void *itemData = userData != data.end() ? userData->second : nullptr;
    int count = found->second.first(itemData);
    for (int i = 0; i < count; ++i) {
        const char *name = found->second.second(itemData, i);
        // A null name becomes an empty item rather than being skipped, so that positions still
        // match the index popupCommand takes.
        items.push_back(name != nullptr ? name : "");
    }
    return items;
}

// Unlike choices and popupItems, which answer with an empty list, a missing hint throws here, so a
// test cannot press a button that was never wired.
void Panel::press(uint32_t cid) {
    auto found = buttons.find(cid);
    if (found == buttons.end()) {
        throw std::logic_error("no button " + hexId(cid));
    }
    found->second(id(), int(cid));
}

void Panel::popupCommand(uint32_t cid, int command) {
    auto found = popupCommands.find(cid);
    if (found == popupCommands.end()) {
        throw std::logic_error("no popup command " + hexId(cid));
    }
    // The index goes to the plug-in as given, without being compared with the popup's count.
    found->second(id(), int(cid), command);
}

} // namespace hostsim
