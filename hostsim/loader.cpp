#include "loader.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostsim {

namespace {

#if defined(_WIN32)
void *openLibrary(const std::string &path, std::string &error) {
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) {
        error = "cannot open " + path + ": error " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void *>(library);
}

void *findSymbol(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void *library) {
    FreeLibrary(static_cast<HMODULE>(library));
}
#else
void *openLibrary(const std::string &path, std::string &error) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *why = dlerror();
        error = "cannot open " + path + ": " + (why != nullptr ? why : "unknown error");
    }
    return library;
}

void *findSymbol(void *library, const char *name) {
    return dlsym(library, name);
}

void closeLibrary(void *library) {
    dlclose(library);
}
#endif

bool same(const char *a, const char *b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

} // namespace

bool ModuleFile::open(const std::string &path) {
    close();
    error_.clear();
    void *library = openLibrary(path, error_);
    if (library == nullptr) {
        return false;
    }
    auto descriptor = static_cast<const ModuleDescriptor *>(findSymbol(library, "_mod_descrip"));
    if (descriptor == nullptr) {
        error_ = path + " is not a module: it has no _mod_descrip";
    } else if (descriptor->sysSync != MOD_SYSSYNC) {
        error_ = path + " is not a module: wrong sync word";
    } else if (descriptor->sysVersion != MOD_SYSVER) {
        error_ = path + ": unsupported module version " + std::to_string(descriptor->sysVersion);
    } else if (descriptor->sysMachine != MOD_MACHINE) {
        error_ = path + ": wrong machine " + std::to_string(descriptor->sysMachine);
    }
    if (!error_.empty()) {
        closeLibrary(library);
        return false;
    }
    library_ = library;
    descriptor_ = descriptor;
    startupResult_ = descriptor->startup != nullptr ? descriptor->startup() : nullptr;
    return true;
}

void ModuleFile::close() {
    if (library_ == nullptr) {
        return;
    }
    if (descriptor_->shutdown != nullptr) {
        descriptor_->shutdown(startupResult_);
    }
    closeLibrary(library_);
    library_ = nullptr;
    descriptor_ = nullptr;
    startupResult_ = nullptr;
}

const ServerRecord *ModuleFile::find(const char *className, const char *name) const {
    if (descriptor_ == nullptr) {
        return nullptr;
    }
    for (const ServerRecord *server = descriptor_->serverDefs;
         server != nullptr && server->className != nullptr; ++server) {
        if (same(server->className, className) && same(server->name, name)) {
            return server;
        }
    }
    return nullptr;
}

int ModuleFile::activate(const char *className, const char *name, int version, GlobalFunc *global,
                         void *local) const {
    const ServerRecord *server = find(className, name);
    if (server == nullptr || server->activate == nullptr) {
        return -1;
    }
    return server->activate(version, global, local, nullptr);
}

} // namespace hostsim
