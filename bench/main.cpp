// Runs every registered benchmark, then compares results within this run:
// absolute times differ from machine to machine, ratios much less.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace {

// Keeps ns per sample of every finished run, keyed by name and thread count.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Turns each run's items_per_second into ns per sample, 250 million a second becoming 4 ns,
    // then lets the console reporter print as usual. Aggregate and failed runs are not stored, nor
    // are rows without a positive rate. A repeated run with the same name and thread count
    // replaces the earlier one. The key uses function_name, which has no thread suffix, so the
    // names in targets match at every thread count.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            auto rate = run.counters.find("items_per_second");
            if (rate == run.counters.end() || rate->second.value <= 0.0) {
                continue;
            }
            nsPerSample[{run.run_name.function_name, int(run.threads)}] = 1e9 / rate->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Ordered by name, then thread count, so the scaling rows print with threads rising.
    std::map<std::pair<std::string, int>, double> nsPerSample;
};

enum class Check {
    RatioAtMost,    // measured / baseline
    ScalingAtLeast, // speed-up over one thread, divided by the thread count
};

// The names must equal the registered ones exactly: a row whose names find can't match is passed
// over without a message.
struct Target {
    const char *label;
    Check check;
    const char *measured;
    const char *baseline; // unused for scaling
    double limit;
};

// A limit of 0.25 asks the node to take at most a quarter of the plain rule's time: 2 ns against
// 10 ns is 0.2 and is met.
const Target targets[] = {
    {"rampColor stored, step / floor", Check::RatioAtMost, "rampColor/stored/step", "floor", 6.0},
    {"rampColor stored, linear / floor", Check::RatioAtMost, "rampColor/stored/linear", "floor",
     6.0},
    {"rampColor stored, mixed / floor", Check::RatioAtMost, "rampColor/stored/mixed", "floor", 6.0},
    {"node, step / plain rule", Check::RatioAtMost, "node/step", "reference/step", 0.25},
    {"node, linear / plain rule", Check::RatioAtMost, "node/linear", "reference/linear", 0.2},
    {"node, mixed / plain rule", Check::RatioAtMost, "node/mixed", "reference/mixed", 0.2},
    // Zero-width transitions cost what ordinary ones do.
    {"node, Ext 0 / linear", Check::RatioAtMost, "node/ext0", "node/linear", 1.1},
    {"node, default keys / linear", Check::RatioAtMost, "node/defaults", "node/linear", 1.1},
    {"rule prepared, Ext 0 / linear", Check::RatioAtMost, "rule/prepared/ext0",
     "rule/prepared/linear", 1.1},
    {"rule prepared, default keys / linear", Check::RatioAtMost, "rule/prepared/defaults",
     "rule/prepared/linear", 1.1},
    {"rule per sample, Ext 0 / linear", Check::RatioAtMost, "rule/perSample/ext0",
     "rule/perSample/linear", 1.1},
    {"rule per sample, default keys / linear", Check::RatioAtMost, "rule/perSample/defaults",
     "rule/perSample/linear", 1.1},
    {"evaluate threads, mixed: speed-up / threads", Check::ScalingAtLeast, "evaluateThreads/mixed",
     nullptr, 0.8},
};

// Null means the row didn't run or wasn't recorded. Otherwise the pointer leads into the
// reporter's map and lasts as long as that entry.
const double *find(const RecordingReporter &r, const std::string &name, int threads) {
    auto it = r.nsPerSample.find({name, threads});
    return it != r.nsPerSample.end() ? &it->second : nullptr;
}

void printTargets(const RecordingReporter &r) {
    std::printf("\nRatios within this run:\n");
    for (const Target &target : targets) {
        const double *measured = find(r, target.measured, 1);
        if (target.check == Check::ScalingAtLeast) {
            if (measured == nullptr) {
                continue;
            }
            int most = 0;
            for (const auto &entry : r.nsPerSample) {
                if (entry.first.first == target.measured && entry.first.second > 1) {
                    int threads = entry.first.second;
                    // The recorded time is per sample over all threads together, so dividing gives
                    // the speed-up. With 40 ns on one thread and 12 ns on four, it is 3.33, or
                    // 0.83 of linear.
                    double speedUp = *measured / entry.second;
                    double share = speedUp / threads;
                    std::printf("  %-46s %2d threads: speed-up %5.2f, %.2f of linear\n",
                                most == 0 ? target.label : "", threads, speedUp, share);
                    // Updated after the print, because most == 0 marks the first row, the one that
                    // carries the label.
                    most = threads > most ? threads : most;
                }
            }
            // Only the largest thread count is judged against the limit. find can't return null
            // here, as most was taken from an entry of the same map. With no multi-threaded row
            // there is no verdict.
            if (most > 0) {
                double share = *measured / *find(r, target.measured, most) / most;
                std::printf("  %-46s %2d threads: %.2f of linear  %s (target >= %.2f)\n", "", most,
                            share, share >= target.limit ? "met" : "MISSED", target.limit);
            }
            continue;
        }
        const double *baseline = find(r, target.baseline, 1);
        if (measured == nullptr || baseline == nullptr) {
            continue; // filtered out of this run
        }
        double value = *measured / *baseline;
        std::printf("  %-46s %7.2fx  %s (target <= %g)\n", target.label, value,
                    value <= target.limit ? "met" : "MISSED", target.limit);
    }
}

// Every one-thread row in ns and in cycles, a cycle being the calibration
// row's time per step.
void printCycles(const RecordingReporter &r) {
    // The calibration row counts each add as an item, so its ns per item is the length of a cycle.
    // Without that row no cycle table is printed.
    const double *cycle = find(r, "calibration", 1);
    if (cycle == nullptr) {
        return;
    }
    // Cycles per nanosecond are GHz: 0.25 ns gives 4 GHz, and a 3 ns sample is then 12 cycles.
    std::printf("\nPer sample (a cycle is %.4f ns, %.2f GHz):\n", *cycle, 1.0 / *cycle);
    for (const auto &entry : r.nsPerSample) {
        if (entry.first.second == 1 && entry.first.first != "calibration") {
            std::printf("  %-36s %8.3f ns %8.2f cycles\n", entry.first.first.c_str(), entry.second,
                        entry.second / *cycle);
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv, so anything left over stops the run
    // with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTargets(reporter);
    printCycles(reporter);
    benchmark::Shutdown();
    // A missed target shows only in the printed text; the exit status stays 0.
    return 0;
}
