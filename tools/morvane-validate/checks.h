// The validator's checks: each a row of the table its checks_*.cpp exports,
// run in a child process of its own, with what it found.
#ifndef MORVANE_VALIDATE_CHECKS_H
#define MORVANE_VALIDATE_CHECKS_H

#include "harness.h"

#include "hostsim/failure.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace validate {

struct Outcome {
    enum Status { Pass, Fail, Skip } status;
    std::string reason; // what failed or why it was skipped; a note on a pass
};
const size_t statusCount = 3;
inline Outcome pass(std::string note = "") {
    return {Outcome::Pass, std::move(note)};
}
inline Outcome fail(std::string reason) {
    return {Outcome::Fail, std::move(reason)};
}
inline Outcome skip(std::string reason) {
    return {Outcome::Skip, std::move(reason)};
}

// The word a status is reported by ("PASS", "FAIL", "SKIP"): in the reports
// and in a child's result line.
const char *statusWord(Outcome::Status status);
std::optional<Outcome::Status> statusOfWord(const std::string &word);

// " (seed S)": a failure that names no seed gets it, so that it can be
// repeated.
std::string withSeed(const std::string &reason, uint64_t seed);

struct CheckContext {
    const RunOptions &options;
    std::string check;
    // A part of a check that runs in a process of its own; empty for the
    // check as a whole.
    std::string part;
    // Seeded from the run's seed and the check's name, so that --only
    // repeats the same trials.
    std::mt19937_64 random;

    // " (seed S, trial T)": every failure of a trial names both.
    std::string trial(size_t number) const;
};

using CheckFunc = Outcome (*)(CheckContext &context);

struct Check {
    const char *name;
    const char *group;  // what --only takes for all the checks of a checks_*.cpp
    int minStrictness;  // the lowest --strictness that runs the check
    const char *passes; // when it passes: --list and the README's table of checks
    CheckFunc run;
};

// The rows of one checks_*.cpp, in the order they run.
struct CheckTable {
    const Check *rows;
    size_t count;
};
extern const CheckTable fileChecks, activationChecks, lifecycleChecks, evaluateChecks,
    threadsChecks, stateChecks, panelChecks, localeChecks, hostChecks;
// Passes with, as its note, the members each node called in JSON:
// [{"server", "userName", "members": [{"table", "member", "slot", "calls", "trap"}]}].
// Run for --host-calls, and never as a check of its own.
extern const Check hostCallsListing;

// Every check, in the order they run.
const std::vector<const Check *> &allChecks();
const Check *findCheck(const std::string &name);

// Runs a part of the check in a fresh process, with the check's time limit.
Outcome runPart(const CheckContext &context, const std::string &part);

// Opens the module and activates every node type, or says why not. Checks
// that need a working module skip when this fails: the checks of the file
// and of activation fail for it.
hostsim::Failure prepare(Harness &harness);

// Runs body with a harness whose module is open and whose node types are
// activated and learned; skips as prepare says when that fails.
template <typename Body>
Outcome withModule(CheckContext &context, Body body) {
    Harness harness(context.options);
    if (hostsim::Failure why = prepare(harness)) {
        return skip(*why);
    }
    return body(harness);
}

// How a trial's instance starts: with the defaults in trial 0 and random
// settings after, or with random settings in every trial.
enum class Start { DefaultsFirst, Random };

// A check made of trials: on every node, trials times, a fresh instance
// that starts as start says is handed to body(harness, node, instance,
// trial), which returns what went wrong, or empty. The instance is
// destroyed after each trial, whatever body did with it; a problem fails
// the check, naming the node, the seed and the trial.
template <typename Body>
Outcome eachTrial(CheckContext &context, size_t trials, Start start, Body body) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        for (auto &node : harness.nodes()) {
            for (size_t trial = 0; trial < trials; ++trial) {
                Instance instance = node->create();
                std::string problem;
                if (instance.inst == nullptr) {
                    problem = "create gives no instance";
                } else {
                    if (start == Start::Random || trial > 0) {
                        node->randomize(instance, context.random);
                    }
                    problem = body(harness, *node, instance, trial);
                }
                node->destroy(instance);
                harness.host().xpanel().releaseDestroyed();
                harness.clearLogs();
                if (!problem.empty()) {
                    return fail(node->server().name + ": " + problem + context.trial(trial));
                }
            }
        }
        return pass();
    });
}

// The outcome, with note as the note of a pass.
inline Outcome noted(Outcome outcome, std::string note) {
    if (outcome.status == Outcome::Pass) {
        outcome.reason = std::move(note);
    }
    return outcome;
}

} // namespace validate

#endif
