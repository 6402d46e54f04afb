// The host's "Instance Update" service: a log of every instance that a
// plug-in reported changed.
#ifndef MORVANE_HOSTSIM_INSTUPDATE_H
#define MORVANE_HOSTSIM_INSTUPDATE_H

#include "module/host/lwhost.h"

#include <functional>
#include <string>
#include <vector>

namespace hostsim {

struct InstanceUpdateCall {
    std::string className;
    LWInstance inst;
};

class InstanceUpdate {
public:
    // Reports to the current host's log.
    static LWInstUpdate *function();

    const std::vector<InstanceUpdateCall> &calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    // Off, calls are not logged (onCall still runs): for long runs that
    // never read the log.
    void setRecording(bool on) { recording_ = on; }
    void record(const char *className, LWInstance inst);

    // Runs at every call, after it is logged: lets a test see what else the
    // plug-in had done by then.
    std::function<void()> onCall;

private:
    bool recording_ = true;
    std::vector<InstanceUpdateCall> calls_;
};

} // namespace hostsim

#endif
