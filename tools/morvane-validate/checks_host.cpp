// The host contract: a node calls only the host members that the host lets
// it call, in the slots where the host has them, and reads only the
// published members of the per-sample record.
#include "tools/morvane-validate/checks.h"

#include "hostsim/services/hostcalls.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstring>
#include <iterator>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace validate {

namespace {

// A sample record that ends where a page without access begins: a read past
// the host's record stops the check's process.
class GuardedSample {
public:
    // Takes two pages and closes the second. Protection works on whole pages, so the page size is
    // asked from the system and the record is later pushed against the boundary.
    GuardedSample() {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
        base_ = VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        // VirtualProtect fails when it gets no place for the old protection, so the variable is
        // needed although its value is not used.
        DWORD old = 0;
        if (base_ != nullptr) {
            VirtualProtect(static_cast<char *>(base_) + page_, page_, PAGE_NOACCESS, &old);
        }
#else
        page_ = size_t(sysconf(_SC_PAGESIZE));
        base_ =
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED and not as null. Turning it into null lets the
        // destructor and record() use one test on both platforms.
        if (base_ == MAP_FAILED) {
            base_ = nullptr;
        } else {
            mprotect(static_cast<char *>(base_) + page_, page_, PROT_NONE);
        }
#endif
    }
    ~GuardedSample() {
        if (base_ != nullptr) {
#if defined(_WIN32)
            // MEM_RELEASE requires a size of 0 and the address that VirtualAlloc returned; it
            // gives back both pages at once.
            VirtualFree(base_, 0, MEM_RELEASE);
#else
            munmap(base_, 2 * page_);
#endif
        }
    }
    // The object owns its pages, so a copy would release them a second time.
    GuardedSample(const GuardedSample &) = delete;
    GuardedSample &operator=(const GuardedSample &) = delete;

    // Null when no memory came.
    LWNodalAccess *record() {
        // The record's last byte is the last one that may be read. With pages of 4096 bytes and a
        // record of 656 it starts at 3440 and fills 3440 to 4095; reading offset 656 touches the
        // closed page.
        return base_ != nullptr ? reinterpret_cast<LWNodalAccess *>(static_cast<char *>(base_) +
                                                                    page_ - sizeof(LWNodalAccess))
                                : nullptr;
    }

private:
    void *base_ = nullptr;
    size_t page_ = 0;
};

// The bytes of the record that the host's interface gives no member.
struct Unpublished {
    size_t offset, size;
};
// Offsets and sizes are taken from the struct and follow its layout. The description of
// host-sample below spells the same ranges out in words and has to be kept in step by hand.
const Unpublished unpublished[] = {
    {offsetof(LWNodalAccess, reserved380), sizeof(LWNodalAccess::reserved380)},
    {offsetof(LWNodalAccess, reserved404), sizeof(LWNodalAccess::reserved404)},
    {offsetof(LWNodalAccess, reserved524), sizeof(LWNodalAccess::reserved524)},
};

void fillUnpublished(LWNodalAccess &record, unsigned char byte) {
    for (const Unpublished &range : unpublished) {
        std::memset(reinterpret_cast<char *>(&record) + range.offset, byte, range.size);
    }
}

std::string unpublishedText() {
    std::string text;
    for (const Unpublished &range : unpublished) {
        // The ranges are written with both ends included: offset 380 with 4 bytes becomes
        // "380-383".
        text += (text.empty() ? "" : ", ") + std::to_string(range.offset) + "-" +
                std::to_string(range.offset + range.size - 1);
    }
    return text;
}

// What a host puts a node through, trials times: create, panel values set
// and read, focus and buttons, inputs connected, samples, both framings
// saved and loaded, a copy, destroy.
void exerciseNode(Harness &harness, NodeType &node, std::mt19937_64 &random, size_t trials) {
    // Judges nothing itself: checkSlots reads the trap hits and listHostCalls the counted calls
    // afterwards. The values got from the module are therefore dropped throughout.
    for (size_t trial = 0; trial < trials; ++trial) {
        Instance instance = node.create();
        if (!instance) {
            continue;
        }
        instance.openPanel();
        // Random values come first and the popups are then overridden one by one; the other way
        // round, the random choice would undo the walk through the items.
        node.randomize(instance, random);
        // Each popup item in turn, over the trials: an image ramp samples its
        // image only once one is chosen.
        for (const Setting &setting : node.settings()) {
            if (setting.popup && instance.panel() != nullptr) {
                size_t items = instance.panel()->popupItems(setting.vid).size();
                SettingValue value;
                // A popup with three items gets 0, 1, 2, 0 over four trials. One without items
                // gets 0, which also avoids a division by zero. With fewer trials than items the
                // last items are not reached.
                value.integer = items != 0 ? int32_t(trial % items) : 0;
                node.set(instance, setting, value);
            }
        }
        connectRandomInputs(harness, instance, node, random, InputValues::Ordinary);
        for (int i = 0; i < 16; ++i) {
            evaluateAll(instance, randomSample(random));
        }
        // openPanel may leave the instance without a panel, so the panel is tested before it is
        // used, here and for the popups above.
        if (hostsim::Panel *panel = instance.panel()) {
            for (const Setting &setting : node.settings()) {
                panel->get(setting.vid);
            }
            panel->focus();
            for (const auto &button : panel->buttons) {
                panel->press(button.first);
            }
        }
        // Each framing is saved from the same instance and loaded into a new one, which is then
        // evaluated, so members that a node uses only after a load are reached too.
        for (hostsim::SceneForm form : {hostsim::SceneForm::Binary, hostsim::SceneForm::Text}) {
            std::vector<unsigned char> state = node.save(instance, form);
            if (Instance loaded = node.create()) {
                node.load(loaded, form, state);
                evaluateAll(loaded, randomSample(random));
            }
        }
        // The module's copy takes the target first and the source second. It is called only when
        // there is a new instance and the module installed such a function.
        if (Instance copy = node.create(); copy && node.funcs().copy != nullptr) {
            node.funcs().copy(copy.inst(), instance.inst());
            evaluateAll(copy, randomSample(random));
        }
        // Keep this order: the inputs are disconnected while the instance still exists, and
        // releaseDestroyed has nothing of this trial to release before destroy has run.
        disconnectAll(harness, instance);
        instance.destroy();
        harness.host().xpanel().releaseDestroyed();
        harness.clearLogs();
    }
}

// A host that lacks a service answers null, which a sound module copes
// with: the names are a note, as are the module's info messages.
std::string servicesNote(hostsim::Host &host) {
    std::string note;
    for (const std::string &name : host.registry().unserved()) {
        // Either branch opens a quote and the end of the line closes it, so two names give:
        // services asked for and not served: "A", "B". The separator before the info messages
        // below appears only when such names came first.
        note += (note.empty() ? "services asked for and not served: \"" : ", \"") + name + "\"";
    }
    std::vector<hostsim::InfoMessage> messages = host.messages().posted();
    for (size_t i = 0; i < messages.size(); ++i) {
        note += (i == 0 ? std::string(note.empty() ? "" : "; ") + "info messages: " : ", ") +
                messages[i].text();
    }
    return note;
}

Outcome checkSlots(CheckContext &context) {
    return withModule(context, [&](Harness &harness) {
        // Read before any node is exercised, so that a hit from activation or from the first
        // create is not blamed on the first node in the loop.
        std::vector<std::string> hits = hostsim::trapHits();
        if (!hits.empty()) {
            return fail("activating and first creating the nodes: " + hostsim::trapSummary(hits) +
                        ", which the host contract does not let a node call");
        }
        for (auto &node : harness.nodes()) {
            exerciseNode(harness, *node, context.random, scaled(context.options, 4));
            // The hits need no clearing between nodes: the first node with any ends the check, so
            // whatever stands here came from the node just exercised.
            hits = hostsim::trapHits();
            if (!hits.empty()) {
                return fail(node->server().name + ": " + hostsim::trapSummary(hits) +
                            ", which the host contract does not let a node call");
            }
        }
        // A pass carries the note as its reason, and the row's showsNote goes with it.
        return pass(servicesNote(harness.host()));
    });
}

// One guarded record serves all trials. Changing its unpublished bytes shows whether they reach
// the outputs, while a read beyond its end stops the process and needs no comparison.
Outcome checkSample(CheckContext &context) {
    GuardedSample guarded;
    LWNodalAccess *record = guarded.record();
    if (record == nullptr) {
        return skip("no memory for a guarded sample record");
    }
    return eachTrial(
        context, scaled(context.options, 64), Start::Random,
        [&](Harness &harness, NodeType &node, Instance &instance, size_t) -> std::string {
            connectRandomInputs(harness, instance, node, context.random, InputValues::Ordinary);
            // Kept apart from the guarded record, which is set from it again before each output,
            // so the outputs and fills of one trial all start from the same sample.
            const LWNodalAccess sample = randomSample(context.random);
            // Every output, each on the guarded record itself.
            auto evaluate = [&](unsigned char byte) {
                Outputs outputs;
                for (size_t o = 0; o < instance.node()->outputs.size() || o == 0; ++o) {
                    *record = sample;
                    // The fill has to follow the assignment, which overwrites these bytes as well.
                    fillUnpublished(*record, byte);
                    outputs.push_back(harness.host().nodes().evaluateOutput(
                        *instance.node(), node.handler().evaluate, *record, o));
                }
                return outputs;
            };
            // Each filled sample is held against the clean one asked right
            // after it, so that a node whose repeats differ (which
            // evaluate-repeatable names) is judged on the bytes alone.
            evaluate(0);
            // The two fills look different to a reader: 0xFF bytes make an integer of -1 and a
            // double that is NaN, 0x5A bytes ordinary numbers. The evaluation just before the loop
            // is dropped, so that what a node does only on its first call does not enter a
            // comparison.
            for (unsigned char byte : {0x5A, 0xFF}) {
                Outputs filled = evaluate(byte);
                Outputs clean = evaluate(0);
                if (!sameBits(clean, filled)) {
                    return "the outputs " + formatOutputs(instance, clean) + " become " +
                           formatOutputs(instance, filled) +
                           " when the sample record's unpublished bytes (offsets " +
                           unpublishedText() +
                           ") change: evaluate reads outside the host's members";
                }
            }
            return "";
        });
}

// Runs the same exercise as checkSlots but counts instead of judging: the result is a pass whose
// reason is a JSON array with one object for each node.
Outcome listHostCalls(CheckContext &context) {
    return withModule(context, [&](Harness &harness) {
        nlohmann::json servers = nlohmann::json::array();
        for (auto &node : harness.nodes()) {
            // Cleared for each node and counted only around the exercise, so neither activation
            // nor the previous node adds to the list.
            hostsim::clearHostCalls();
            hostsim::setCounting(true);
            exerciseNode(harness, *node, context.random, scaled(context.options, 4));
            hostsim::setCounting(false);
            nlohmann::json members = nlohmann::json::array();
            for (const hostsim::MemberCalls &call : hostsim::hostCalls()) {
                // The inner braces are pairs that start with a text, which the JSON library reads
                // as an object and not as an array.
                members.push_back({{"table", call.table},
                                   {"member", call.member},
                                   {"slot", call.slot},
                                   {"calls", call.calls},
                                   {"trap", call.trap}});
            }
            servers.push_back({{"server", node->server().name},
                               {"userName", node->server().userName},
                               {"members", members}});
        }
        // The text stays on one line and outside characters are escaped. Names come from the
        // module and may not be valid UTF-8; the replace handler puts a substitute there, where
        // the default would throw.
        return pass(servers.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
    });
}

const Check rows[] = {
    {.name = "host-slots",
     .group = "host",
     .minStrictness = 3,
     .passes = "through all of a host's uses of each node, the module calls no host member "
               "outside the host contract: every other slot of the stand-in host's tables is a "
               "trap, so a module built against a table with its members in another order "
               "fails here, naming the member and slot (\"module called "
               "NodeOutputFuncs.destroy (slot 1)\"); the report names the services the module "
               "asked for that the stand-in host does not serve (it got null, as from a host "
               "that lacks them) and the info messages it posted",
     .run = checkSlots,
     .showsNote = true},
    {.name = "host-sample",
     .group = "host",
     .minStrictness = 3,
     .passes = "evaluate gives the same bits whatever the sample record holds in the bytes "
               "that the host's interface gives no member (offsets 380-383, 404-519, 524-655), "
               "and reads nothing past the record's 656 bytes (a page without access follows "
               "it)",
     .run = checkSample},
};

} // namespace

const CheckTable hostChecks = {rows, std::size(rows)};

// Stands outside hostChecks, so going through that table does not run it; its reason is data to be
// printed and not a verdict on the module.
const Check hostCallsListing = {
    .name = "host-calls",
    .group = "",
    .minStrictness = lowestStrictness,
    .passes = "the host members each node calls",
    .run = listHostCalls,
};

} // namespace validate
