// The tool's side of the tune module: found beside the tool and loaded only
// for `corvane tune`, so that other runs never load Qt's libraries.
#include <cstdio>
#include <string>

#include "apps/corvane/commands.h"
#include "apps/corvane/tool_folder.h"
#include "apps/corvane/tune_module.h"

namespace corvane::app {

int RunTune(int argc, char** argv) {
    constexpr ToolModule kModule{kTuneModuleFile, kTuneModuleEntry, "tune module", "its windows", "the other commands"};
    std::string path, reason;
    TuneCommandFn* command = nullptr;
    if (auto* entry = reinterpret_cast<TuneModuleEntryFn*>(ToolModuleEntry(kModule, path, reason))) {
        command = entry(kTuneModuleInterface, &reason);
        if (command == nullptr) reason = "cannot use " + path + ": " + reason;
    }
    if (command == nullptr) {
        std::fprintf(stderr, "corvane tune: %s\n", reason.c_str());
        return 1;
    }
    return command(argc, argv, Interrupts::Program());
}

}  // namespace corvane::app
