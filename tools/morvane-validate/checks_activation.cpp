// hostsim::NodeServer activation: with every service, with each withheld, repeated, by
// version and without an item record.
#include "tools/morvane-validate/checks.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

namespace validate {

namespace {

// The byte the host's records are filled with before an activation, so that
// any write shows.
const unsigned char recordPattern = 0xA5;

// The function tables that a handler activation fills, with a handler record pointing at them. The
// pointers aim into the object itself, so a copy's handler would still point at the tables of the
// original; build each set in place, as the checks here do.
struct HandlerRecords {
    LWInstanceFuncs inst;
    LWItemFuncs item;
    LWRenderFuncs rend;
    LWNodeHandler handler;

    // The fill covers the whole object, the handler's pointers included, so the pointers have to
    // be set after it. Only handler.evaluate keeps the fill: null bytes without the pattern, 0xA5
    // bytes with it.
    explicit HandlerRecords(bool pattern) {
        std::memset(static_cast<void *>(this), pattern ? recordPattern : 0, sizeof *this);
        handler.inst = &inst;
        handler.item = &item;
        handler.rend = &rend;
    }
    // The tables are compared byte for byte, but of the handler only evaluate: its three pointers
    // hold addresses inside their own object and so differ between any two sets. Compare only sets
    // built with the same fill, or members that no activation wrote would count as differences.
    bool same(const HandlerRecords &other) const {
        return std::memcmp(&inst, &other.inst, sizeof inst) == 0 &&
               std::memcmp(&item, &other.item, sizeof item) == 0 &&
               std::memcmp(&rend, &other.rend, sizeof rend) == 0 &&
               handler.evaluate == other.handler.evaluate;
    }
};

// Gives null when no server has the name, and the first one when several do. The result points
// into the harness's list, so it must not be used once the harness is gone.
const hostsim::NodeServer *serverNamed(Harness &harness, const std::string &name) {
    for (const hostsim::NodeServer &server : harness.servers()) {
        if (server.name == name) {
            return &server;
        }
    }
    return nullptr;
}

// Empty parts are kept: "a||b" gives three parts and an empty text gives one empty part. The
// result therefore has at least one element, which activationPart relies on when it reads
// words[0].
std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        // At the last part, at is npos and the length a huge number, which substr cuts to the end
        // of the text. For "a|b" the first round takes one character from 0, the second starts at
        // 2 and takes the rest.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) {
            return parts;
        }
        start = at + 1;
    }
}

// The services asked for, in order, once each. "Product Info" is the host's
// build number, which a module may do without.
std::string servicesAsked(Harness &harness) {
    // The names are joined with the separator that part names use, so checkWithheld can split the
    // text again and build one part from each name. It is empty when nothing was asked for.
    std::string joined;
    std::vector<std::string> seen;
    for (const std::string &name : harness.host().registry().lookups()) {
        if (name == "Product Info" || std::find(seen.begin(), seen.end(), name) != seen.end()) {
            continue;
        }
        seen.push_back(name);
        joined += (joined.empty() ? "" : "|") + name;
    }
    return joined;
}

// One part in its own process: a fresh module, as a host starting up has.
Outcome activationPart(CheckContext &context) {
    // A part reads "learn-handler|server" or "withhold-handler|server|service", and likewise for
    // the interface. A learn part hands its finding back in the reason of its pass, the names of
    // the services asked for; a withhold part gives a verdict.
    std::vector<std::string> words = split(context.part, '|');
    Harness harness(context.options);
    // A module that does not open is skipped here, since checkDescriptor is the check that fails
    // for it. checkWithheld hands the skip on, because it stops at anything but a pass.
    if (common::Failure why = harness.open()) {
        return skip(*why);
    }
    const hostsim::NodeServer *server =
        words.size() >= 2 ? serverNamed(harness, words[1]) : nullptr;
    if (server == nullptr) {
        return fail("no server " + context.part);
    }
    GlobalFunc *global = harness.host().global();
    const std::string &what = words[0];
    if (what == "learn-handler") {
        // Earlier lookups are dropped, so that the list read below holds those of this activation
        // alone.
        harness.host().registry().clearLookups();
        HandlerRecords records(false);
        // The result is not looked at: this part only learns names, and whether the activation
        // succeeds is left to other checks.
        hostsim::activateHandler(*server->handler, harness.release(), global, &records.handler);
        return pass(servicesAsked(harness));
    }
    if (what == "withhold-handler" && words.size() == 3) {
        // The service has to be withheld before the activation, because the module looks its
        // services up during that call.
        harness.host().registry().withhold(words[2]);
        // Both sets carry the pattern and only the first is given to the module. With zeroed sets
        // a module that wrote a null before refusing would go unnoticed; over 0xA5 bytes that
        // write shows.
        HandlerRecords records(true), before(true);
        int result =
            hostsim::activateHandler(*server->handler, harness.release(), global, &records.handler)
                .result;
        std::string without = "the handler " + server->name + " without \"" + words[2] + "\"";
        // Any result but AFUNC_OK counts as a refusal, whichever code it is. A refusal is a pass
        // as long as the tables and evaluate are as they were.
        if (result != AFUNC_OK) {
            if (!records.same(before)) {
                return fail(without + " refused (" + std::to_string(result) +
                            ") but wrote into the host's records");
            }
            return pass();
        }
        // It does without the service: its node must then work without it.
        NodeType node(harness, *server);
        // The service is still withheld during this second activation, so a handler that accepted
        // once and now refuses fails the part.
        if (common::Failure why = node.activateOffered()) {
            return fail(without + ": " + *why);
        }
        // A create that gives no instance is accepted here. The outputs are dropped as well: the
        // evaluation is made to see that the process survives it.
        if (Instance instance = node.create()) {
            evaluateAll(instance, hostsim::sampleAt(0.0, 0.0));
        }
        return pass();
    }
    // The interface parts start from a handler activated with every service offered and from an
    // instance, because an interface activation is made for an instance. A failure up to that
    // point says nothing about the interface and is a skip.
    NodeType node(harness, *server);
    if (common::Failure why = node.activateOffered()) {
        return skip(*why);
    }
    Instance instance = node.create();
    if (!instance) {
        return skip(server->name + ": create gives no instance");
    }
    if (what == "learn-interface") {
        // Cleared only now, so that what the handler's activation and create looked up is not
        // taken for the interface's.
        harness.host().registry().clearLookups();
        LWInterface iface{instance.inst(), nullptr, nullptr, nullptr};
        hostsim::activateInterface(*server->iface, harness.release(), global, &iface);
        return pass(servicesAsked(harness));
    }
    if (what == "withhold-interface" && words.size() == 3) {
        // Withheld after the handler's activation and create, so that the interface alone meets
        // the missing service. Moved further up, this line would mix the two cases.
        harness.host().registry().withhold(words[2]);
        LWInterface iface;
        std::memset(static_cast<void *>(&iface), recordPattern, sizeof iface);
        iface.inst = instance.inst();
        // The snapshot is taken once inst is set, so the one member the host provides itself does
        // not count as a change.
        LWInterface before = iface;
        // A panel is made in the host and not in the record, so a refused activation that leaves
        // one behind shows only in this count.
        size_t panels = harness.host().xpanel().panelCount();
        int result =
            hostsim::activateInterface(*server->iface, harness.release(), global, &iface).result;
        std::string without = "the interface " + server->name + " without \"" + words[2] + "\"";
        if (result == AFUNC_OK) {
            return pass(); // it does without the service, with a panel or none
        }
        if (std::memcmp(&iface, &before, sizeof iface) != 0) {
            return fail(without + " refused (" + std::to_string(result) +
                        ") but wrote into the host's record");
        }
        if (harness.host().xpanel().panelCount() != panels) {
            return fail(without + " refused (" + std::to_string(result) + ") but made a panel");
        }
        return pass();
    }
    // Reached by an unknown kind and by a withhold part that names no service.
    return fail("no part " + context.part);
}

// Activates everything in one process with nothing withheld. Opening the module is a precondition
// and skips on failure, while a handler that does not activate is a failure of this check. Nodes
// without an interface are passed over.
Outcome checkOffered(CheckContext &context) {
    Harness harness(context.options);
    if (common::Failure why = harness.open()) {
        return skip(*why);
    }
    if (common::Failure why = harness.activateAll()) {
        return fail(*why);
    }
    for (auto &node : harness.nodes()) {
        if (node->server().iface == nullptr) {
            continue;
        }
        Instance instance = node->create();
        if (!instance) {
            return fail(node->server().name + ": create gives no instance");
        }
        LWInterface iface{instance.inst(), nullptr, nullptr, nullptr};
        int result = hostsim::activateInterface(*node->server().iface, harness.release(),
                                                harness.host().global(), &iface)
                         .result;
        // AFUNC_OK is not enough here: with every service offered the record must also name a
        // panel. The withhold-interface part is laxer and accepts AFUNC_OK without one.
        if (result != AFUNC_OK || iface.panel == nullptr) {
            return fail("the interface " + node->server().name +
                        " gives no panel with every service offered (" + std::to_string(result) +
                        ")");
        }
    }
    return pass();
}

// Runs in two roles. With no part named it drives: for each server and kind it runs a learn part,
// then one withhold part for each service learned. With a part named it is one of those processes
// and does that part only. The first outcome that is not a pass ends the check.
Outcome checkWithheld(CheckContext &context) {
    if (!context.part.empty()) {
        return activationPart(context);
    }
    // The parts run in processes of their own, each with its own host; this
    // one holds none meanwhile.
    std::vector<std::pair<std::string, bool>> servers; // name, has an interface
    {
        Harness harness(context.options);
        if (common::Failure why = prepare(harness)) {
            return skip(*why);
        }
        for (const hostsim::NodeServer &server : harness.servers()) {
            // The names are copied, because the harness and its servers are gone by the time the
            // loop below uses them.
            servers.emplace_back(server.name, server.iface != nullptr);
        }
    }
    // Counts withhold parts and not distinct services: a handler that asks for two services and
    // its interface that asks for one of the same give 3.
    size_t withheld = 0;
    for (const auto &[name, hasInterface] : servers) {
        for (const char *kind : {"handler", "interface"}) {
            if (std::strcmp(kind, "interface") == 0 && !hasInterface) {
                continue;
            }
            Outcome learned = runPart(context, std::string("learn-") + kind + "|" + name);
            if (learned.status != Outcome::Pass) {
                return learned;
            }
            // An empty list has to be caught here: split would turn it into one empty name, and a
            // part that withholds a service called "" would run.
            if (learned.reason.empty()) {
                continue;
            }
            // The withhold parts put the service's quoted name into their own failure texts. A
            // failure without that name gets the prefix below, so the report tells which service
            // was missing in either case.
            for (const std::string &service : split(learned.reason, '|')) {
                Outcome outcome =
                    runPart(context, std::string("withhold-") + kind + "|" + name + "|" + service);
                if (outcome.status == Outcome::Fail &&
                    outcome.reason.find("\"" + service + "\"") == std::string::npos) {
                    // A crash's reason says nothing of what was withheld.
                    outcome.reason = "with \"" + service + "\" withheld, the " + kind + " " + name +
                                     ": " + outcome.reason;
                }
                // A skip ends the whole check too, so the count is reported only when each part
                // passed.
                if (outcome.status != Outcome::Pass) {
                    return outcome;
                }
                ++withheld;
            }
        }
    }
    return pass(std::to_string(withheld) + " services withheld");
}

// The first activation sets the reference and the two after it are held against it, all in one
// process, so state that the module keeps between activations can show.
Outcome checkRepeat(CheckContext &context) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        for (const hostsim::NodeServer &server : harness.servers()) {
            HandlerRecords first(false);
            hostsim::activateHandler(*server.handler, harness.release(), harness.host().global(),
                                     &first.handler);
            for (int repeat = 0; repeat < 2; ++repeat) {
                // Each round gets a new zeroed set. Reusing the first one would let an activation
                // pass that writes nothing, since the earlier functions would still be there.
                HandlerRecords again(false);
                hostsim::Activation made = hostsim::activateHandler(
                    *server.handler, harness.release(), harness.host().global(), &again.handler);
                if (made.result != AFUNC_OK) {
                    return fail("the handler " + server.name +
                                " refuses a repeated activation of version " +
                                std::to_string(made.version) + " (" + std::to_string(made.result) +
                                ")");
                }
                // Both sets began as zeros, so a member that neither activation writes compares
                // equal, while one that only one of them writes does not.
                if (!again.same(first)) {
                    return fail("a repeated activation (version " + std::to_string(made.version) +
                                ") of the handler " + server.name + " installs other functions");
                }
            }
        }
        return pass();
    });
}

// Calls each interface with versions older than the host's and expects a refusal that leaves no
// trace, neither in the record nor among the host's panels.
Outcome checkVersion(CheckContext &context) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        for (auto &node : harness.nodes()) {
            if (node->server().iface == nullptr) {
                continue;
            }
            Instance instance = node->create();
            // Every version below the host's counts as the old interface.
            int current = harness.release().interfaceVersion;
            // For version 4 these are 3, 2, 0, -1 and INT_MIN. The negative ones would look like
            // very large versions to a module that compares them as unsigned numbers.
            for (int version : {current - 1, current - 2, 0, -1, INT_MIN}) {
                LWInterface iface;
                std::memset(static_cast<void *>(&iface), recordPattern, sizeof iface);
                iface.inst = instance.inst();
                LWInterface before = iface;
                size_t panels = harness.host().xpanel().panelCount();
                // The module's function is called directly, because hostsim::activateInterface
                // takes a release and not a bare version.
                int result = node->server().iface->activate(version, harness.host().global(),
                                                            &iface, nullptr);
                std::string which = "the interface " + node->server().name + " at version " +
                                    std::to_string(version);
                // Another refusal code fails as well: the caller must be able to tell a version
                // mismatch from other reasons.
                if (result != AFUNC_BADVERSION) {
                    return fail(which + " returned " + std::to_string(result) +
                                ", not AFUNC_BADVERSION");
                }
                if (std::memcmp(&iface, &before, sizeof iface) != 0 ||
                    harness.host().xpanel().panelCount() != panels) {
                    return fail(which + " changed the host's record or made a panel");
                }
            }
        }
        return pass();
    });
}

Outcome checkNoItems(CheckContext &context) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        for (const hostsim::NodeServer &server : harness.servers()) {
            HandlerRecords records(false);
            // The constructor pointed item at the set's own table, so it has to be cleared after
            // construction and before the call.
            records.handler.item = nullptr;
            int result = hostsim::activateHandler(*server.handler, harness.release(),
                                                  harness.host().global(), &records.handler)
                             .result;
            if (result != AFUNC_OK) {
                return fail("the handler " + server.name + " refuses a host without LWItemFuncs (" +
                            std::to_string(result) + ")");
            }
            // The set began as zeros, so a create that is not null was written by this activation.
            // It stands for the tables having been filled although item was missing, and item
            // itself must still be null.
            if (records.handler.item != nullptr || records.inst.create == nullptr) {
                return fail("the handler " + server.name +
                            " without LWItemFuncs left its records incomplete or set item");
            }
        }
        return pass();
    });
}

// Designated initializers have to follow the order in which Check declares its members. A member
// left out, such as showsNote, takes its default.
const Check rows[] = {
    {.name = "activation-offered",
     .group = "activation",
     .minStrictness = 1,
     .passes = "every handler activates, and every interface gives a panel, with all services "
               "offered",
     .run = checkOffered},
    {.name = "activation-withheld",
     .group = "activation",
     .minStrictness = 4,
     .passes = "with each service the activation asked for withheld in turn (each in a fresh "
               "process, as a fresh host has), it either refuses and writes nothing into the "
               "host's records (nor makes a panel), or does without it: a handler's node is then "
               "created and evaluated without a crash; \"Product Info\", the build number a "
               "module may do without, is not withheld",
     .run = checkWithheld},
    {.name = "activation-repeat",
     .group = "activation",
     .minStrictness = 2,
     .passes = "a second and a third handler activation, as the host makes them, install the "
               "same functions",
     .run = checkRepeat},
    {.name = "activation-version",
     .group = "activation",
     .minStrictness = 2,
     .passes = "an interface activation of a version below the host's (3, 2, 0 or below for "
               "version 4) returns `AFUNC_BADVERSION`, makes no panel and leaves the record alone",
     .run = checkVersion},
    {.name = "activation-no-items",
     .group = "activation",
     .minStrictness = 3,
     .passes = "a handler activation with no `LWItemFuncs` record succeeds",
     .run = checkNoItems},
};

} // namespace

// The table points at rows, which has static storage, so the pointer stays valid for the whole
// run. The size comes from the array and follows when a row is added.
const CheckTable activationChecks = {rows, std::size(rows)};

} // namespace validate
