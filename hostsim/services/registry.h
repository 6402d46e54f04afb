// The host's global function: services offered by name, any of which a test
// can withhold, and a log of every lookup in order.
#ifndef MORVANE_HOSTSIM_REGISTRY_H
#define MORVANE_HOSTSIM_REGISTRY_H

#include "hostsim/services/release.h"
#include "module/host/lwtypes.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace hostsim {

class Registry {
public:
    // Offers service under name, replacing what was offered before.
    void offer(const std::string &name, void *service);
    // A withheld service looks absent until it is offered again.
    void withhold(const std::string &name);
    // The raw "Product Info" value, until a release or build is set.
    void setProductInfo(uintptr_t value) { productInfo_ = value; }
    // "Product Info" as the release's, with the build in bits 4 to 15.
    void setBuild(unsigned build);
    void setRelease(const HostRelease &release);
    const HostRelease &release() const { return *release_; }
    // The raw "System ID" value: the context bits and the serial number.
    void setSystemId(uintptr_t value) { systemId_ = value; }

    void *lookup(const char *name);
    const std::vector<std::string> &lookups() const { return lookups_; }
    void clearLookups() { lookups_.clear(); }
    // The names asked for that nothing was offered under (withheld ones
    // aside), once each, in the order first asked: what a host that lacks
    // them answers null to.
    const std::vector<std::string> &unserved() const { return unserved_; }

private:
    std::map<std::string, void *> services_;
    std::set<std::string> withheld_;
    std::vector<std::string> lookups_;
    std::vector<std::string> unserved_;
    const HostRelease *release_ = &newestRelease();
    unsigned build_ = 3000;
    uintptr_t productInfo_ = productInfo(*release_, build_);
    // The main program, serial number 1: 0 would read as a missing service.
    uintptr_t systemId_ = 1;
};

} // namespace hostsim

#endif
