// Evaluation from many threads: of one instance, beside siblings being made
// and destroyed, and while the panel edits the instance.
#include "checks.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace validate {

namespace {

struct Reference {
    std::vector<LWNodalAccess> samples;
    std::vector<Color> colors;
};

Reference serialRun(NodeType &node, Instance &instance, std::mt19937_64 &random, size_t count) {
    Reference ref;
    for (size_t i = 0; i < count; ++i) {
        ref.samples.push_back(randomSample(random));
        ref.colors.push_back(node.evaluate(instance, ref.samples.back()));
    }
    return ref;
}

// The first sample that differs from the reference, evaluated from the
// thread numbered thread, starting at offset; or -1.
long firstDifference(NodeType &node, Instance &instance, const Reference &ref, int thread,
                     size_t offset) {
    size_t count = ref.samples.size();
    for (size_t k = 0; k < count; ++k) {
        size_t i = (k + offset) % count;
        LWNodalAccess access = ref.samples[i];
        access.ResourceContextIndex = thread;
        if (!sameBits(node.evaluate(instance, access), ref.colors[i])) {
            return long(i);
        }
    }
    return -1;
}

// An instance with random settings and inputs, ready to evaluate.
Instance prepared(Harness &harness, NodeType &node, std::mt19937_64 &random,
                  InputValues inputs = InputValues::Wild) {
    Instance instance = node.create();
    if (instance.inst != nullptr) {
        node.randomize(instance, random);
        connectRandomInputs(harness, instance, node, random, inputs);
    }
    return instance;
}

} // namespace

Outcome checkThreadsShared(CheckContext &context) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        unsigned threads = threadCount(context.options);
        size_t trials = scaled(context.options, 8);
        for (auto &node : harness.nodes()) {
            for (size_t trial = 0; trial < trials; ++trial) {
                Instance instance = prepared(harness, *node, context.random);
                if (instance.inst == nullptr) {
                    return fail(node->server().name + ": create gives no instance");
                }
                Reference ref = serialRun(*node, instance, context.random, 2000);
                std::vector<long> differences(threads, -1);
                std::vector<std::thread> pool;
                for (unsigned t = 0; t < threads; ++t) {
                    pool.emplace_back([&, t] {
                        differences[t] = firstDifference(*node, instance, ref, int(t) + 1,
                                                         t * ref.samples.size() / threads);
                    });
                }
                for (std::thread &thread : pool) {
                    thread.join();
                }
                node->destroy(instance);
                for (unsigned t = 0; t < threads; ++t) {
                    if (differences[t] >= 0) {
                        return fail(node->server().name + ": on thread " + std::to_string(t + 1) +
                                    " of " + std::to_string(threads) + ", sample " +
                                    std::to_string(differences[t]) +
                                    " differs from the serial run" + context.trial(trial));
                    }
                }
            }
        }
        return pass(std::to_string(threads) + " threads");
    });
}

Outcome checkThreadsSiblings(CheckContext &context) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        size_t trials = scaled(context.options, 8);
        for (auto &node : harness.nodes()) {
            for (size_t trial = 0; trial < trials; ++trial) {
                Instance instance = prepared(harness, *node, context.random);
                Instance model = prepared(harness, *node, context.random);
                if (instance.inst == nullptr || model.inst == nullptr) {
                    return fail(node->server().name + ": create gives no instance");
                }
                Reference ref = serialRun(*node, instance, context.random, 500);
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
                        Instance a = node->create(nullptr, spare[0]);
                        Instance b = node->create(nullptr, spare[1]);
                        if (a.inst != nullptr && b.inst != nullptr &&
                            node->funcs().copy != nullptr) {
                            node->funcs().copy(b.inst, model.inst);
                            node->funcs().copy(a.inst, b.inst);
                        }
                        node->destroy(b);
                        node->destroy(a);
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
                    difference = firstDifference(*node, instance, ref, 0, 0);
                }
                stop = true;
                siblings.join();
                node->destroy(instance);
                node->destroy(model);
                if (difference >= 0) {
                    return fail(node->server().name + ": sample " + std::to_string(difference) +
                                " differs while siblings are created, copied and destroyed" +
                                context.trial(trial));
                }
            }
        }
        return pass();
    });
}

Outcome checkThreadsPanelEdits(CheckContext &context) {
    return withModule(context, [&](Harness &harness) -> Outcome {
        // The edits take this thread; at least two others evaluate.
        unsigned threads = threadCount(context.options) > 3 ? threadCount(context.options) - 1 : 2;
        size_t trials = scaled(context.options, 8);
        for (auto &node : harness.nodes()) {
            if (node->settings().empty()) {
                continue;
            }
            for (size_t trial = 0; trial < trials; ++trial) {
                // Ordinary inputs: what wild ones do is evaluate-valid's to judge.
                Instance instance = prepared(harness, *node, context.random, InputValues::Ordinary);
                if (instance.inst == nullptr || instance.panel == nullptr) {
                    return fail(node->server().name + ": no instance with a panel");
                }
                std::atomic<bool> stop{false};
                std::mutex found;
                std::string problem;
                std::vector<std::thread> pool;
                for (unsigned t = 0; t < threads; ++t) {
                    pool.emplace_back([&, t] {
                        std::mt19937_64 random(context.options.seed + t);
                        while (!stop) {
                            LWNodalAccess access = randomSample(random, int(t) + 1);
                            Color color = node->evaluate(instance, access);
                            if (!validOutput(color, node->outputType())) {
                                std::lock_guard<std::mutex> hold(found);
                                problem = "the output " + formatColor(color) +
                                          " is not valid while the panel edits the instance";
                                stop = true;
                            }
                        }
                    });
                }
                // The host's preview: edits on this thread, as a user drags.
                for (size_t edit = 0; edit < scaled(context.options, 3000) && !stop; ++edit) {
                    const Setting &setting =
                        node->settings()[context.random() % node->settings().size()];
                    node->set(instance, setting,
                              node->randomValue(setting, instance, context.random));
                    if (edit % 64 == 0) {
                        harness.host().instUpdate().clearCalls();
                        harness.host().xpanel().clearCalls();
                    }
                }
                stop = true;
                for (std::thread &thread : pool) {
                    thread.join();
                }
                node->destroy(instance);
                if (!problem.empty()) {
                    return fail(node->server().name + ": " + problem + context.trial(trial));
                }
            }
        }
        return pass(std::to_string(threads) + " evaluating threads");
    });
}

} // namespace validate
