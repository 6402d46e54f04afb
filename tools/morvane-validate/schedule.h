// Checks run side by side: each in a child process of its own, up to a
// number at a time, their results handed on in check order.
#ifndef MORVANE_VALIDATE_SCHEDULE_H
#define MORVANE_VALIDATE_SCHEDULE_H

#include "tools/morvane-validate/spawn.h"

#include <functional>
#include <vector>

namespace validate {

// The checks run at once when --jobs does not say: one per core.
unsigned defaultJobs();

// Runs the checks, up to jobs processes at a time (a check whose trials
// may be split, in up to one share per job) and never two checks that use
// every core together, and calls done for each in the order of checks as
// soon as it and every check before it have finished: a split check as one
// run, timed from its first share's start to its last one's end. With jobs
// 1 they run whole, one after another, in order.
void runChecks(const RunOptions &options, const std::vector<const Check *> &checks, unsigned jobs,
               const std::function<void(const Check &, ChildRun &)> &done);

} // namespace validate

#endif
