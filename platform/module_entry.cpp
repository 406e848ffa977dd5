/*
 * Loads module entries on POSIX systems. OpenModuleEntry rejects a path that is not absolute, then
 * uses ModuleFileProblem to refuse an existing file that is not regular, before it calls dlopen
 * and dlsym. LoadedModuleFolder goes the other way: dladdr and realpath map an address back to the
 * folder of its file.
 */
#include "platform/module_entry.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace corvane {

std::string ModuleFileProblem(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::string();
    return "'" + path + "' is not a regular file";
}

void* OpenModuleEntry(const std::string& path, const char* entryName, ModuleFailure& failure, std::string& detail) {
    // Every early return reports NotLoaded; only success sets None.
    failure = ModuleFailure::NotLoaded;
    if (path.empty() || path.front() != '/') {
        detail = "'" + path + "' is not an absolute path";
        return nullptr;
    }
    detail = ModuleFileProblem(path);
    if (!detail.empty()) return nullptr;
    // RTLD_NOW resolves every symbol now, so an unresolved one fails here rather than at a later
    // call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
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

std::string LoadedModuleFolder(const void* address) {
    Dl_info self{};
    if (dladdr(address, &self) == 0 || self.dli_fname == nullptr) return std::string();
    char resolved[PATH_MAX];
    if (realpath(self.dli_fname, resolved) == nullptr) return std::string();
    std::string folder = resolved;
    // Keeps the trailing slash; "/opt/m/lib.so" gives "/opt/m/".
    folder.erase(folder.rfind('/') + 1);
    return folder;
}

}  // namespace corvane
#endif
