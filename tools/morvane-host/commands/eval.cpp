// morvane-host eval: the colour the node gives for input values.
#include "tools/morvane-host/commands/command.h"

#include "tools/morvane-host/values.h"

namespace tool::cli {

namespace {

void addEvalOptions(CLI::App &cmd, Options &o) {
    addNodeOptions(cmd, o);
    addJsonFlag(cmd, o);
    cmd.add_flag("--no-input", o.noInput, "evaluate once with nothing connected to Input");
    cmd.add_option("T", o.ts, "values of Input (put -- before a value such as -inf)");
}

int runEval(const Run &r) {
    // Checked before anything runs, so that a wrong value writes nothing.
    std::vector<EvalResult> results;
    bool inputConnected = connectsInput(r.o);
    if (inputConnected && (!r.o.ts.empty() || r.o.noInput)) {
        printError("eval drives Input with the values T: give T, --no-input or --connect "
                   "Input=V");
        return misused;
    }
    if (r.o.ts.empty() && !r.o.noInput && !inputConnected) {
        printError("eval needs input values T, --no-input, or --connect Input=V");
        return misused;
    }
    for (const std::string &t : r.o.ts) {
        std::optional<double> v = parseNumber(t);
        if (!v) {
            printError("malformed input value " + quote(t));
            return misused;
        }
        results.push_back({*v, {}});
    }
    Session session(r.o.build, r.o.host);
    int status = 0;
    if (!setUp(session, r, status)) {
        return status;
    }
    hintNoImage(session);
    if (r.o.noInput) {
        session.disconnectInput();
    }
    if (r.o.noInput || inputConnected) {
        results.push_back({std::nullopt, session.evaluate(hostsim::sampleAt(0.0, 0.0))});
    }
    for (EvalResult &result : results) {
        if (result.input) {
            double t = *result.input;
            session.connectInput([t](const LWNodalAccess &) { return hostsim::Color{t, t, t}; });
            result.color = session.evaluate(hostsim::sampleAt(0.0, 0.0));
        }
    }
    emit(evalText(session, results, r.o.json));
    return 0;
}

} // namespace

const Command evalCommand{"eval", "the colour the node gives for input values", addEvalOptions,
                          runEval};

} // namespace tool::cli
