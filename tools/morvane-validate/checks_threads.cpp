// Evaluation from many threads: of one instance, beside siblings being made
// and destroyed, and while the panel edits the instance.
#include "tools/morvane-validate/checks.h"

#include <atomic>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

namespace validate {

namespace {

struct Reference {
    std::vector<LWNodalAccess> samples;
    std::vector<Outputs> outputs;
};

Reference serialRun(Instance &instance, std::mt19937_64 &random, size_t count) {
    Reference ref;
    for (size_t i = 0; i < count; ++i) {
        ref.samples.push_back(randomSample(random));
        ref.outputs.push_back(evaluateAll(instance, ref.samples.back()));
    }
    return ref;
}

// The first sample that differs from the reference, evaluated from the
// thread numbered thread, starting at offset; or -1.
long firstDifference(Instance &instance, const Reference &ref, int thread, size_t offset) {
    size_t count = ref.samples.size();
    for (size_t k = 0; k < count; ++k) {
        size_t i = (k + offset) % count;
        LWNodalAccess access = ref.samples[i];
        access.ResourceContextIndex = thread;
        if (!sameBits(evaluateAll(instance, access), ref.outputs[i])) {
            return long(i);
        }
    }
    return -1;
}

// An instance with random settings and inputs, ready to evaluate.
Instance prepared(Harness &harness, NodeType &node, std::mt19937_64 &random,
                  InputValues inputs = InputValues::Wild) {
    Instance instance = node.create();
    if (instance) {
        node.randomize(instance, random);
        connectRandomInputs(harness, instance, node, random, inputs);
    }
    return instance;
}

Outcome checkShared(CheckContext &context) {
    unsigned threads = threadCount(context.options);
    Outcome outcome = eachTrial(
        context, scaled(context.options, 8), Start::Random,
        [&](Harness &harness, NodeType &node, Instance &instance, size_t) -> std::string {
            connectRandomInputs(harness, instance, node, context.random, InputValues::Wild);
            Reference ref = serialRun(instance, context.random, 2000);
            std::vector<long> differences(threads, -1);
            std::vector<std::thread> pool;
            for (unsigned t = 0; t < threads; ++t) {
                pool.emplace_back([&, t] {
                    differences[t] = firstDifference(instance, ref, int(t) + 1,
                                                     t * ref.samples.size() / threads);
                });
            }
            for (std::thread &thread : pool) {
                thread.join();
            }
            for (unsigned t = 0; t < threads; ++t) {
                if (differences[t] >= 0) {
                    return "on thread " + std::to_string(t + 1) + " of " + std::to_string(threads) +
                           ", sample " + std::to_string(differences[t]) +
                           " differs from the serial run";
                }
            }
            return "";
        });
    return noted(outcome, std::to_string(threads) + " threads");
}

Outcome checkSiblings(CheckContext &context) {
    return eachTrial(
        context, scaled(context.options, 8), Start::Random,
        [&](Harness &harness, NodeType &node, Instance &instance, size_t) -> std::string {
            connectRandomInputs(harness, instance, node, context.random, InputValues::Wild);
            Instance model = prepared(harness, node, context.random);
            if (!model) {
                return "create gives no instance";
            }
            Reference ref = serialRun(instance, context.random, 500);
            // Siblings live on nodes made before the thread starts: the
            // stand-in host's node list is not for several threads.
            std::vector<hostsim::Node *> spare;
            for (int i = 0; i < 2; ++i) {
                spare.push_back(&harness.host().nodes().addNode());
            }
            std::atomic<bool> stop{false};
            std::atomic<size_t> cycles{0};
            std::thread siblings([&] {
                for (; !stop; ++cycles) {
                    Instance a = node.create(nullptr, spare[0]);
                    Instance b = node.create(nullptr, spare[1]);
                    if (a && b && node.funcs().copy != nullptr) {
                        node.funcs().copy(b.inst(), model.inst());
                        node.funcs().copy(a.inst(), b.inst());
                    }
                }
            });
            // Evaluation runs while the siblings come and go, for as many
            // cycles as the strictness asks.
            while (cycles == 0) {
                std::this_thread::yield();
            }
            long difference = -1;
            size_t wanted = scaled(context.options, 200);
            for (int pass = 0; difference < 0 && (pass < 2 || cycles < wanted); ++pass) {
                difference = firstDifference(instance, ref, 0, 0);
            }
            stop = true;
            siblings.join();
            if (difference >= 0) {
                return "sample " + std::to_string(difference) +
                       " differs while siblings are created, copied and destroyed";
            }
            return "";
        });
}

// Threads that evaluate the instance of each trial in turn, made once for
// all the trials: under Wine each thread's start and end is a round trip
// to its server, which the busy threads of the trial before starve, and
// starting them per trial took longer than the edits. Between trials they
// wait by yielding, which asks nothing of that server either.
class Evaluators {
public:
    Evaluators(unsigned count, uint64_t seed) {
        for (unsigned t = 0; t < count; ++t) {
            threads_.emplace_back([this, t, seed] { run(t, seed); });
        }
    }
    ~Evaluators() {
        quit_ = true;
        for (std::thread &thread : threads_) {
            thread.join();
        }
    }
    Evaluators(const Evaluators &) = delete;
    Evaluators &operator=(const Evaluators &) = delete;

    // Every thread evaluates instance until stop.
    void start(Instance &instance) {
        instance_ = &instance;
        problem_.clear();
        failed_ = false;
        finished_ = 0;
        running_ = true;
        round_.fetch_add(1, std::memory_order_release);
    }
    // Whether a thread saw an output that is not valid.
    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    // Returns once no thread evaluates the instance any more: what went
    // wrong, or empty.
    std::string stop() {
        running_ = false;
        while (finished_.load(std::memory_order_acquire) < threads_.size()) {
            std::this_thread::yield();
        }
        return problem_;
    }

private:
    void run(unsigned t, uint64_t seed) {
        uint64_t seen = 0;
        for (;;) {
            uint64_t round = 0;
            while ((round = round_.load(std::memory_order_acquire)) == seen && !quit_) {
                std::this_thread::yield();
            }
            if (round == seen) {
                return;
            }
            seen = round;
            // The same samples in every trial, as threads started for it drew.
            std::mt19937_64 random(seed + t);
            while (running_ && !failed_) {
                LWNodalAccess access = randomSample(random, int(t) + 1);
                std::string invalid = invalidOutput(*instance_, evaluateAll(*instance_, access));
                if (!invalid.empty()) {
                    std::lock_guard<std::mutex> hold(found_);
                    if (!failed_) {
                        problem_ = invalid + " is not valid while the panel edits the instance";
                        failed_ = true;
                    }
                }
            }
            finished_.fetch_add(1, std::memory_order_release);
        }
    }

    std::vector<std::thread> threads_;
    std::atomic<uint64_t> round_{0};
    std::atomic<bool> running_{false}, failed_{false}, quit_{false};
    std::atomic<size_t> finished_{0};
    Instance *instance_ = nullptr;
    std::mutex found_;
    std::string problem_;
};

Outcome checkPanelEdits(CheckContext &context) {
    // The edits take this thread; at least two others evaluate.
    unsigned threads = threadCount(context.options) > 3 ? threadCount(context.options) - 1 : 2;
    std::optional<Evaluators> evaluators;
    // Whether any node has a setting to edit, in this share or another.
    bool editable = false;
    Outcome outcome = eachTrial(
        context, scaled(context.options, 8), Start::Random,
        [&](Harness &harness, NodeType &node, Instance &instance, size_t) -> std::string {
            for (auto &each : harness.nodes()) {
                editable = editable || !each->settings().empty();
            }
            if (node.settings().empty()) {
                return "";
            }
            // Ordinary inputs: what wild ones do is evaluate-valid's to judge.
            connectRandomInputs(harness, instance, node, context.random, InputValues::Ordinary);
            if (instance.panel() == nullptr) {
                return "no instance with a panel";
            }
            if (!evaluators) {
                evaluators.emplace(threads, context.options.seed);
            }
            evaluators->start(instance);
            // The host's preview: edits on this thread, as a user drags. No
            // one reads the panel's logs here, and spelling each call would
            // take most of the edit's time.
            harness.host().instUpdate().setRecording(false);
            harness.host().xpanel().setRecording(false);
            size_t edits = scaled(context.options, 3000);
            for (size_t edit = 0; edit < edits && !evaluators->failed(); ++edit) {
                const Setting &setting = node.settings()[context.random() % node.settings().size()];
                node.set(instance, setting, node.randomValue(setting, instance, context.random));
            }
            return evaluators->stop();
        });
    if (outcome.status == Outcome::Pass && !editable) {
        return skip("no node has a panel setting to edit");
    }
    return noted(outcome, std::to_string(threads) + " evaluating threads");
}

const Check rows[] = {
    {.name = "threads-shared",
     .group = "threads",
     .minStrictness = 5,
     .passes = "one instance evaluated from many threads gives the serial run's bits",
     .run = checkShared,
     .allCores = true,
     .shares = 4},
    {.name = "threads-siblings",
     .group = "threads",
     .minStrictness = 6,
     .passes = "evaluating while another thread creates, copies and destroys instances of the "
               "same node gives the same bits",
     .run = checkSiblings,
     .shares = 8},
    {.name = "threads-panel-edits",
     .group = "threads",
     .minStrictness = 7,
     .passes = "panel edits on one thread while the others evaluate the same instance, as a "
               "host's preview does, keep every output valid",
     .run = checkPanelEdits,
     .allCores = true,
     .shares = 16},
};

} // namespace

const CheckTable threadsChecks = {rows, std::size(rows)};

} // namespace validate
