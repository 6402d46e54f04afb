/*
 * Joins the check tables into one ordered list, finds checks by name, and holds the rules the runs
 * share: status words, seeds, the split of trials and the downgrade of convention failures. A
 * trial's numbers depend only on the check's seed, the node and the trial, so dividing trials
 * between processes changes none of them. Checks that need a working module go through prepare
 * first.
 */
#include "tools/morvane-validate/checks.h"

#include "tools/morvane-validate/spawn.h"

#include <cstring>
#include <iterator>
#include <set>

namespace validate {

namespace {

// The groups in the order they run: the host's view of a module file from
// its file to its calls into the host.
const CheckTable *const tables[] = {
    &fileChecks,  &activationChecks, &lifecycleChecks, &evaluateChecks, &threadsChecks,
    &stateChecks, &renderChecks,     &panelChecks,     &localeChecks,   &hostChecks,
};

// Looked up by value, so the order of rows is free. There must be statusCount rows: a missing one
// would leave a null word, which statusOfWord would compare against.
const struct {
    Outcome::Status status;
    const char *word;
} statusWords[statusCount] = {
    {Outcome::Pass, "PASS"},
    {Outcome::Fail, "FAIL"},
    {Outcome::Skip, "SKIP"},
    {Outcome::Warn, "WARN"},
};

// Our nodes' handler names: what tells our module from any other.
const char *const ourServers[] = {"KvM_MORV", "KvM_MOR2"};

Outcome checkIdentity(CheckContext &context) {
    Harness harness(context.options);
    if (common::Failure why = harness.open()) {
        return skip(*why);
    }
    return pass(isOurs(harness.servers()) ? "ours" : "not ours");
}

// CheckContext::trial starts its text with this same mark, which is how withSeed sees that a
// reason already names its seed: "x (seed 7, trial 3)" stays as it is, while "x" becomes "x (seed
// 7)".
const char seedMark[] = " (seed ";

} // namespace

const char *statusWord(Outcome::Status status) {
    for (const auto &row : statusWords) {
        if (row.status == status) {
            return row.word;
        }
    }
    return "?";
}

std::optional<Outcome::Status> statusOfWord(const std::string &word) {
    for (const auto &row : statusWords) {
        if (word == row.word) {
            return row.status;
        }
    }
    return std::nullopt;
}

std::string withSeed(const std::string &reason, uint64_t seed) {
    if (reason.find(seedMark) != std::string::npos) {
        return reason;
    }
    return reason + seedMark + std::to_string(seed) + ")";
}

std::string CheckContext::trial(size_t number) const {
    return seedMark + std::to_string(options.seed) + ", trial " + std::to_string(number) + ")";
}

const char conventionGroup[] = "convention";

// Kept outside the tables and reached by name through findCheck. Its empty group is not
// conventionGroup, so underRules leaves its outcome alone.
const Check identityCheck = {
    .name = "identity",
    .group = "",
    .minStrictness = lowestStrictness,
    .passes = "whether the module is ours",
    .run = checkIdentity,
};

bool isConvention(const Check &check) {
    // The contents are compared, since equal literals in different source files may have different
    // addresses.
    return std::strcmp(check.group, conventionGroup) == 0;
}

Outcome underRules(const Check &check, const RunOptions &options, Outcome outcome) {
    if (outcome.status == Outcome::Fail && isConvention(check) && !options.conventions) {
        outcome.status = Outcome::Warn;
    }
    return outcome;
}

// The sets must be equal: a module with only one of the two names, or with a further one, is not
// ours. Repeated names count once.
bool isOurs(const std::vector<hostsim::NodeServer> &servers) {
    std::set<std::string> names;
    for (const hostsim::NodeServer &server : servers) {
        names.insert(server.name);
    }
    return names == std::set<std::string>(std::begin(ourServers), std::end(ourServers));
}

// Built on the first call and kept. The outer loop goes through the tables twice, taking
// convention checks only the second time, so table order holds within each half.
const std::vector<const Check *> &allChecks() {
    static const std::vector<const Check *> checks = [] {
        std::vector<const Check *> all;
        for (bool conventions : {false, true}) {
            for (const CheckTable *table : tables) {
                for (size_t i = 0; i < table->count; ++i) {
                    if (isConvention(table->rows[i]) == conventions) {
                        all.push_back(&table->rows[i]);
                    }
                }
            }
        }
        return all;
    }();
    return checks;
}

const Check *findCheck(const std::string &name) {
    for (const Check *check : allChecks()) {
        if (name == check->name) {
            return check;
        }
    }
    for (const Check *hidden : {&hostCallsListing, &identityCheck}) {
        if (name == hidden->name) {
            return hidden;
        }
    }
    return nullptr;
}

uint64_t trialSeed(uint64_t checkSeed, size_t node, size_t trial) {
    // splitmix64's finalizer, once per number mixed in.
    auto mix = [](uint64_t x) {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    };
    // Mixing between the inputs keeps node 0, trial 1 apart from node 1, trial 0, which a plain
    // sum would merge. Each mix step is reversible, so two trials of one node never get the same
    // seed.
    return mix(mix(mix(checkSeed) ^ uint64_t(node)) ^ uint64_t(trial));
}

TrialRange shareOfTrials(const RunOptions &options, size_t count) {
    size_t shares = options.shares > 0 ? options.shares : 1;
    size_t share = options.share < shares ? options.share : shares - 1;
    // Each share ends where the next begins, so no trial is lost or run twice: 10 trials in 4
    // shares give 0-2, 2-5, 5-7 and 7-10, the end excluded. With fewer trials than shares some
    // ranges are empty.
    return {count * share / shares, count * (share + 1) / shares};
}

// A child gets a quarter of the check's time limit; in process, no limit is passed on.
Outcome runPart(const CheckContext &context, const std::string &part) {
    if (context.options.inProcess) {
        return runCheck(context.options, context.check, part);
    }
    return runInChild(context.options, context.check, part, checkTimeLimit(context.options) / 4)
        .outcome;
}

// Stops at the first failure, leaving later nodes unlearned, so the harness is fit for trials only
// when this returns nothing.
common::Failure prepare(Harness &harness) {
    if (common::Failure why = harness.activateAll()) {
        return why;
    }
    for (auto &node : harness.nodes()) {
        if (common::Failure why = node->learn()) {
            return why;
        }
    }
    return std::nullopt;
}

} // namespace validate
