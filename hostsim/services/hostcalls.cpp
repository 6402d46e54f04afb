/*
 * Records the module's calls into the host's tables and catches those to members that hold only a
 * trap. A layout and a slot together make a site, whose index is shared by the counters, the hit
 * log and the trap functions. armTraps fills a table with the traps of its slots; a trap that gets
 * called logs its site and returns 0, and the reporting functions turn indices back into names.
 * Registering a site and reading its names take siteLock, while counting and logging work on
 * atomics in fixed arrays.
 */
#include "hostsim/services/hostcalls.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace hostsim {

namespace {

// In these lists a name's position is its slot, so the order has to follow the host's structure
// word for word; one name out of place would mislabel reports from there on.
const char *const nodeFuncsMembers[] = {
    "nodeName",           // 0
    "serverUserName",     // 1
    "chanGrp",            // 2
    "setNodeColor",       // 3
    "setNodeColor3",      // 4
    "setNodePreviewType", // 5
    "UpdateNodePreview",  // 6
    "SetNodeMenuFuncs",   // 7, from 2015 hosts on
};

const char *const nodeUtilityMembers[] = {
    "Blend",              // 0
    "NodeAutosize",       // 1
    "PlanarMapping",      // 2
    "SphericalMapping",   // 3
    "CylindricalMapping", // 4
    "CubicMapping",       // 5
    "FrontMapping",       // 6
    "ReflectionMapping",  // 7
    "UVMapping",          // 8
    "BuildCameraMatrix",  // 9
};

const char *const nodeInputMembers[] = {
    "create",          // 0
    "destroy",         // 1
    "evaluate",        // 2
    "check",           // 3
    "first",           // 4
    "next",            // 5
    "previous",        // 6
    "numInputs",       // 7
    "byIndex",         // 8
    "getIndex",        // 9
    "disconnect",      // 10
    "node",            // 11
    "connectedOutput", // 12
    "name",            // 13
    "rename",          // 14
    "createCustom",    // 15
    "type",            // 16
    "vendorID",        // 17
    "typeID",          // 18
};

// The explicit bound fills the rest with nulls, so the unnamed slots still belong to the layout
// and get traps; memberName shows them by number.
const char *const nodeOutputMembers[19] = {
    "create",    // 0
    "destroy",   // 1
    "setValue",  // 2
    "getValue",  // 3
    "getType",   // 4
    "first",     // 5
    "next",      // 6
    "previous",  // 7
    "numInputs", // 8
    "byIndex",   // 9
    "getIndex",  // 10
    "node",      // 11
                 // 12 to 18: the newest version's, unnamed here
};

const char *const xpanelMembers[] = {
    "version",     // 0, data
    "drawf",       // 1, data
    "create",      // 2
    "destroy",     // 3
    "describe",    // 4
    "hint",        // 5
    "getData",     // 6
    "setData",     // 7
    "formGet",     // 8
    "formSet",     // 9
    "viewInst",    // 10
    "viewRefresh", // 11
    "post",        // 12
    "open",        // 13
};

// All 16 entries are null: the words are trapped, but reports can only give their slot numbers.
const char *const xpanelDrawMembers[16] = {};

const char *const imageListMembers[] = {
    "first",                // 0
    "next",                 // 1
    "load",                 // 2
    "name",                 // 3
    "filename",             // 4
    "isColor",              // 5
    "needAA",               // 6
    "size",                 // 7
    "luma",                 // 8
    "RGB",                  // 9
    "lumaSpot",             // 10
    "RGBSpot",              // 11
    "clear",                // 12
    "sceneLoad",            // 13
    "sceneSave",            // 14
    "hasAlpha",             // 15
    "alpha",                // 16
    "alphaSpot",            // 17
    "evaluate",             // 18
    "changeEvent",          // 19
    "replace",              // 20
    "create",               // 21
    "saverNotifyAttach",    // 22
    "saverNotifyDetach",    // 23
    "saverNotifyMarkUsage", // 24
};

const char *const saveStateMembers[] = {
    "ioMode",    // 0, data
    "writeData", // 1, data
    "write",     // 2
    "writeI1",   // 3
    "writeI2",   // 4
    "writeI4",   // 5
    "writeU1",   // 6
    "writeU2",   // 7
    "writeU4",   // 8
    "writeFP",   // 9
    "writeStr",  // 10
    "writeID",   // 11
    "beginBlk",  // 12
    "endBlk",    // 13
    "depth",     // 14
    "writeDP",   // 15
};

const char *const loadStateMembers[] = {
    "ioMode",   // 0, data
    "readData", // 1, data
    "read",     // 2
    "readI1",   // 3
    "readI2",   // 4
    "readI4",   // 5
    "readU1",   // 6
    "readU2",   // 7
    "readU4",   // 8
    "readFP",   // 9
    "readStr",  // 10
    "readID",   // 11
    "findBlk",  // 12
    "endBlk",   // 13
    "depth",    // 14
    "readDP",   // 15
};

template <size_t N>
constexpr TableLayout layoutOf(const char *name, const char *const (&members)[N],
                               size_t dataWords = 0) {
    // N comes from the array itself, so a layout's length cannot drift from its list of names.
    // dataWords counts the leading words that hold data, which must not be overwritten with a
    // function.
    return TableLayout{name, N, dataWords, members};
}

// The host's functions in a sample record, words 41 to 46.
const char *const sampleMembers[] = {
    "services[0]", "services[1]", "services[2]", "services[3]", "services[4]", "services[5]",
};
const TableLayout sampleLayout = layoutOf("LWNodalAccess", sampleMembers);
// Word 41. Slots of this layout count from there, so services[2] is reported at offset (41 + 2) *
// 8 = 344.
constexpr size_t sampleServicesWord = 328 / 8;

// One served or trapped member. A site's trap is trapFunctions[site].
struct Site {
    // Sites are told apart by the layout's address, not its contents: a layout has to live as long
    // as the program, and a copy of one would get sites of its own.
    const TableLayout *layout;
    size_t slot;
};
// Fixed at compile time because each site needs a trap function of its own, and the counter arrays
// are sized to match.
constexpr size_t maxSites = 512;

// Guards sites and siteIndex, which grow together: siteIndex maps a layout and slot to the
// position in sites.
std::mutex siteLock;
std::vector<Site> sites;
std::map<std::pair<const TableLayout *, size_t>, size_t> siteIndex;

std::atomic<uint64_t> calls[maxSites];
std::atomic<uint64_t> firstCall[maxSites]; // order of the first call; 0 for none
// Incremented before use, so the first call gets 1 and 0 stays free to mean none.
std::atomic<uint64_t> callOrder{0};
std::atomic<bool> calledAsTrap[maxSites]; // called through its trap

// The sites of the first maxHits trap hits, in order. A hit allocates
// nothing, so that a module's evaluate counts no allocation of the host's.
constexpr size_t maxHits = 4096;
std::atomic<uint32_t> hitSites[maxHits];
std::atomic<size_t> hitCount{0};
std::atomic<TrapHandler> trapHandler{nullptr};

// Returns a copy, because a reference into the vector could dangle once another thread registers a
// site.
Site siteAt(size_t index) {
    std::lock_guard<std::mutex> hold(siteLock);
    return sites.at(index);
}

std::string slotText(const Site &site) {
    if (site.layout == &sampleLayout) {
        return "offset " + std::to_string((sampleServicesWord + site.slot) * 8);
    }
    return "slot " + std::to_string(site.slot);
}

// For slot 2 of NodeFuncs this gives "module called NodeFuncs.chanGrp (slot 2)".
std::string trapMessage(size_t index) {
    Site site = siteAt(index);
    return std::string("module called ") + site.layout->name + "." +
           memberName(*site.layout, site.slot) + " (" + slotText(site) + ")";
}

// Runs on the thread that made the call. The handler comes last, so the hit is already counted and
// logged even if the handler does not return.
void trapHit(size_t index) {
    calledAsTrap[index] = true;
    detail::count(index);
    // Each hit claims its own place, so threads never write the same entry. The count runs on past
    // maxHits while the log keeps the first 4096.
    size_t n = hitCount.fetch_add(1);
    if (n < maxHits) {
        hitSites[n] = uint32_t(index);
    }
    if (TrapHandler handler = trapHandler.load()) {
        handler(trapMessage(index));
    }
}

// A trap returns 0 in the register every integer or pointer result comes
// back in; a caller that expects nothing ignores it.
template <size_t Index>
uintptr_t trapFunction() {
    // The index is part of the function itself, since a call through a table does not tell which
    // slot it came from.
    trapHit(Index);
    return 0;
}

template <size_t... Index>
std::array<LWHostSlot, sizeof...(Index)> trapTable(std::index_sequence<Index...>) {
    // Expands to one function address per index, so entry i is the trap that reports site i.
    return {reinterpret_cast<LWHostSlot>(&trapFunction<Index>)...};
}
const std::array<LWHostSlot, maxSites> trapFunctions =
    trapTable(std::make_index_sequence<maxSites>());

// Copies the pointer as bytes, because the table's words are declared with many different function
// types.
void putTrap(void *word, const TableLayout &layout, size_t slot) {
    size_t site = detail::siteOf(layout, slot);
    LWHostSlot trap = trapFunctions[site];
    std::memcpy(word, &trap, sizeof trap);
}

} // namespace

const TableLayout nodeFuncsLayout = layoutOf("NodeFuncs", nodeFuncsMembers);
const TableLayout nodeUtilityLayout = layoutOf("NodeUtilityFuncs", nodeUtilityMembers);
const TableLayout nodeInputLayout = layoutOf("NodeInputFuncs", nodeInputMembers);
const TableLayout nodeOutputLayout = layoutOf("NodeOutputFuncs", nodeOutputMembers);
const TableLayout xpanelLayout = layoutOf("LWXPanelFuncs", xpanelMembers, 2);
const TableLayout xpanelDrawLayout = layoutOf("LWXPanelFuncs.drawf", xpanelDrawMembers);
const TableLayout imageListLayout = layoutOf("LWImageList", imageListMembers);
const TableLayout saveStateLayout = layoutOf("LWSaveState", saveStateMembers, 2);
const TableLayout loadStateLayout = layoutOf("LWLoadState", loadStateMembers, 2);

// Ties each structure to its list at 8 bytes a word: NodeFuncs has 8 names and must be 64 bytes. A
// member added to one side alone stops the build instead of leaving a word without a trap.
static_assert(sizeof(NodeFuncs) == 8 * 8 && sizeof(NodeUtilityFuncs) == 10 * 8 &&
                  sizeof(NodeInputFuncs) == 19 * 8 && sizeof(NodeOutputFuncs) == 19 * 8 &&
                  sizeof(LWXPanelFuncs) == 14 * 8 && sizeof(LWImageList) == 25 * 8 &&
                  sizeof(LWSaveState) == 16 * 8 && sizeof(LWLoadState) == 16 * 8,
              "every served table is as long as its layout");

std::string memberName(const TableLayout &layout, size_t slot) {
    // Covers both a slot past the end and a null name; either one reads as, say, "slot 12".
    const char *name = slot < layout.words ? layout.members[slot] : nullptr;
    return name != nullptr ? name : "slot " + std::to_string(slot);
}

bool isTrap(LWHostSlot function) {
    // Searches all 512 traps, whether or not a site uses them yet.
    return std::find(trapFunctions.begin(), trapFunctions.end(), function) != trapFunctions.end();
}

// Overwrites every function word and leaves the data words alone, so functions that are to be
// served must be put in after arming.
void armTraps(void *table, const TableLayout &layout) {
    char *words = static_cast<char *>(table);
    for (size_t slot = layout.dataWords; slot < layout.words; ++slot) {
        putTrap(words + slot * sizeof(void *), layout, slot);
    }
}

void armTraps(LWNodalAccess &access) {
    // Looked up once: samples are armed on every evaluate, on many threads.
    static const auto traps = [] {
        std::array<LWHostSlot, sizeof access.services / sizeof access.services[0]> words;
        for (size_t i = 0; i < words.size(); ++i) {
            putTrap(&words[i], sampleLayout, i);
        }
        return words;
    }();
    // The table was built once, under the language's guard for static locals, so arming a sample
    // is a plain copy that takes no siteLock.
    std::memcpy(access.services, traps.data(), sizeof access.services);
}

namespace detail {

std::atomic<bool> counting{false};
thread_local int hostDepth = 0;

// Gives the same index for the same layout and slot however often it is asked. New sites are
// appended and none is removed, so an index stays valid.
size_t siteOf(const TableLayout &layout, size_t slot) {
    std::lock_guard<std::mutex> hold(siteLock);
    auto key = std::make_pair(&layout, slot);
    auto found = siteIndex.find(key);
    if (found != siteIndex.end()) {
        return found->second;
    }
    // Index 512 would lie past the end of the trap and counter arrays.
    if (sites.size() == maxSites) {
        throw std::logic_error("more host table slots than the stand-in host can trap");
    }
    sites.push_back(Site{&layout, slot});
    siteIndex[key] = sites.size() - 1;
    return sites.size() - 1;
}

void count(size_t site) {
    // fetch_add returns the old value, so of several threads making the first call just one sees 0
    // and takes an order number. The exchange writes only over 0, so a number already set is kept.
    if (calls[site].fetch_add(1, std::memory_order_relaxed) == 0) {
        uint64_t unset = 0;
        firstCall[site].compare_exchange_strong(unset, ++callOrder);
    }
}

} // namespace detail

void setCounting(bool on) {
    detail::counting = on;
}

std::vector<MemberCalls> hostCalls() {
    std::vector<std::pair<uint64_t, MemberCalls>> called;
    // Keeps the list of sites still while it is read; counters may go on rising meanwhile.
    std::lock_guard<std::mutex> hold(siteLock);
    for (size_t i = 0; i < sites.size(); ++i) {
        uint64_t n = calls[i].load();
        // Sites without a call are left out, so the result lists used members only.
        if (n != 0) {
            MemberCalls member;
            member.table = sites[i].layout->name;
            member.member = memberName(*sites[i].layout, sites[i].slot);
            member.slot = sites[i].slot;
            member.calls = n;
            member.trap = calledAsTrap[i].load();
            called.emplace_back(firstCall[i].load(), std::move(member));
        }
    }
    // Sorts by the number each site drew at its first call, which puts members in the order the
    // module first used them; the numbers are dropped afterwards.
    std::sort(called.begin(), called.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<MemberCalls> result;
    for (auto &entry : called) {
        result.push_back(std::move(entry.second));
    }
    return result;
}

// callOrder is not reset. Later first calls simply draw higher numbers, which sort just as well.
void clearHostCalls() {
    for (size_t i = 0; i < maxSites; ++i) {
        calls[i] = 0;
        firstCall[i] = 0;
    }
}

namespace {

// Every site is registered before main, so that no table armed later
// allocates: a validator counting a module's heap must see none of the
// host's.
bool registerEverySite() {
    for (const TableLayout *layout :
         {&nodeFuncsLayout, &nodeUtilityLayout, &nodeInputLayout, &nodeOutputLayout, &xpanelLayout,
          &xpanelDrawLayout, &imageListLayout, &saveStateLayout, &loadStateLayout, &sampleLayout,
          &vparmLayout, &oldVParmLayout, &envelopeLayout, &channelInfoLayout, &mtUtilLayout,
          &itemInfoLayout, &objectInfoLayout, &messagesLayout}) {
        // Starts after the data words, as armTraps does, so the same slots are covered.
        for (size_t slot = layout->dataWords; slot < layout->words; ++slot) {
            detail::siteOf(*layout, slot);
        }
    }
    return true;
}
// Has to stay below sites and siteIndex: objects in one source file are initialized in order, and
// registration fills both.
const bool everySiteRegistered = registerEverySite();

} // namespace

void setTrapHandler(TrapHandler handler) {
    (void)everySiteRegistered;
    // Null turns the reports off; hits are still counted and logged.
    trapHandler = handler;
}

std::vector<std::string> trapHits() {
    std::vector<std::string> messages;
    // hitCount may exceed the log: after 5000 hits only the first 4096 have entries to read.
    size_t n = std::min(hitCount.load(), maxHits);
    for (size_t i = 0; i < n; ++i) {
        messages.push_back(trapMessage(hitSites[i]));
    }
    return messages;
}

void clearTrapHits() {
    // Old entries stay in hitSites but are no longer read, and new hits overwrite them from the
    // start. The per-member call counts are kept.
    hitCount = 0;
}

// Folds repeats together in order of first appearance: hits A, B, A become "A 2 times; B". No hits
// give an empty text.
std::string trapSummary(const std::vector<std::string> &hits) {
    std::map<std::string, size_t> counted;
    std::vector<std::string> order;
    for (const std::string &hit : hits) {
        // Indexing creates a missing entry as 0, so the test holds only the first time a message
        // is seen.
        if (counted[hit]++ == 0) {
            order.push_back(hit);
        }
    }
    std::string text;
    for (const std::string &hit : order) {
        text += (text.empty() ? "" : "; ") + hit;
        if (counted[hit] > 1) {
            text += " " + std::to_string(counted[hit]) + " times";
        }
    }
    return text;
}

} // namespace hostsim
