// Where the tool finds the modules that come with it, and how it opens one.
#pragma once

#include <string>

namespace corvane::app {

// The module `fileName` beside the tool: <tool folder>/../lib/corvane/<file>
// where `cmake --install` puts it, else <tool folder>/../lib/<file> as the
// build leaves it. The tool's folder comes from /proc/self/exe, never from
// the current folder or the environment; empty text when it cannot be read.
std::string BesideTool(const char* fileName);

// The one line that says why no module beside the tool can be loaded.
std::string UnknownToolFolder(const char* fileName);

// A module of the tool's own, as its messages name it.
struct ToolModule {
    const char* file;   // "corvane-media.so"
    const char* entry;  // its one export
    const char* title;  // "media module"
    const char* user;   // what needs it: "video files"
    const char* other;  // what works without it: "raw frames (--raw)"
};

// The address of `module`'s entry, with the module beside the tool at `path`;
// null with `reason` set to one line when it cannot be loaded or is not that
// module. A module whose entry was found stays loaded.
void* ToolModuleEntry(const ToolModule& module, std::string& path, std::string& reason);

}  // namespace corvane::app
