#include "hostsim/services/xpanel.h"

#include "hostsim/services/host.h"
#include "hostsim/services/hostcalls.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

namespace hostsim {

namespace {

Panel &panelOf(LWXPanelID id) {
    return Panel::of(id);
}

LWXPanelID xpCreate(int type, LWXPanelControl *controls) {
    Host *host = Host::current();
    return host != nullptr ? host->xpanel().create(type, controls) : nullptr;
}

// What the host's panel service reports as its version.
constexpr int xpanelVersion = 3;

void xpDestroy(LWXPanelID id) {
    Panel &panel = panelOf(id);
    panel.service->record("destroy");
    panel.destroyed = true;
}

void xpDescribe(LWXPanelID id, LWXPanelDataDesc *desc, LWXPanelGetFunc *get, LWXPanelSetFunc *set) {
    Panel &panel = panelOf(id);
    panel.service->record("describe");
    panel.dataDesc = desc;
    panel.getFunc = get;
    panel.setFunc = set;
}

uintptr_t word(LWXPanelHint hint) {
    return reinterpret_cast<uintptr_t>(hint);
}

void xpHint(LWXPanelID id, uint32_t target, LWXPanelHint *hints) {
    Panel &panel = panelOf(id);
    panel.service->record("hint", target);
    std::vector<HintEntry> entries;
    if (hints != nullptr) {
        decodeHints(target, hints, SIZE_MAX, &entries);
    }
    for (HintEntry &entry : entries) {
        const std::vector<void *> &args = entry.args;
        if (entry.tag == HINT_CHANGE_NOTIFY) {
            panel.changeNotify = reinterpret_cast<LWXPanelChangeFunc *>(args[0]);
        } else if (entry.tag == HINT_CHOICE_LIST) {
            panel.choiceLists[uint32_t(word(args[0]))] = static_cast<const char *const *>(args[1]);
        } else if (entry.tag == HINT_POPUP) {
            panel.popups[uint32_t(word(args[0]))] = {
                reinterpret_cast<LWXPanelPopCountFunc *>(args[1]),
                reinterpret_cast<LWXPanelPopNameFunc *>(args[2])};
        } else if (entry.tag == HINT_BUTTON) {
            panel.buttons[uint32_t(word(args[0]))] =
                reinterpret_cast<LWXPanelButtonFunc *>(args[1]);
        }
        panel.hints.push_back(std::move(entry));
    }
}

void xpViewInst(LWXPanelID id, void *inst) {
    Panel &panel = panelOf(id);
    panel.service->record("viewInst");
    panel.inst = inst;
}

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

std::optional<size_t> decodeHints(uint32_t id, const LWXPanelHint *hints, size_t limit,
                                  std::vector<HintEntry> *entries) {
    size_t i = 0;
    while (i < limit) {
        uintptr_t tag = word(hints[i++]);
        if (tag == 0) {
            return i;
        }
        size_t argc = tag & 0x7F;
        if (argc > limit - i) {
            return std::nullopt;
        }
        HintEntry entry{id, tag, {}, {}};
        if (entries != nullptr) {
            entry.args.assign(hints + i, hints + i + argc);
        }
        i += argc;
        if ((tag & 0x80) != 0) {
            for (; i < limit && word(hints[i]) != 0; ++i) {
                if (entries != nullptr) {
                    entry.ids.push_back(word(hints[i]));
                }
            }
            ++i;
        }
        if (entries != nullptr) {
            entries->push_back(std::move(entry));
        }
    }
    return std::nullopt;
}

std::string hexId(uintptr_t id) {
    if (id == 0) {
        return "0";
    }
    char text[2 + 2 * sizeof(uintptr_t)] = {'0', 'x'};
    auto end = std::to_chars(text + 2, text + sizeof text, id, 16).ptr;
    return std::string(text, end);
}

XPanelService::XPanelService() {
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
    panels_.push_back(std::move(panel));
    return panels_.back()->id();
}

void XPanelService::releaseDestroyed() {
    std::vector<std::unique_ptr<Panel>> kept;
    for (std::unique_ptr<Panel> &panel : panels_) {
        if (!panel->destroyed) {
            kept.push_back(std::move(panel));
        }
    }
    panels_ = std::move(kept);
}

void *Panel::get(uint32_t vid) const {
    if (getFunc == nullptr) {
        throw std::logic_error("the panel was never described");
    }
    return getFunc(inst, vid);
}

std::optional<double> Panel::getFloat(uint32_t vid) const {
    const double *value = static_cast<const double *>(get(vid));
    return value != nullptr ? std::optional<double>(*value) : std::nullopt;
}

std::optional<int> Panel::getInt(uint32_t vid) const {
    const int32_t *value = static_cast<const int32_t *>(get(vid));
    return value != nullptr ? std::optional<int>(*value) : std::nullopt;
}

std::optional<std::array<double, 3>> Panel::getColor(uint32_t vid) const {
    const double *value = static_cast<const double *>(get(vid));
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::array<double, 3>{value[0], value[1], value[2]};
}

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

void Panel::notify(uint32_t cid, int event) {
    if (changeNotify != nullptr) {
        changeNotify(id(), cid, cid, event);
    }
}

std::vector<std::string> Panel::choices(uint32_t cid) const {
    std::vector<std::string> names;
    auto found = choiceLists.find(cid);
    if (found != choiceLists.end()) {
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
        items.push_back(name != nullptr ? name : "");
    }
    return items;
}

void Panel::press(uint32_t cid) {
    auto found = buttons.find(cid);
    if (found == buttons.end()) {
        throw std::logic_error("no button " + hexId(cid));
    }
    found->second(id(), int(cid));
}

} // namespace hostsim
