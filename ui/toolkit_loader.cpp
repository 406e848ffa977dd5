// The toolkit of builds whose window toolkit is a module of its own: hosts
// that only render never load it (nor the libraries it needs); the first
// setup call loads it from the folder that holds this plug-in.
#include <dlfcn.h>

#include <string>

#include "platform/module_entry.h"
#include "ui/toolkit.h"

namespace corvane::ui {

namespace {

// The folder of the library that holds this code, with its trailing '/'.
std::string OwnFolder() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &self) == 0 || self.dli_fname == nullptr) return "./";
    const std::string path = self.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// The toolkit module's entry, or null with `reason` set. A module that was
// found stays loaded: the toolkit it starts lives as long as the process.
ToolkitModuleEntryFn* LoadEntry(std::string& reason) {
    const std::string path = OwnFolder() + kToolkitModuleFile;
    ModuleFailure failure = ModuleFailure::None;
    std::string detail;
    auto* entry = reinterpret_cast<ToolkitModuleEntryFn*>(OpenModuleEntry(path, kToolkitModuleEntry, failure, detail));
    if (failure == ModuleFailure::NotLoaded) {
        reason = "the dialog module cannot be loaded (" + detail + ")";
    } else if (entry == nullptr) {
        reason = path + " is not the dialog module (it has no " + kToolkitModuleEntry + ")";
    }
    return entry;
}

}  // namespace

DialogToolkit* ModuleToolkit(std::string& reason) {
    static ToolkitModuleEntryFn* entry = nullptr;
    if (entry == nullptr) entry = LoadEntry(reason);
    return entry == nullptr ? nullptr : entry(kToolkitModuleInterface, &reason);
}

}  // namespace corvane::ui
