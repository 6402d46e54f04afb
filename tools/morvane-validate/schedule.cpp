#include "schedule.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace validate {

unsigned defaultJobs() {
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

void runChecks(const RunOptions &options, const std::vector<const Check *> &checks, unsigned jobs,
               const std::function<void(const Check &, ChildRun &)> &done) {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::optional<ChildRun>> results(checks.size());
    std::vector<bool> started(checks.size(), false);
    size_t left = checks.size();
    bool allCoresRunning = false;
    // The first check not started that may start now: one that uses every
    // core waits while another such runs, and the checks after it go first.
    auto startable = [&]() -> std::optional<size_t> {
        for (size_t i = 0; i < checks.size(); ++i) {
            if (!started[i] && !(checks[i]->allCores && allCoresRunning)) {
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
            const Check &check = *checks[*index];
            started[*index] = true;
            --left;
            allCoresRunning = allCoresRunning || check.allCores;
            hold.unlock();
            ChildRun run = runInChild(options, check.name, "", checkTimeLimit(options));
            hold.lock();
            results[*index] = run;
            allCoresRunning = allCoresRunning && !check.allCores;
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < (jobs > 0 ? jobs : 1) && i < checks.size(); ++i) {
        workers.emplace_back(work);
    }
    for (size_t i = 0; i < checks.size(); ++i) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return results[i].has_value(); });
        ChildRun run = *results[i];
        hold.unlock();
        done(*checks[i], run);
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
}

} // namespace validate
