// The host releases the stand-in can play: the activation versions each
// asks for, its "Product Info" word, and the node table names its headers
// give, by which a module file shows the release it was built for.
#ifndef MORVANE_HOSTSIM_RELEASE_H
#define MORVANE_HOSTSIM_RELEASE_H

#include <cstdint>
#include <string>
#include <vector>

namespace hostsim {

struct HostRelease {
    const char *name; // as --host takes it: "9.6", "2015"
    // The node class version a handler activation is first asked for, and
    // the interface version an interface activation counts up to.
    int handlerVersion, interfaceVersion;
    // The version fields of "Product Info"; the year field is the model
    // year - 2015, which only major 15 carries.
    unsigned major, minor, yearField;
    // The input and output table names of the release's headers.
    const char *inputFuncs, *outputFuncs;
};

// Oldest first.
const std::vector<HostRelease> &hostReleases();
const HostRelease &newestRelease();
// The release of that name, or null.
const HostRelease *findRelease(const std::string &name);
// "9.6, 2015": what --host takes.
std::string releaseNames();

// The "Product Info" word: this host (product 1), the build in bits 4 to 15.
uintptr_t productInfo(const HostRelease &release, unsigned build);

// The newest release whose node table names the module holds, each as a
// text of its own; the newest release when none fits or the file cannot be
// read (the loader then says why).
const HostRelease &releaseFitting(const std::string &modulePath);
const HostRelease &releaseFitting(const std::vector<unsigned char> &moduleBytes);

} // namespace hostsim

#endif
