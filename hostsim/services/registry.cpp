#include "hostsim/services/registry.h"

#include <algorithm>

namespace hostsim {

void Registry::offer(const std::string &name, void *service) {
    services_[name] = service;
    withheld_.erase(name);
}

void Registry::setBuild(unsigned build) {
    build_ = build;
    productInfo_ = productInfo(*release_, build_);
}

void Registry::setRelease(const HostRelease &release) {
    release_ = &release;
    productInfo_ = productInfo(*release_, build_);
}

void Registry::withhold(const std::string &name) {
    withheld_.insert(name);
}

void *Registry::lookup(const char *name) {
    std::string key = name != nullptr ? name : "";
    lookups_.push_back(key);
    if (withheld_.count(key) != 0) {
        return nullptr;
    }
    if (key == "Product Info") {
        return reinterpret_cast<void *>(productInfo_);
    }
    if (key == "System ID") {
        return reinterpret_cast<void *>(systemId_);
    }
    auto found = services_.find(key);
    if (found == services_.end()) {
        if (std::find(unserved_.begin(), unserved_.end(), key) == unserved_.end()) {
            unserved_.push_back(key);
        }
        return nullptr;
    }
    return found->second;
}

} // namespace hostsim
