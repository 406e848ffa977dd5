// Modules loaded at run time (POSIX builds): a library opened once for the
// rest of the process, and the one function it exports as its entry.
#pragma once

#include <string>

namespace corvane {

enum class ModuleFailure {
    None,
    NotLoaded,  // the library is missing or cannot be loaded; `detail` says why
    NoEntry,    // it loaded but does not export the entry
};

// Opens the library at `path` and returns the address of its exported
// `entryName`, or null with `failure` and `detail` (the loader's message) set.
// A library whose entry was found stays loaded.
void* OpenModuleEntry(const std::string& path, const char* entryName, ModuleFailure& failure, std::string& detail);

}  // namespace corvane
