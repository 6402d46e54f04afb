/*
 * Passes a plug-in's report of a changed instance to the current host's log, or drops it when
 * there is no current host.
 */
#include "hostsim/services/instupdate.h"

#include "hostsim/services/host.h"

namespace hostsim {

namespace {

void instanceUpdate(const char *className, LWInstance inst) {
    if (Host *host = Host::current()) {
        host->instUpdate().record(className, inst);
    }
}

} // namespace

LWInstUpdate *InstanceUpdate::function() {
    return instanceUpdate;
}

void InstanceUpdate::record(const char *className, LWInstance inst) {
    if (recording_) {
        // A std::string cannot be built from null.
        calls_.push_back(InstanceUpdateCall{className != nullptr ? className : "", inst});
    }
    if (onCall) {
        onCall();
    }
}

} // namespace hostsim
