// Where the tool finds the modules that come with it.
#pragma once

#include <string>

namespace corvane::app {

// The module `fileName` beside the tool: <tool folder>/../lib/corvane/<file>
// where `cmake --install` puts it, else <tool folder>/../lib/<file> as the
// build leaves it. The tool's folder comes from /proc/self/exe, never from
// the current folder or the environment.
std::string BesideTool(const char* fileName);

}  // namespace corvane::app
