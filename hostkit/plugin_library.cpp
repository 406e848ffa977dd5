/*
 * Loads a plug-in on POSIX systems with dlopen and finds its xFilter entry with dlsym. Errors are
 * reported as text, and the library stays open for as long as the object lives.
 */
#include "hostkit/plugin_library.h"

#include <dlfcn.h>

namespace corvane::hostkit {

std::unique_ptr<PluginLibrary> PluginLibrary::Open(const std::string& path, std::string& error) {
    // RTLD_NOW makes unresolved symbols fail here rather than at the first call. RTLD_LOCAL keeps
    // the plug-in's symbols out of later lookups.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        error = "cannot load the plug-in " + path + ": " + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }
    void* symbol = dlsym(module, host::kEntryName);
    if (symbol == nullptr) {
        error = "the plug-in " + path + " has no entry point " + host::kEntryName;
        dlclose(module);
        return nullptr;
    }
    auto* entry = reinterpret_cast<host::XFilterFn*>(symbol);
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(module, entry, path));
}

PluginLibrary::~PluginLibrary() { dlclose(module_); }

}  // namespace corvane::hostkit
