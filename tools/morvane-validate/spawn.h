// Checks in child processes: fork natively, CreateProcess on Windows. A
// child that crashes, hangs past its time limit or ends without a result is
// that check's failure.
#ifndef MORVANE_VALIDATE_SPAWN_H
#define MORVANE_VALIDATE_SPAWN_H

#include "checks.h"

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

// What a child runs: the check or part, then its result line. The exit code
// is 0 when the result line was written.
int childMain(const RunOptions &options, const std::string &check, const std::string &part);

// Windows: the validator's own path, which children are started from.
void setSelfPath(const char *argv0);

} // namespace validate

#endif
