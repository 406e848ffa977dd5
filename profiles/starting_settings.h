// Where the settings of a front end outside a host start (the corvane tool
// before its options apply, a frei0r instance): as a new plug-in instance's,
// or a named profile's.
#pragma once

#include <string>

#include "abi/filter_settings.h"

namespace corvane {

// The settings a new filter instance starts from, or, with a profile name,
// that profile's settings. Returns false with `error` set when the profile
// cannot be found.
bool LoadStartingSettings(const std::string& profileName, TFilterSettings& settings, std::string& error);

// Whether the user keeps a default settings file, which LoadStartingSettings
// starts from instead of the built-in settings.
bool HasDefaultSettingsFile();

// Replaces the nine fields that profiles store with those of the named
// profile of the common settings file; the other fields stay. Returns false
// with `error` set when the profile cannot be found.
bool LoadProfileSettings(const std::string& profileName, TFilterSettings& settings, std::string& error);

}  // namespace corvane
