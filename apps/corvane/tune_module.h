// corvane tune shows windows, and Qt's libraries come with them: the command
// lives in a module of its own, corvane-tune.so beside the plug-in, which the
// tool loads only to run it (RunTune), so that every other run starts without
// Qt. Video files inside it still go through the media module.
//
// The module holds its own copy of the tool code it uses; tool and module
// share only what this header names, so they must come from one build: the
// module's one export refuses any other interface version. Raise
// kTuneModuleInterface whenever this header changes.
#pragma once

#include <string>

#include "platform/interrupts.h"

namespace corvane::app {

// corvane tune itself: the arguments after its name and the tool's interrupt
// owner (null: none); the exit status.
using TuneCommandFn = int(int argc, char** argv, Interrupts* interrupts);

inline constexpr const char* kTuneModuleFile = "corvane-tune.so";
inline constexpr const char* kTuneModuleEntry = "CorvaneTuneModule";
inline constexpr int kTuneModuleInterface = 2;
// The module's one export: the command, or null with `reason` set. It never
// throws.
using TuneModuleEntryFn = TuneCommandFn*(int interfaceVersion, std::string* reason) noexcept;

// Inside the module: the command its entry returns.
int TuneCommand(int argc, char** argv, Interrupts* interrupts);

}  // namespace corvane::app
