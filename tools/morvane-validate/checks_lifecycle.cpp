// Instances made, copied and destroyed, many times over.
#include "tools/morvane-validate/checks.h"
#include "tools/morvane-validate/memory.h"

#include <iterator>
#include <optional>

namespace validate {

namespace {

// Compares two instances only through what they save, in the binary and the text form, so it needs
// no knowledge of their layout. One differing form is enough for false.
bool sameState(NodeType &node, Instance &a, Instance &b) {
    for (hostsim::SceneForm form : {hostsim::SceneForm::Binary, hostsim::SceneForm::Text}) {
        if (node.save(a, form) != node.save(b, form)) {
            return false;
        }
    }
    return true;
}

// The panel service's destroy calls so far.
size_t panelDestroys(Harness &harness) {
    size_t destroys = 0;
    for (const std::string &call : harness.host().xpanel().calls()) {
        destroys += call == "destroy";
    }
    return destroys;
}

// A copy, blamed for what it destroys itself: a panel destroyed inside
// copy is copy's fault, not that of a destroy after it.
std::string copyInto(Harness &harness, NodeType &node, Instance &to, Instance &from) {
    size_t before = panelDestroys(harness);
    LWError error = node.funcs().copy(to.inst(), from.inst());
    if (panelDestroys(harness) != before) {
        auto gone = [](Instance &instance) {
            return instance.panel() != nullptr && instance.panel()->destroyed;
        };
        return std::string("copy destroyed ") + (gone(to)
                                                     ? "the panel of the instance it copies into"
                                                 : gone(from) ? "its source's panel"
                                                              : "a panel");
    }
    if (error != nullptr) {
        return "copy reports \"" + std::string(error) + "\"";
    }
    return "";
}

// The host's nodes that the cycles reuse, so that its own records do not
// grow.
struct Reused {
    // One node for each create in cycleOnce. checkCycles takes nodes[0] once more for its copy
    // target, which works because the instance first made on it is gone by then.
    hostsim::Node *nodes[3];
    // Only addresses are kept here: the nodes stay the host's, so the harness must outlive this
    // object.
    explicit Reused(Harness &harness)
        : nodes{&harness.host().nodes().addNode(), &harness.host().nodes().addNode(),
                &harness.host().nodes().addNode()} {}
};

// One round of each kind of cycle; the first failure, or empty.
std::string cycleOnce(Harness &harness, NodeType &node, Instance &source, const Reused &reused) {
    // create, destroy
    if (!node.create(nullptr, reused.nodes[0])) {
        return "create gives no instance";
    }
    // create, copy, destroy: the copy saves what its source saves
    {
        Instance copy = node.create(nullptr, reused.nodes[1]);
        if (!copy) {
            return "create gives no instance";
        }
        if (node.funcs().copy != nullptr) {
            if (std::string problem = copyInto(harness, node, copy, source); !problem.empty()) {
                return problem;
            }
            if (!sameState(node, copy, source)) {
                return "a copy saves another state than its source";
            }
        }
    }
    if (source.panel() != nullptr && source.panel()->destroyed) {
        return "destroying a copy destroyed its source's panel";
    }
    // create, panel, destroy: a panel destroyed goes with its own instance,
    // once. One left to the host is no fault of the host's rules (ours has
    // convention-panel-destroyed), and the host lets go of it.
    Instance withPanel = node.create(nullptr, reused.nodes[2]);
    if (!withPanel) {
        return "create gives no instance";
    }
    if (!withPanel.openPanel()) {
        hostsim::Panel *panel = withPanel.panel();
        size_t destroys = panelDestroys(harness);
        withPanel.destroy();
        size_t made = panelDestroys(harness) - destroys;
        if (made > 1 || (made == 1 && !panel->destroyed)) {
            return "destroy does not destroy the instance's panel exactly once";
        }
        if (made == 0) {
            panel->destroyed = true; // the module's instance, its user data, is gone
        }
    }
    withPanel.destroy(); // before the host lets go of destroyed panels
    harness.host().xpanel().releaseDestroyed();
    harness.clearLogs();
    return "";
}

Outcome checkCycles(CheckContext &context) {
    size_t rounds = scaled(context.options, 1000);
    std::optional<Reused> reused;
    // Each round's source has random settings and a panel, for copies.
    Outcome outcome =
        eachTrial(context, rounds, Start::Random,
                  [&](Harness &harness, NodeType &node, Instance &source, size_t) -> std::string {
                      if (!reused) {
                          reused.emplace(harness);
                      }
                      std::string problem = cycleOnce(harness, node, source, *reused);
                      if (!problem.empty() || node.funcs().copy == nullptr) {
                          return problem;
                      }
                      // Copying into an instance that has a panel keeps that panel.
                      Instance target = node.create(nullptr, reused->nodes[0]);
                      if (!target.openPanel()) {
                          hostsim::Panel *own = target.panel();
                          std::string copied = copyInto(harness, node, target, source);
                          if (!copied.empty()) {
                              return copied;
                          }
                          source.destroy();
                          if (own->destroyed) {
                              return "destroying a copy's source destroyed the copy's panel";
                          }
                      }
                      return "";
                  });
    return noted(outcome, std::to_string(rounds) + " rounds per node");
}

Outcome checkLeaks(CheckContext &context) {
    if (heapUnmeasured() != nullptr) {
        return skip(heapUnmeasured());
    }
    return withModule(context, [&](Harness &harness) -> Outcome {
        size_t rounds = scaled(context.options, 500);
        for (auto &node : harness.nodes()) {
            Reused reuse(harness);
            // A source without a panel, which no copy can take.
            Instance source = node->create();
            if (!source) {
                return fail(node->server().name + ": create gives no instance");
            }
            // The first rounds let the host's own records reach their size; what
            // goes wrong other than leaks is lifecycle-cycles' to report.
            for (int warm = 0; warm < 64; ++warm) {
                cycleOnce(harness, *node, source, reuse);
            }
            // A leak grows the heap in both halves of the rounds; a record of
            // the host's that reaches a new size grows it once.
            size_t heap[3] = {*heapInUse(), 0, 0};
            for (int half = 1; half <= 2; ++half) {
                for (size_t round = 0; round < rounds / 2; ++round) {
                    cycleOnce(harness, *node, source, reuse);
                }
                heap[half] = *heapInUse();
            }
            if (heap[1] > heap[0] && heap[2] > heap[1]) {
                return fail(node->server().name + ": the heap in use grew by " +
                            std::to_string(heap[2] - heap[0]) + " bytes over " +
                            std::to_string(rounds / 2 * 2) +
                            " rounds of create, copy and destroy, in both halves");
            }
        }
        return pass(std::to_string(rounds) + " rounds per node");
    });
}

Outcome checkCreateResult(CheckContext &context) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        // An instance passes whatever the error says. Only a null instance needs a text, which
        // must be neither null nor empty and must hold no control characters.
        auto judge = [](NodeType &node, const Instance &instance, LWError error) -> std::string {
            if (instance) {
                return "";
            }
            if (error == nullptr || *error == '\0') {
                return node.server().name + ": create gives a null instance without an error text";
            }
            for (const char *c = error; *c != '\0'; ++c) {
                // The cast keeps bytes from 0x80 up out of the test: where char is signed, 0xE9
                // would be -23 and count as a control character. A line feed, 0x0A, is refused.
                if (static_cast<unsigned char>(*c) < 0x20) {
                    return node.server().name + ": create's error text is not printable";
                }
            }
            return "";
        };
        size_t failures = 0;
        for (auto &node : harness.nodes()) {
            hostsim::Node *reuse = &harness.host().nodes().addNode();
            for (size_t trial = 0; trial < scaled(context.options, 200); ++trial) {
                LWError error = nullptr;
                std::string problem = judge(*node, node->create(&error, reuse), error);
                if (!problem.empty()) {
                    return fail(problem + context.trial(trial));
                }
            }
            // Where failures can't be injected, the plain trials above still count, and the reason
            // becomes the text of the pass.
            if (failuresUninjected() != nullptr) {
                continue;
            }
            // Each aligned or zeroed allocation of create fails in turn.
            for (int nth = 1; nth <= 64; ++nth) {
                LWError error = nullptr;
                // Armed directly before create and reset directly after it, so that no allocation
                // of the harness or the host in between is made to fail.
                failAllocation(nth);
                Instance instance = node->create(&error, reuse);
                // Whether the failure struck is read before the injection is reset for the next
                // step.
                bool hit = allocationFailed();
                failAllocation(0);
                std::string problem = judge(*node, instance, error);
                if (!problem.empty()) {
                    return fail(problem + " when its allocation " + std::to_string(nth) + " fails");
                }
                // If the nth allocation was never reached, create makes fewer than n. With three
                // allocations, steps 1 to 3 strike and step 4 ends the loop, which adds 3 to the
                // count. Allocations past the 64th are not tried.
                if (!hit) {
                    break;
                }
                ++failures;
            }
        }
        if (failuresUninjected() != nullptr) {
            return pass(failuresUninjected());
        }
        return pass(std::to_string(failures) + " failed allocations");
    });
}

const Check rows[] = {
    {.name = "lifecycle-cycles",
     .group = "lifecycle",
     .minStrictness = 4,
     .passes = "create/destroy, create/copy/destroy and destroy with and without a panel, a "
               "thousand rounds each at level 5: a copy saves what its source saves, a panel is "
               "destroyed, if at all, with its own instance, once, and never with a copy's "
               "source",
     .run = checkCycles,
     .shares = 8},
    {.name = "lifecycle-leaks",
     .group = "lifecycle",
     .minStrictness = 5,
     .passes = "those rounds leave the heap in use unchanged (natively `mallinfo2`, under ASan "
               "its allocator's count, on Windows a walk of the C library's heap; not under "
               "TSan)",
     .run = checkLeaks},
    {.name = "lifecycle-create-result",
     .group = "lifecycle",
     .minStrictness = 8,
     .passes = "create gives an instance or a null with an error text, also when each of its "
               "aligned or zeroed allocations fails in turn (not under sanitizers)",
     .run = checkCreateResult},
};

} // namespace

// The one name here outside the unnamed namespace. The count comes from the array, so a new row
// needs no other edit.
const CheckTable lifecycleChecks = {rows, std::size(rows)};

} // namespace validate
