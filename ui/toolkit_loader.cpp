// The toolkit of builds whose window toolkit is a module of its own: hosts
// that only render never load it (nor the libraries it needs); the first
// setup call loads it from the folder that holds this plug-in.
#include <string>

#include "platform/module_entry.h"
#include "ui/toolkit.h"

namespace corvane::ui {

namespace {

// The folder of the library that holds this code, found while it is being
// loaded: a host that loaded it by a relative name may change its current
// folder later. Empty when it cannot be told; no dialog module is loaded then.
const std::string kOwnFolder = LoadedModuleFolder(reinterpret_cast<const void*>(&ModuleToolkit));

// The toolkit module's entry, or null with `reason` set. A module that was
// found stays loaded: the toolkit it starts lives as long as the process.
ToolkitModuleEntryFn* LoadEntry(std::string& reason) {
    if (kOwnFolder.empty()) {
        reason = "the dialog module cannot be found: the folder of the plug-in is unknown";
        return nullptr;
    }
    const std::string path = kOwnFolder + kToolkitModuleFile;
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
