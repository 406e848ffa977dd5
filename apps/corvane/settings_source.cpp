#include "apps/corvane/settings_source.h"

namespace corvane::app {

// Until the profile store lands: the built-in defaults, and no profiles.
bool LoadStartingSettings(const std::string& profileName, TFilterSettings& settings, std::string& error) {
    settings = BuiltInSettings();
    if (!profileName.empty()) {
        error = "profiles are not available in this build";
        return false;
    }
    return true;
}

}  // namespace corvane::app
