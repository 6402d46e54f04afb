/*
 * Answers directory lookups from a map: the offered function goes through Host::current() to
 * directory(), which logs the kind asked for even when nothing is found.
 */
#include "hostsim/services/dirinfo.h"

#include "hostsim/services/host.h"

namespace hostsim {

namespace {

const char *dirInfoFunction(const char *kind) {
    Host *host = Host::current();
    return host != nullptr ? host->dirInfo().directory(kind) : nullptr;
}

} // namespace

void DirInfo::offer() {
    registry_.offer("Directory Info", reinterpret_cast<void *>(dirInfoFunction));
}

void DirInfo::setDirectory(const std::string &kind, const std::string &directory) {
    directories_[kind] = directory;
    offer();
}

void DirInfo::answerNull() {
    directories_.clear();
    offer();
}

void DirInfo::withhold() {
    registry_.withhold("Directory Info");
}

const char *DirInfo::directory(const char *kind) {
    std::string key = kind != nullptr ? kind : "";
    asked_.push_back(key);
    auto found = directories_.find(key);
    // The pointer is into the map's own string, so it holds only until that kind is set again or
    // answerNull() clears the map.
    return found != directories_.end() ? found->second.c_str() : nullptr;
}

} // namespace hostsim
