// The validator's checks: each a row of the table its checks_*.cpp exports,
// run in a child process of its own, with what it found.
#ifndef MORVANE_VALIDATE_CHECKS_H
#define MORVANE_VALIDATE_CHECKS_H

#include "tools/morvane-validate/harness.h"

#include "common/failure.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace validate {

struct Outcome {
    // Warn: a check of our own conventions failed on a module not ours.
    enum Status { Pass, Fail, Skip, Warn } status;
    std::string reason; // what failed or why it was skipped; a note on a pass
};
const size_t statusCount = 4;
inline Outcome pass(std::string note = "") {
    return {Outcome::Pass, std::move(note)};
}
inline Outcome fail(std::string reason) {
    return {Outcome::Fail, std::move(reason)};
}
inline Outcome skip(std::string reason) {
    return {Outcome::Skip, std::move(reason)};
}

// The word a status is reported by ("PASS", "FAIL", "SKIP", "WARN"): in the reports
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
    // repeats the same trials; eachTrial seeds it again for each trial.
    std::mt19937_64 random;
    uint64_t seed = 0; // what random was seeded with

    // " (seed S, trial T)": every failure of a trial names both.
    std::string trial(size_t number) const;
};

using CheckFunc = Outcome (*)(CheckContext &context);

struct Check {
    const char *name;
    // What --only takes for all the checks of a checks_*.cpp, or for our
    // own conventions (conventionGroup), wherever they are.
    const char *group;
    int minStrictness;  // the lowest --strictness that runs the check
    const char *passes; // when it passes: --list and the README's table of checks
    CheckFunc run;
    // Uses every core itself: never runs beside another such check, where
    // each would only take the other's cores.
    bool allCores = false;
    // Its trials (eachTrial's) may be split between up to this many
    // processes that run side by side. Each trial has a seed of its own, so
    // the split changes no trial. The shares of one check run together even
    // when it uses every core: each trial keeps its threads, which then
    // share the cores with the other shares' threads, while the serial part
    // of each trial (the edits, the reference run, the sibling cycles) no
    // longer waits for the others'.
    unsigned shares = 1;
    // Its note on a pass is shown in the text report too: what it found
    // that is no fault.
    bool showsNote = false;
};

// The group of our own conventions, which are not the host's rules: a
// module not ours that breaks one gets a warning, unless --conventions.
extern const char conventionGroup[];
bool isConvention(const Check &check);

// A convention check's failure as the rules of the run judge it: a warning
// unless the options hold the module to our conventions.
Outcome underRules(const Check &check, const RunOptions &options, Outcome outcome);

// The rows of one checks_*.cpp, in the order they run.
struct CheckTable {
    const Check *rows;
    size_t count;
};
extern const CheckTable fileChecks, activationChecks, lifecycleChecks, evaluateChecks,
    threadsChecks, stateChecks, panelChecks, localeChecks, hostChecks, renderChecks;
// Passes with, as its note, the members each node called in JSON:
// [{"server", "userName", "members": [{"table", "member", "slot", "calls", "trap"}]}].
// Run for --host-calls, and never as a check of its own.
extern const Check hostCallsListing;

// Passes with "ours" when every server of the module is one of our nodes
// (KvM_MORV, KvM_MOR2), else with "not ours"; never a check of its own.
extern const Check identityCheck;
bool isOurs(const std::vector<hostsim::NodeServer> &servers);

// Every check, in the order they run: the host's rules first, then our
// conventions.
const std::vector<const Check *> &allChecks();
const Check *findCheck(const std::string &name);

// Runs a part of the check in a fresh process, with the check's time limit.
Outcome runPart(const CheckContext &context, const std::string &part);

// Opens the module and activates every node type, or says why not. Checks
// that need a working module skip when this fails: the checks of the file
// and of activation fail for it.
common::Failure prepare(Harness &harness);

// Runs body with a harness whose module is open and whose node types are
// activated and learned; skips as prepare says when that fails.
template <typename Body>
Outcome withModule(CheckContext &context, Body body) {
    Harness harness(context.options);
    if (common::Failure why = prepare(harness)) {
        return skip(*why);
    }
    return body(harness);
}

// How a trial's instance starts: with the defaults in trial 0 and random
// settings after, or with random settings in every trial.
enum class Start { DefaultsFirst, Random };

// The seed of one trial of a node, from the check's seed: a trial draws
// the same numbers whichever process runs it, and whatever ran before.
uint64_t trialSeed(uint64_t checkSeed, size_t node, size_t trial);

// The trials, of count numbered node by node, that the options' share runs:
// from first up to last.
struct TrialRange {
    size_t first, last;
};
TrialRange shareOfTrials(const RunOptions &options, size_t count);

// A check made of trials: on every node, trials times, a fresh instance
// that starts as start says is handed to body(harness, node, instance,
// trial), which returns what went wrong, or empty. context.random is seeded
// for each trial by trialSeed. The instance goes after each trial, whatever
// body did with it; a problem fails the check, naming the node, the seed
// and the trial. A share of the check (RunOptions::share) runs its part of
// the trials, in the same order; with RunOptions::trial, only that trial
// of each node.
template <typename Body>
Outcome eachTrial(CheckContext &context, size_t trials, Start start, Body body) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        TrialRange range = shareOfTrials(context.options, harness.nodes().size() * trials);
        for (size_t index = range.first; index < range.last; ++index) {
            NodeType &node = *harness.nodes()[index / trials];
            size_t trial = index % trials;
            if (context.options.trial >= 0 && trial != size_t(context.options.trial)) {
                continue;
            }
            context.random.seed(trialSeed(context.seed, index / trials, trial));
            noteTrial(node.server().name, trial, context.options.seed);
            std::string problem;
            if (Instance instance = node.create()) {
                if (start == Start::Random || trial > 0) {
                    node.randomize(instance, context.random);
                }
                problem = body(harness, node, instance, trial);
            } else {
                problem = "create gives no instance";
            }
            harness.host().xpanel().releaseDestroyed();
            harness.clearLogs();
            noteNoTrial();
            if (!problem.empty()) {
                return fail(node.server().name + ": " + problem + context.trial(trial));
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
