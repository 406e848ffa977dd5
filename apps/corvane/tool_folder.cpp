/*
 * Locates and opens the tool's own modules. BesideTool reads the tool's path from /proc/self/exe,
 * and BesideToolAt derives the module path from that folder. ToolModuleEntry then loads the path
 * and turns each way of failing into one line that names what needs the module and what works
 * without it.
 */
#include "apps/corvane/tool_folder.h"

#include <unistd.h>

#include "platform/module_entry.h"

namespace corvane::app {

namespace {

// The module beside the tool at `toolPath`; empty text for an empty or
// relative tool path, so that no module is ever looked up from the current
// folder.
std::string BesideToolAt(const std::string& toolPath, const char* fileName) {
    if (toolPath.empty() || toolPath.front() != '/') return std::string();
    // The trailing slash is kept, so /opt/c/bin/corvane gives /opt/c/bin/.
    const std::string folder = toolPath.substr(0, toolPath.rfind('/') + 1);
    const std::string installed = folder + "../lib/corvane/" + fileName;
    // The fallback path is not checked here; a missing file shows up when the module is opened.
    return access(installed.c_str(), F_OK) == 0 ? installed : folder + "../lib/" + fileName;
}

}  // namespace

std::string BesideTool(const char* fileName) {
    char exe[4096];
    // readlink writes no terminating NUL, so only its count n of bytes is used, and a failed call
    // leaves the path empty.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    return BesideToolAt(n > 0 ? std::string(exe, size_t(n)) : std::string(), fileName);
}

std::string UnknownToolFolder(const char* fileName) {
    return std::string("cannot find ") + fileName +
           ": the tool's own folder is unknown (/proc/self/exe cannot be read), and modules are never taken from "
           "the current folder";
}

void* ToolModuleEntry(const ToolModule& module, std::string& path, std::string& reason) {
    path = BesideTool(module.file);
    if (path.empty()) {
        reason = std::string(module.user) + " need the " + module.title + ", but " + UnknownToolFolder(module.file) +
                 "; " + module.other + " work without it";
        return nullptr;
    }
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
