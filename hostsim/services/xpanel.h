// The host's "LWXPanel" service: panels that keep the tables a plug-in gave
// them, understand the hints a user's actions depend on, and let a test act
// as the user. Every panel call is logged in order.
#ifndef MORVANE_HOSTSIM_XPANEL_H
#define MORVANE_HOSTSIM_XPANEL_H

#include "module/host/lwhost.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hostsim {

class XPanelService;

// One decoded hint: the tag, its arguments and any id list after them.
struct HintEntry {
    uint32_t id; // what the hint call applied to; 0 for the whole panel
    uintptr_t tag;
    std::vector<void *> args;
    std::vector<uintptr_t> ids;
    // The id it is about: the first argument for the tags that name one,
    // else id.
    uint32_t subject = 0;
    bool known = false; // a tag the host publishes
};

// What a data type's get returns and its set receives: NUL-ended text, one
// int, one double, three doubles, or the vparm id itself (the "-env" types).
enum class Exchange { Text, Integer, Double, Doubles, Vparm };

// A published data type. The "-env" types are backed by a vparm of the
// envelope type given (the vector bit included); the others have 0.
struct DataType {
    const char *name;
    Exchange exchange;
    int envelopeType;
};
// The data type of that name, or null for one the host does not publish.
const DataType *dataType(const std::string &name);

// A published control class, with the data type its value has; null for
// the classes without a value (buttons, popup commands, thumbnails).
struct ControlClass {
    const char *name;
    const char *datatype;
};
const ControlClass *controlClass(const std::string &name);

struct Panel {
    XPanelService *service = nullptr;
    int type = 0;
    const LWXPanelControl *controls = nullptr;
    const LWXPanelDataDesc *dataDesc = nullptr;
    LWXPanelGetFunc *getFunc = nullptr;
    LWXPanelSetFunc *setFunc = nullptr;
    void *inst = nullptr; // bound by viewInst
    std::map<uint32_t, void *> data;
    std::vector<HintEntry> hints;
    int refreshes = 0;
    bool destroyed = false;

    // What the hints named.
    LWXPanelChangeFunc *changeNotify = nullptr;
    std::map<uint32_t, const char *const *> choiceLists;
    std::map<uint32_t, std::pair<LWXPanelPopCountFunc *, LWXPanelPopNameFunc *>> popups;
    std::map<uint32_t, LWXPanelButtonFunc *> buttons;
    std::map<uint32_t, LWXPanelPopCmdFunc *> popupCommands;
    LWXPanelDestroyNotifyFunc *destroyNotify = nullptr;
    // Hints whose tag the host does not publish, skipped by their own words.
    std::vector<uintptr_t> unknownTags;

    // The last hint with the tag about id, or null.
    const HintEntry *hinted(uint32_t id, uintptr_t tag) const;

    LWXPanelID id() { return reinterpret_cast<LWXPanelID>(this); }
    static Panel &of(LWXPanelID id) { return *reinterpret_cast<Panel *>(id); }

    // Reading a value as the panel does: null when the plug-in shows none.
    void *get(uint32_t vid) const;
    std::optional<double> getFloat(uint32_t vid) const;
    std::optional<int> getInt(uint32_t vid) const;
    std::optional<std::array<double, 3>> getColor(uint32_t vid) const;
    std::optional<std::string> getText(uint32_t vid) const;
    // An "-env" value: the vparm id, opaque here; null for a disabled control.
    void *getVparm(uint32_t vid) const { return get(vid); }

    // A user's entry: set, then change-notify with event (value by default).
    // Returns what set returned.
    int set(uint32_t vid, void *value, int event = LWXPEVENT_VALUE);
    int setFloat(uint32_t vid, double value) { return set(vid, &value); }
    int setInt(uint32_t vid, int value);
    int setColor(uint32_t vid, std::array<double, 3> value) { return set(vid, value.data()); }
    int setText(uint32_t vid, std::string value) { return set(vid, value.data()); }
    // Hands an "-env" value its vparm id back, as the host does after an edit.
    int setVparm(uint32_t vid, void *vparm) { return set(vid, vparm); }
    // Any event, as the host would send it for control cid.
    void notify(uint32_t cid, int event);
    void focus() { notify(0, LWXPEVENT_FOCUS); }

    // The choices a curve control offers, from its hinted list.
    std::vector<std::string> choices(uint32_t cid) const;
    // The popup's items, asked of its count and name functions.
    std::vector<std::string> popupItems(uint32_t cid) const;
    // Their number, asked of the count function alone.
    int popupCount(uint32_t cid) const;
    void press(uint32_t cid);
    // A popup command's item chosen, by its 0-based index.
    void popupCommand(uint32_t cid, int command);
};

class XPanelService {
public:
    XPanelService();
    XPanelService(const XPanelService &) = delete;
    XPanelService &operator=(const XPanelService &) = delete;

    LWXPanelFuncs *funcs() { return &funcs_; }

    // The next count creates return null.
    void failCreates(int count) { failingCreates_ = count; }

    // Every panel made, in order, destroyed ones included.
    size_t panelCount() const { return panels_.size(); }
    Panel &panel(size_t index) { return *panels_.at(index); }
    // Frees the destroyed panels, whose records then leave the list.
    void releaseDestroyed();

    // "create 1", "describe", "hint 0", "viewInst", "setData 0x8011",
    // "getData 0", "viewRefresh", "destroy", each with no panel named.
    // Off, nothing is logged: for long runs that never read the log.
    const std::vector<std::string> &calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    void setRecording(bool on) { recording_ = on; }
    bool recording() const { return recording_; }

    // Used by the service's own functions.
    LWXPanelID create(int type, LWXPanelControl *controls);
    void record(const char *call) {
        if (recording_) {
            calls_.emplace_back(call);
        }
    }
    // "call 0x8011", the id spelled only while recording.
    void record(const char *call, uintptr_t id);

private:
    LWXPanelFuncs funcs_;
    std::array<LWHostSlot, 16> drawFuncs_; // the drawing functions: traps
    std::vector<std::unique_ptr<Panel>> panels_;
    int failingCreates_ = 0;
    bool recording_ = true;
    std::vector<std::string> calls_;
};

// Decodes a hint table given for id, reading no more than limit words of it
// and of each table a CALL hint includes (whose hints follow the CALL's):
// the low seven bits of a tag count its arguments, the 0x80 bit adds a
// 0-ended id list, and a 0 tag ends the table. Returns the number of words
// read, the final 0 included, or none when a table has not ended within
// limit. entries, when given, receives each hint read.
std::optional<size_t> decodeHints(uint32_t id, const LWXPanelHint *hints, size_t limit,
                                  std::vector<HintEntry> *entries);

std::string hexId(uintptr_t id);

} // namespace hostsim

#endif
