// morvane-host eval: the value the node's output gives for input values.
#include "tools/morvane-host/commands/command.h"

#include "tools/morvane-host/values.h"

namespace tool::cli {

namespace {

// No check is put on T here: the values stay as text in o.ts until runEval parses them, so a
// malformed one is reported there.
void addEvalOptions(CLI::App &cmd, Options &o) {
    addNodeOptions(cmd, o);
    addJsonFlag(cmd, o);
    addInputOutputOptions(cmd, o);
    cmd.add_flag("--no-input", o.noInput,
                 "evaluate once with nothing connected to Input (or the --input)");
    cmd.add_option("T", o.ts,
                   "values of Input, or the --input (put -- before a value such as -inf)");
}

// The no-input result is evaluated on the spot, while each T only gets an entry first and its
// value in the loop at the end. T together with --no-input is allowed: "0.5 --no-input" lists the
// 0.5 entry first, then the one without an input.
int runEval(const Run &r) {
    // Checked before anything runs, so that a wrong value writes nothing.
    std::vector<EvalResult> results;
    bool inputConnected = connectsInput(r.o);
    const std::string input = r.o.input.empty() ? "Input" : r.o.input;
    if (inputConnected && (!r.o.ts.empty() || r.o.noInput)) {
        printError("eval drives " + input + " with the values T: give T, --no-input or " +
                   "--connect " + input + "=V");
        return misused;
    }
    if (r.o.ts.empty() && !r.o.noInput && !inputConnected) {
        printError("eval needs input values T, --no-input, or --connect " + input + "=V");
        return misused;
    }
    for (const std::string &t : r.o.ts) {
        std::optional<double> v = parseNumber(t);
        if (!v) {
            printError("malformed input value " + quote(t));
            return misused;
        }
        // Only the input is stored, since no node exists yet; the order typed and any duplicates
        // are kept.
        results.push_back({*v, {}});
    }
    Session session(r.o.build, r.o.host);
    int status = 0;
    if (!setUp(session, r, status)) {
        return status;
    }
    if (common::Failure failure = chooseLoneImage(session, r.o)) {
        return failWith(*failure);
    }
    hintNoImage(session);
    // Whether the node has an input to drive is known only after setUp, so this check can't join
    // those above.
    if (session.drivenInput() == nullptr && !r.o.ts.empty()) {
        printError(session.userName() + " has no input for the values T to drive: give --no-input");
        return misused;
    }
    if (r.o.noInput) {
        session.disconnectInput();
    }
    // Has to come before the loop, which connects a constant to the input and leaves it connected.
    if (r.o.noInput || inputConnected) {
        results.push_back({std::nullopt, session.evaluateOutput(hostsim::sampleAt(0.0, 0.0))});
    }
    for (EvalResult &result : results) {
        if (result.input) {
            double t = *result.input;
            // The constant fills all three channels, so T 0.5 drives the input with (0.5, 0.5,
            // 0.5). The lambda takes t by value because it outlives this pass's variable.
            session.connectInput([t](const LWNodalAccess &) { return hostsim::Color{t, t, t}; });
            result.value = session.evaluateOutput(hostsim::sampleAt(0.0, 0.0));
        }
    }
    emit(evalText(session, results, r.o.json));
    return 0;
}

} // namespace

const Command evalCommand{"eval", "the colour (or output value) the node gives for input values",
                          addEvalOptions, runEval};

} // namespace tool::cli
