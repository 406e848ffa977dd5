#include "platform/module_entry.h"

#if !defined(_WIN32)
#include <dlfcn.h>

namespace corvane {

void* OpenModuleEntry(const std::string& path, const char* entryName, ModuleFailure& failure, std::string& detail) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        failure = ModuleFailure::NotLoaded;
        detail = error != nullptr ? error : path;
        return nullptr;
    }
    void* entry = dlsym(library, entryName);
    if (entry == nullptr) {
        failure = ModuleFailure::NoEntry;
        detail = path + " has no " + entryName;
        dlclose(library);
        return nullptr;
    }
    failure = ModuleFailure::None;
    return entry;
}

}  // namespace corvane
#endif
