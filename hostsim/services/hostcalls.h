// The members of the host tables that the stand-in host serves, counted as
// the module calls them, and the traps in every other slot.
//
// Each table is served full size, as the host lays it out. A slot that the
// host contract lets a module call holds the service's function, wrapped so
// that its calls can be counted. Every other function slot holds a trap: a
// call records "module called NodeInputFuncs.destroy (slot 1)", hands that
// message to the trap handler (a test suite's makes the current test fail)
// and returns 0.
#ifndef MORVANE_HOSTSIM_HOSTCALLS_H
#define MORVANE_HOSTSIM_HOSTCALLS_H

#include "module/host/lwhost.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostsim {

// A table's name and member names by slot (8-byte word). The first
// dataWords slots hold data and are left alone; a null member name is a slot
// whose name the interface does not give.
struct TableLayout {
    const char *name;
    size_t words;
    size_t dataWords;
    const char *const *members;
};

extern const TableLayout nodeFuncsLayout;
extern const TableLayout nodeUtilityLayout;
extern const TableLayout nodeInputLayout;
extern const TableLayout nodeOutputLayout;
extern const TableLayout xpanelLayout;
extern const TableLayout xpanelDrawLayout;
extern const TableLayout imageListLayout;
extern const TableLayout saveStateLayout;
extern const TableLayout loadStateLayout;
extern const TableLayout vparmLayout;
extern const TableLayout oldVParmLayout;
extern const TableLayout envelopeLayout;
extern const TableLayout channelInfoLayout;
extern const TableLayout mtUtilLayout;
extern const TableLayout itemInfoLayout;
extern const TableLayout objectInfoLayout;
extern const TableLayout messagesLayout;

// The member of a layout's slot as messages name it: "destroy", or "slot 4"
// where the interface gives no name.
std::string memberName(const TableLayout &layout, size_t slot);

// Whether function is one of the stand-in host's traps.
bool isTrap(LWHostSlot function);

// Puts a trap into every function slot of table, which must be layout.words
// words long.
void armTraps(void *table, const TableLayout &layout);
// The host's own functions in a sample record (offsets 328 to 368) are traps.
void armTraps(LWNodalAccess &access);

namespace detail {
size_t siteOf(const TableLayout &layout, size_t slot);
extern std::atomic<bool> counting;
// Served functions running on this thread: what one calls in turn is the
// host's own doing, not the module's.
extern thread_local int hostDepth;
void count(size_t site);

template <auto Function>
struct Served;
template <typename R, typename... Args, R (*Function)(Args...)>
struct Served<Function> {
    static inline std::atomic<size_t> site{0};
    // The plain call is the served function itself, inlined: renders make
    // a dozen host calls per sample. Counting is out of line.
    static R call(Args... args) {
        if (__builtin_expect(counting.load(std::memory_order_relaxed), false)) {
            return countedCall(args...);
        }
        return Function(args...);
    }
    [[gnu::noinline]] static R countedCall(Args... args) {
        if (hostDepth == 0) {
            count(site.load(std::memory_order_relaxed));
        }
        struct Inside {
            Inside() { ++hostDepth; }
            ~Inside() { --hostDepth; }
        } inside;
        return Function(args...);
    }
};
} // namespace detail

// Serves Function in the member of table, counted under the layout's name
// for that slot. The member's type must be the function's.
template <auto Function, typename Table, typename Member>
void serve(Table &table, Member Table::*member, const TableLayout &layout) {
    size_t offset = size_t(reinterpret_cast<const char *>(&(table.*member)) -
                           reinterpret_cast<const char *>(&table));
    detail::Served<Function>::site = detail::siteOf(layout, offset / sizeof(void *));
    table.*member = &detail::Served<Function>::call;
}

// Calls made while a HostSide lives on the thread are the host's own and
// not counted; a ModuleSide inside it counts again, for the module's part
// (its save function within the host's scene framing, say).
class HostSide {
public:
    HostSide() { ++detail::hostDepth; }
    ~HostSide() { --detail::hostDepth; }
    HostSide(const HostSide &) = delete;
    HostSide &operator=(const HostSide &) = delete;
};
class ModuleSide {
public:
    ModuleSide() : saved_(detail::hostDepth) { detail::hostDepth = 0; }
    ~ModuleSide() { detail::hostDepth = saved_; }
    ModuleSide(const ModuleSide &) = delete;
    ModuleSide &operator=(const ModuleSide &) = delete;

private:
    int saved_;
};

// What the module called, with counts, while counting was on; traps
// included. In the order that the members were first called.
struct MemberCalls {
    std::string table;
    std::string member;
    size_t slot;
    uint64_t calls;
    bool trap;
};
void setCounting(bool on);
std::vector<MemberCalls> hostCalls();
void clearHostCalls();

// Every trap hit since the last clear, as its message; the first 4096 of
// them.
using TrapHandler = void (*)(const std::string &message);
// The handler is called on the thread that hit the trap; null for none.
void setTrapHandler(TrapHandler handler);
std::vector<std::string> trapHits();
void clearTrapHits();
// The distinct messages of hits, in order, each with how often it came:
// "module called NodeOutputFuncs.destroy (slot 1) 19 times; ...".
std::string trapSummary(const std::vector<std::string> &hits);

} // namespace hostsim

#endif
