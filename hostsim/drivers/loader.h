// The host's plug-in loader: opens a module file, checks its descriptor,
// starts it, finds and activates its servers, and stops and closes it.
#ifndef MORVANE_HOSTSIM_LOADER_H
#define MORVANE_HOSTSIM_LOADER_H

#include "common/failure.h"
#include "module/host/lwhost.h"

#include <string>

namespace hostsim {

class ModuleFile {
public:
    ModuleFile() = default;
    ~ModuleFile() { close(); }
    ModuleFile(const ModuleFile &) = delete;
    ModuleFile &operator=(const ModuleFile &) = delete;

    // Opens the file, checks the descriptor and calls startup. On failure
    // nothing stays open.
    common::Failure load(const std::string &path);
    // Calls shutdown with what startup returned, then closes the file.
    void close();

    bool isOpen() const { return library_ != nullptr; }

    const ModuleDescriptor *descriptor() const { return descriptor_; }
    void *startupResult() const { return startupResult_; }

    // The server of that class and name, or null.
    const ServerRecord *find(const char *className, const char *name) const;
    // The activation's result, or -1 when the module has no such server.
    int activate(const char *className, const char *name, int version, GlobalFunc *global,
                 void *local) const;

private:
    void *library_ = nullptr;
    const ModuleDescriptor *descriptor_ = nullptr;
    void *startupResult_ = nullptr;
};

} // namespace hostsim

#endif
