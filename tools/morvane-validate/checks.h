// The validator's checks: each a function run in a child process of its
// own, with what it found.
#ifndef MORVANE_VALIDATE_CHECKS_H
#define MORVANE_VALIDATE_CHECKS_H

#include "harness.h"

#include <random>
#include <string>

namespace validate {

struct Outcome {
    enum Status { Pass, Fail, Skip } status;
    std::string reason; // what failed or why it was skipped; a note on a pass
};
inline Outcome pass(std::string note = "") {
    return {Outcome::Pass, std::move(note)};
}
inline Outcome fail(std::string reason) {
    return {Outcome::Fail, std::move(reason)};
}
inline Outcome skip(std::string reason) {
    return {Outcome::Skip, std::move(reason)};
}

struct CheckContext {
    const RunOptions &options;
    std::string check;
    // A part of a check that runs in a process of its own; empty for the
    // check as a whole.
    std::string part;
    // Seeded from the run's seed and the check's name, so that --only
    // repeats the same trials.
    std::mt19937_64 random;

    // ", seed S, trial T": every failure of a trial names both.
    std::string trial(size_t number) const;
};

using CheckFunc = Outcome (*)(CheckContext &context);

struct Check {
    const char *name;
    const char *what; // one line, for --list
    CheckFunc run;
};

extern const Check checks[];
extern const size_t checkCount;
const Check *findCheck(const std::string &name);

// Runs a part of the check in a fresh process, with the check's time limit.
Outcome runPart(const CheckContext &context, const std::string &part);

// Opens the module and activates every node type, or says why not. Checks
// that need a working module skip when this fails: the checks of the file
// and of activation fail for it.
bool prepare(Harness &harness, Outcome &outcome);

// Runs body with a harness whose module is open and whose node types are
// activated and learned; skips as prepare says when that fails.
template <typename Body>
Outcome withModule(CheckContext &context, Body body) {
    Harness harness(context.options);
    Outcome ready;
    if (!prepare(harness, ready)) {
        return ready;
    }
    return body(harness);
}

// One function per check, in checks_*.cpp.
Outcome checkFileExports(CheckContext &context);
Outcome checkFileDescriptor(CheckContext &context);
Outcome checkFileServers(CheckContext &context);
Outcome checkActivationOffered(CheckContext &context);
Outcome checkActivationWithheld(CheckContext &context);
Outcome checkActivationRepeat(CheckContext &context);
Outcome checkActivationVersion(CheckContext &context);
Outcome checkActivationNoItems(CheckContext &context);
Outcome checkLifecycleCycles(CheckContext &context);
Outcome checkLifecycleLeaks(CheckContext &context);
Outcome checkLifecycleCreateResult(CheckContext &context);
Outcome checkEvaluateValid(CheckContext &context);
Outcome checkEvaluateRepeatable(CheckContext &context);
Outcome checkEvaluateUnconnected(CheckContext &context);
Outcome checkEvaluateNoAlloc(CheckContext &context);
Outcome checkEvaluateFpFlags(CheckContext &context);
Outcome checkThreadsShared(CheckContext &context);
Outcome checkThreadsSiblings(CheckContext &context);
Outcome checkThreadsPanelEdits(CheckContext &context);
Outcome checkStateRoundTrip(CheckContext &context);
Outcome checkStateEvaluates(CheckContext &context);
Outcome checkStateInvalid(CheckContext &context);
Outcome checkPanelValues(CheckContext &context);
Outcome checkPanelChangeNotify(CheckContext &context);
Outcome checkPanelConnectedInput(CheckContext &context);
Outcome checkPanelHints(CheckContext &context);
Outcome checkPanelOnce(CheckContext &context);
Outcome checkLocaleTextState(CheckContext &context);
Outcome checkHostSlots(CheckContext &context);
Outcome checkHostSample(CheckContext &context);
// Passes with, as its note, the members each node called in JSON:
// [{"server", "userName", "members": [{"table", "member", "slot", "calls", "trap"}]}].
Outcome listHostCalls(CheckContext &context);

// What a host puts a node through, trials times: create, panel values set
// and read, focus and buttons, inputs connected, samples, both framings
// saved and loaded, a copy, destroy.
void exerciseNode(Harness &harness, NodeType &node, std::mt19937_64 &random, size_t trials);

} // namespace validate

#endif
