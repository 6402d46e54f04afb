// Checks in child processes: a keeper process natively, CreateProcess on
// Windows. The
// verdict comes on a channel of the validator's own, which the module's
// output cannot reach, each message with a number only that run knows. A
// child that crashes, hangs past its time limit, ends without a result or
// leaves processes running is that check's failure; whatever it started is
// ended with it (natively its process group and what its keeper process
// adopts, on Windows a job object).
#ifndef MORVANE_VALIDATE_SPAWN_H
#define MORVANE_VALIDATE_SPAWN_H

#include "tools/morvane-validate/checks.h"

namespace validate {

struct ChildRun {
    Outcome outcome;
    double seconds;
};

// Seconds a check may take before it is stopped.
double checkTimeLimit(const RunOptions &options);

// Runs a check, or one part of it, in a child process.
ChildRun runInChild(const RunOptions &options, const std::string &check, const std::string &part,
                    double limitSeconds);

// Runs the check or part in this process.
Outcome runCheck(const RunOptions &options, const std::string &check, const std::string &part);

// What a child started by the Windows validator runs: the check or part,
// then its result on the channel its input names. Run by hand (natively
// too) it prints the result line instead.
int childMain(const RunOptions &options, const std::string &check, const std::string &part);

#if !defined(_WIN32)
// What a check's keeper, started by the native validator, runs: the check
// or part in a worker below it, then the result and how the worker ended
// on the channel it was handed, each line starting with nonce.
[[noreturn]] void keeperMain(const RunOptions &options, const std::string &check,
                             const std::string &part, const std::string &nonce);
#endif

// Once, in the validator's own process: on Windows its path, which
// children are started from; natively it adopts what a stopped check
// leaves.
void setSelfPath(const char *argv0);

} // namespace validate

#endif
