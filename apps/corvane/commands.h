// Subcommands of the corvane tool. Each takes the arguments after its own
// name and returns the process exit code.
#pragma once

#include <string>

#include "abi/filter_settings.h"

namespace corvane::app {

int RunDenoise(int argc, char** argv);
int RunDemo(int argc, char** argv);
int RunProfiles(int argc, char** argv);
int RunSuggest(int argc, char** argv);
int RunBatch(int argc, char** argv);
// Only in builds with the Qt dialogs (CORVANE_HAS_TUNE): runs the command
// in the tune module.
int RunTune(int argc, char** argv);

// What `corvane profiles save NAME` starts from: a new instance's settings.
TFilterSettings NewProfileSettings();
// Stores `settings` as profile NAME in the common settings file as
// `corvane profiles save` does, asking on the terminal before it replaces
// one; the exit code of that command.
int SaveProfile(const std::string& name, const TFilterSettings& settings);

}  // namespace corvane::app
