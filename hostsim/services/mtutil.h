// The host's "MultiThreading Utilities 2" (and the original, its first four
// members): real mutexes, thread groups on threads of their own, per-thread
// data and read-write locks.
//
// threadGetIndex answers, on a thread of a group, its index in the group;
// on any other thread, the index the thread was last told: an evaluating
// thread's is its sample's ResourceContextIndex, which the node run tells
// through an EvaluatingThread for the time of each evaluate.
#ifndef MORVANE_HOSTSIM_MTUTIL_H
#define MORVANE_HOSTSIM_MTUTIL_H

#include "module/host/lwhost.h"

namespace hostsim {

// While one lives, threadGetIndex on this thread answers index.
class EvaluatingThread {
public:
    explicit EvaluatingThread(int index);
    ~EvaluatingThread();
    EvaluatingThread(const EvaluatingThread &) = delete;
    EvaluatingThread &operator=(const EvaluatingThread &) = delete;

private:
    int saved_;
};

// The index threadGetIndex gives on this thread.
int threadIndex();

class MultiThreading {
public:
    MultiThreading();
    MultiThreading(const MultiThreading &) = delete;
    MultiThreading &operator=(const MultiThreading &) = delete;

    LWMTUtilFuncs *funcs() { return &funcs_; }

private:
    LWMTUtilFuncs funcs_;
};

} // namespace hostsim

#endif
