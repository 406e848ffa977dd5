// The host's side of loading a plug-in library: open it (which runs the
// module's start-up), find its xFilter entry, close it (which runs the
// module's clean-up).
#pragma once

#include <memory>
#include <string>

#include "abi/host_record.h"

namespace corvane::hostkit {

class PluginLibrary {
public:
    // Loads the library at `path` and looks up its entry point. Returns null
    // with `error` set when either fails.
    static std::unique_ptr<PluginLibrary> Open(const std::string& path, std::string& error);
    ~PluginLibrary();

    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    host::XFilterFn* entry() const { return entry_; }
    const std::string& path() const { return path_; }

private:
    PluginLibrary(void* module, host::XFilterFn* entry, std::string path)
        : module_(module), entry_(entry), path_(std::move(path)) {}

    void* module_;
    host::XFilterFn* entry_;
    std::string path_;
};

}  // namespace corvane::hostkit
