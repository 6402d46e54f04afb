#include "tools/morvane-validate/schedule.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace validate {

namespace {

using Clock = std::chrono::steady_clock;

// One child process: a check, or a share of its trials.
struct Unit {
    size_t check;
    unsigned share, shares;
};

struct UnitRun {
    ChildRun run;
    Clock::time_point start, end;
};

// A check's shares as one run: the first that did not pass, in share
// order, else the first; timed from the first start to the last end. The
// shares run the trials in order, so the first failure is the one the
// whole check would have met first.
ChildRun merged(const std::vector<std::optional<UnitRun>> &runs, size_t first, size_t count) {
    if (count == 1) {
        return runs[first]->run;
    }
    ChildRun run = runs[first]->run;
    Clock::time_point start = runs[first]->start, end = runs[first]->end;
    bool found = run.outcome.status != Outcome::Pass;
    for (size_t i = first + 1; i < first + count; ++i) {
        if (!found && runs[i]->run.outcome.status != Outcome::Pass) {
            run.outcome = runs[i]->run.outcome;
            found = true;
        }
        start = std::min(start, runs[i]->start);
        end = std::max(end, runs[i]->end);
    }
    run.seconds = std::chrono::duration<double>(end - start).count();
    return run;
}

} // namespace

unsigned defaultJobs() {
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

void runChecks(const RunOptions &options, const std::vector<const Check *> &checks, unsigned jobs,
               const std::function<void(const Check &, ChildRun &)> &done) {
    jobs = jobs > 0 ? jobs : 1;
    // A check that may be split runs in up to one share per job, and only
    // when the strictness gives it more trials than the base level does:
    // there, and with one job, it runs whole in one process, as before.
    unsigned moreTrials = unsigned(std::min<size_t>(scaled(options, 1), jobs));
    std::vector<Unit> units;
    std::vector<size_t> firstUnit;
    for (size_t i = 0; i < checks.size(); ++i) {
        firstUnit.push_back(units.size());
        unsigned shares = jobs > 1 ? std::clamp(checks[i]->shares, 1u, moreTrials) : 1;
        for (unsigned share = 0; share < shares; ++share) {
            units.push_back({i, share, shares});
        }
    }
    firstUnit.push_back(units.size());
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::optional<UnitRun>> results(units.size());
    std::vector<bool> started(units.size(), false);
    size_t left = units.size();
    // The check that uses every core and is running, in as many units.
    const Check *allCoresCheck = nullptr;
    size_t allCoresUnits = 0;
    // The first unit not started that may start now: one of a check that
    // uses every core waits while another such check runs, and the units
    // after it go first.
    auto startable = [&]() -> std::optional<size_t> {
        for (size_t i = 0; i < units.size(); ++i) {
            const Check *check = checks[units[i].check];
            if (!started[i] &&
                !(check->allCores && allCoresCheck != nullptr && allCoresCheck != check)) {
                return i;
            }
        }
        return std::nullopt;
    };
    auto work = [&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            std::optional<size_t> index;
            changed.wait(hold, [&] { return left == 0 || (index = startable()).has_value(); });
            if (left == 0) {
                return;
            }
            const Unit &unit = units[*index];
            const Check &check = *checks[unit.check];
            started[*index] = true;
            --left;
            if (check.allCores) {
                allCoresCheck = &check;
                ++allCoresUnits;
            }
            hold.unlock();
            RunOptions shared = options;
            shared.share = unit.share;
            shared.shares = unit.shares;
            Clock::time_point start = Clock::now();
            ChildRun run = runInChild(shared, check.name, "", checkTimeLimit(options));
            UnitRun ran{run, start, Clock::now()};
            hold.lock();
            results[*index] = ran;
            if (check.allCores && --allCoresUnits == 0) {
                allCoresCheck = nullptr;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < jobs && i < units.size(); ++i) {
        workers.emplace_back(work);
    }
    for (size_t i = 0; i < checks.size(); ++i) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] {
            for (size_t u = firstUnit[i]; u < firstUnit[i + 1]; ++u) {
                if (!results[u].has_value()) {
                    return false;
                }
            }
            return true;
        });
        ChildRun run = merged(results, firstUnit[i], firstUnit[i + 1] - firstUnit[i]);
        hold.unlock();
        done(*checks[i], run);
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
}

} // namespace validate
