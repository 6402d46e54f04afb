#include "hostsim/services/release.h"

#include "common/fileread.h"

#include <algorithm>
#include <cstring>

namespace hostsim {

namespace {

// The product field's value for this host.
constexpr uintptr_t thisHost = 1;

// Whether the bytes hold text, ended by its NUL, as a string literal is.
bool holdsText(const std::vector<unsigned char> &bytes, const char *text) {
    const unsigned char *wanted = reinterpret_cast<const unsigned char *>(text);
    size_t length = std::strlen(text) + 1; // with the NUL
    return std::search(bytes.begin(), bytes.end(), wanted, wanted + length) != bytes.end();
}

} // namespace

const std::vector<HostRelease> &hostReleases() {
    static const std::vector<HostRelease> releases = {
        {"9.6", 3, 4, 9, 6, 0, "NodeInputFuncs 2", "NodeOutputFuncs"},
        {"2015", 3, 4, 15, 0, 0, "NodeInputFuncs 4", "NodeOutputFuncs 3"},
    };
    return releases;
}

const HostRelease &newestRelease() {
    return hostReleases().back();
}

const HostRelease *findRelease(const std::string &name) {
    for (const HostRelease &release : hostReleases()) {
        if (name == release.name) {
            return &release;
        }
    }
    return nullptr;
}

std::string releaseNames() {
    std::string names;
    for (const HostRelease &release : hostReleases()) {
        names += (names.empty() ? "" : ", ") + std::string(release.name);
    }
    return names;
}

uintptr_t productInfo(const HostRelease &release, unsigned build) {
    return (uintptr_t(release.yearField & 0x3Fu) << 24) | (uintptr_t(release.major & 0xFu) << 20) |
           (uintptr_t(release.minor & 0xFu) << 16) | (uintptr_t(build & 0xFFFu) << 4) | thisHost;
}

const HostRelease &releaseFitting(const std::vector<unsigned char> &moduleBytes) {
    const std::vector<HostRelease> &releases = hostReleases();
    for (auto release = releases.rbegin(); release != releases.rend(); ++release) {
        if (holdsText(moduleBytes, release->inputFuncs) &&
            holdsText(moduleBytes, release->outputFuncs)) {
            return *release;
        }
    }
    return newestRelease();
}

const HostRelease &releaseFitting(const std::string &modulePath) {
    std::vector<unsigned char> bytes;
    if (common::readRegularFile(modulePath, bytes)) {
        return newestRelease();
    }
    return releaseFitting(bytes);
}

} // namespace hostsim
