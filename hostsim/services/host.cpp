/*
 * Gathers the host's services in one registry and answers lookups by name from it. The constructor
 * makes its object the current host and offers the service tables, some of them under several
 * version names. Lookups arrive through a plain function that carries no object, so it reaches the
 * registry by way of currentHost, which the destructor sets back to null.
 */
#include "hostsim/services/host.h"

#include <stdexcept>

namespace hostsim {

namespace {

Host *currentHost = nullptr;

// The second argument is ignored. With no current host a lookup gives null, as for a service that
// does not exist.
void *hostGlobal(const char *serviceName, int) {
    Host *host = Host::current();
    return host != nullptr ? host->registry().lookup(serviceName) : nullptr;
}

} // namespace

Host::Host() {
    // Thrown before currentHost changes, and a constructor that throws runs no destructor, so the
    // host already running stays current.
    if (currentHost != nullptr) {
        throw std::logic_error("only one stand-in host may run at a time");
    }
    currentHost = this;
    registry_.offer("NodeFuncs", nodes_.nodeFuncs());
    registry_.offer("NodeUtilityFuncs", nodes_.utilityFuncs());
    // All four versions share one table, so functions put into it serve whichever name the module
    // looked up.
    for (const char *name :
         {"NodeInputFuncs", "NodeInputFuncs 2", "NodeInputFuncs 3", "NodeInputFuncs 4"}) {
        registry_.offer(name, nodes_.inputFuncs());
    }
    for (const char *name : {"NodeOutputFuncs", "NodeOutputFuncs 2", "NodeOutputFuncs 3"}) {
        registry_.offer(name, nodes_.outputFuncs());
    }
    registry_.offer("LWXPanel", xpanel_.funcs());
    registry_.offer("Instance Update", reinterpret_cast<void *>(InstanceUpdate::function()));
    registry_.offer("LWVParmFuncs 2", vparms_.funcs());
    registry_.offer("LWVParmFuncs", vparms_.oldFuncs());
    registry_.offer("Animation Envelopes", envelopes_.funcs());
    // The original "Channel Info" and "MultiThreading Utilities" are the
    // first members of the newer tables.
    registry_.offer("Channel Info 2", envelopes_.channelInfo());
    registry_.offer("Channel Info", envelopes_.channelInfo());
    registry_.offer("MultiThreading Utilities 2", threads_.funcs());
    registry_.offer("MultiThreading Utilities", threads_.funcs());
    registry_.offer("LW Item Info 5", itemInfo_.itemFuncs());
    registry_.offer("LW Object Info 7", itemInfo_.objectFuncs());
    // One record holds every version's members; older ones end sooner.
    for (const char *name : {"LW Scene Info 7", "LW Scene Info 9", "LW Scene Info 11"}) {
        registry_.offer(name, &scene_.info);
    }
    registry_.offer("LW Time Info", &scene_.time);
    for (const char *name : {"Info Messages", "Info Messages 2", "Info Messages 3"}) {
        registry_.offer(name, messages_.funcs());
    }
}

Host::~Host() {
    currentHost = nullptr;
}

Host *Host::current() {
    return currentHost;
}

GlobalFunc *Host::global() const {
    return hostGlobal;
}

} // namespace hostsim
