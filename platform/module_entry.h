// Modules loaded at run time (POSIX builds): a library opened once for the
// rest of the process, and the one function it exports as its entry.
//
// A module is looked up only where its loader knows its own files to be: by
// an absolute path, never relative to the current folder (which anyone may
// have chosen), and only as a regular file (a pipe at the name would stall
// the loader for good).
#pragma once

#include <string>

namespace corvane {

enum class ModuleFailure {
    None,
    NotLoaded,  // the library is missing, refused or cannot be loaded; `detail` says why
    NoEntry,    // it loaded but does not export the entry
};

// Opens the library at the absolute `path` and returns the address of its
// exported `entryName`, or null with `failure` and `detail` (one line) set.
// A library whose entry was found stays loaded.
void* OpenModuleEntry(const std::string& path, const char* entryName, ModuleFailure& failure, std::string& detail);

// Why the file at `path` is no module to load, in one line ("'P' is not a
// regular file"); empty when it is a regular file or missing (the loader then
// says it is missing).
std::string ModuleFileProblem(const std::string& path);

// The folder, absolute and with links resolved, ending with '/', of the loaded
// module that holds `address`; empty when it cannot be told. Call it while
// that module is being loaded (a static initialiser): a module loaded by a
// relative name is found from the current folder of that moment only.
std::string LoadedModuleFolder(const void* address);

}  // namespace corvane
