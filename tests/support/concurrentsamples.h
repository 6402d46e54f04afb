// Samples of one node instance evaluated on many threads at once must give
// what the same samples give one after another.
#ifndef MORVANE_TESTS_CONCURRENTSAMPLES_H
#define MORVANE_TESTS_CONCURRENTSAMPLES_H

#include "hostsim/services/nodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using NodeEvaluateFunc = void(LWInstance, LWNodalAccess *, NodeOutputID, NodeValue);

// Runs samples 0 .. samples - 1 serially, then on eight threads, each
// starting at a different sample so that they work on different samples at
// once, and counts each thread's results that differ from the serial run.
// accessOf(i) is the access record of sample i. Turn the node call log off
// first: its lock would line the threads up.
inline void expectConcurrentMatchesSerial(hostsim::NodeServices &nodes, hostsim::Node &node,
                                          NodeEvaluateFunc *evaluate, int samples,
                                          const std::function<LWNodalAccess(int)> &accessOf) {
    std::vector<hostsim::Color> serial(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        serial[size_t(i)] = nodes.evaluate(node, evaluate, accessOf(i));
    }
    const int threads = 8;
    std::vector<int> failures(threads, 0);
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < samples; ++i) {
                int k = (i + w * 251) % samples;
                LWNodalAccess access = accessOf(k);
                access.ResourceContextIndex = w;
                failures[size_t(w)] += nodes.evaluate(node, evaluate, access) != serial[size_t(k)];
            }
        });
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    for (int w = 0; w < threads; ++w) {
        EXPECT_EQ(failures[size_t(w)], 0) << "thread " << w;
    }
}

#endif
