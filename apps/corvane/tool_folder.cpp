#include "apps/corvane/tool_folder.h"

#include <unistd.h>

#include "platform/module_entry.h"

namespace corvane::app {

std::string BesideTool(const char* fileName) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) return std::string("../lib/") + fileName;
    std::string folder(exe, size_t(n));
    folder.erase(folder.find_last_of('/') + 1);
    const std::string installed = folder + "../lib/corvane/" + fileName;
    return access(installed.c_str(), F_OK) == 0 ? installed : folder + "../lib/" + fileName;
}

void* ToolModuleEntry(const ToolModule& module, std::string& path, std::string& reason) {
    path = BesideTool(module.file);
    ModuleFailure failure = ModuleFailure::None;
    std::string detail;
    void* entry = OpenModuleEntry(path, module.entry, failure, detail);
    if (failure == ModuleFailure::NotLoaded) {
        reason = std::string(module.user) + " need the " + module.title + ", which cannot be loaded (" + detail + "); " +
                 module.other + " work without it";
    } else if (entry == nullptr) {
        reason = path + " is not corvane's " + module.title + " (it has no " + module.entry + ")";
    }
    return entry;
}

}  // namespace corvane::app
