// Subcommands of the corvane tool. Each takes the arguments after its own
// name and returns the process exit code.
#pragma once

namespace corvane::app {

int RunDenoise(int argc, char** argv);
int RunDemo(int argc, char** argv);
int RunProfiles(int argc, char** argv);
// Only in builds with the Qt dialogs (CORVANE_HAS_TUNE).
int RunTune(int argc, char** argv);

}  // namespace corvane::app
