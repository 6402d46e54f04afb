#include "hostsim/drivers/loader.h"

#include "common/syspath.h"
#include "hostsim/drivers/modulecheck.h"

#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace hostsim {

namespace {

// The loaders search their own folders for a relative path (dlopen even
// for a bare file name), so a relative path is made absolute first: it then
// names the file from the current folder, as it does for every other tool.
std::filesystem::path absolutePath(const std::string &path) {
    std::error_code error;
    std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::u8path(path), error);
    return error ? std::filesystem::u8path(path) : absolute;
}

#if defined(_WIN32)

void *openLibrary(const std::string &path, common::Failure &failure) {
    HMODULE library = LoadLibraryW(absolutePath(path).wstring().c_str());
    if (library == nullptr) {
        DWORD code = GetLastError();
        // The code too: it is what a search for the failure needs.
        failure = "cannot open " + path + ": " + common::systemReason(code) + " (error " +
                  std::to_string(code) + ")";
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
void *openLibrary(const std::string &path, common::Failure &failure) {
    // dlopen would wait on a FIFO for a writer; only a file is a module.
    struct stat info;
    if (stat(absolutePath(path).c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        failure = "cannot open " + path + ": not a regular file";
        return nullptr;
    }
    void *library = dlopen(absolutePath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *why = dlerror();
        failure = "cannot open " + path + ": " + (why != nullptr ? why : "unknown error");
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

// A module built for Windows carries 0x300; one for Unix or Linux may carry
// its own code, which a native host takes too.
bool machineTaken(uint32_t machine) {
#if defined(_WIN32)
    return machine == MOD_MACHINE;
#else
    return machine == MOD_MACHINE || machine == MOD_MACHINE_XGL || machine == MOD_MACHINE_LINUX;
#endif
}

} // namespace

common::Failure ModuleFile::load(const std::string &path) {
    close();
    // A file cut short would be mapped past its end, and its first touch kill
    // the process without a word.
    if (common::Failure incomplete = incompleteModuleFile(path)) {
        return "cannot open " + path + ": " + *incomplete;
    }
    common::Failure failure;
    void *library = openLibrary(path, failure);
    if (library == nullptr) {
        return failure;
    }
    auto descriptor = static_cast<const ModuleDescriptor *>(findSymbol(library, "_mod_descrip"));
    if (descriptor == nullptr) {
        failure = path + " is not a module: it has no _mod_descrip";
    } else if (descriptor->sysSync != MOD_SYSSYNC) {
        failure = path + " is not a module: wrong sync word";
    } else if (descriptor->sysVersion != MOD_SYSVER) {
        failure = path + ": unsupported module version " + std::to_string(descriptor->sysVersion);
    } else if (!machineTaken(descriptor->sysMachine)) {
        failure = path + ": wrong machine " + std::to_string(descriptor->sysMachine);
    }
    if (failure) {
        closeLibrary(library);
        return failure;
    }
    library_ = library;
    descriptor_ = descriptor;
    startupResult_ = descriptor->startup != nullptr ? descriptor->startup() : nullptr;
    return std::nullopt;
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
