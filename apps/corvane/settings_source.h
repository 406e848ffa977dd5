// Where the corvane tool's settings start before command-line options apply.
#pragma once

#include <string>

#include "abi/filter_settings.h"

namespace corvane::app {

// The settings a new filter instance starts from, or, with a profile name,
// that profile's settings. Returns false with `error` set when the profile
// cannot be found.
bool LoadStartingSettings(const std::string& profileName, TFilterSettings& settings, std::string& error);

}  // namespace corvane::app
