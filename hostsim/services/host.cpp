#include "hostsim/services/host.h"

#include <stdexcept>

namespace hostsim {

namespace {

Host *currentHost = nullptr;

void *hostGlobal(const char *serviceName, int) {
    Host *host = Host::current();
    return host != nullptr ? host->registry().lookup(serviceName) : nullptr;
}

} // namespace

Host::Host() {
    if (currentHost != nullptr) {
        throw std::logic_error("only one stand-in host may run at a time");
    }
    currentHost = this;
    registry_.offer("NodeFuncs", nodes_.nodeFuncs());
    registry_.offer("NodeUtilityFuncs", nodes_.utilityFuncs());
    for (const char *name :
         {"NodeInputFuncs", "NodeInputFuncs 2", "NodeInputFuncs 3", "NodeInputFuncs 4"}) {
        registry_.offer(name, nodes_.inputFuncs());
    }
    for (const char *name : {"NodeOutputFuncs", "NodeOutputFuncs 2", "NodeOutputFuncs 3"}) {
        registry_.offer(name, nodes_.outputFuncs());
    }
    registry_.offer("LWXPanel", xpanel_.funcs());
    registry_.offer("Instance Update", reinterpret_cast<void *>(InstanceUpdate::function()));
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
