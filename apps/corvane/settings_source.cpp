/*
 * Fills a filter settings record the way a new plug-in instance starts. It loads the defaults
 * first, then, when a profile name is given, loads the common settings file, finds that profile by
 * name and copies its stored fields in. Exceptions from the profile code become error text.
 */
#include "apps/corvane/settings_source.h"

#include <exception>

#include "platform/user_folders.h"
#include "profiles/profile_store.h"

namespace corvane::app {

bool LoadProfileSettings(const std::string& profileName, TFilterSettings& settings, std::string& error) {
    try {
        SetProfileFolder(kProfileHostName);
        const std::string path = CommonSettingsPath();
        TProfiles list;
        int32_t count = 0;
        if (!LoadProfiles(path, list, count)) {
            // A file that exists but will not load is reported apart from a missing one.
            error = FileExists(path) ? "'" + path + "' is not a Corvane profile file"
                                     : "no profile named '" + profileName + "': there is no '" + path + "'";
            return false;
        }
        const int32_t index = FindProfile(profileName, list, count);
        if (index < 0) {
            error = "no profile named '" + profileName + "' in '" + path + "'";
            return false;
        }
        // The stored fields are copied over whatever settings already holds.
        CopyStoredSettings(list[index].Settings, settings);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// As the plug-in does for a new instance: the default settings file, or the
// built-in defaults; then the named profile, if any.
bool LoadStartingSettings(const std::string& profileName, TFilterSettings& settings, std::string& error) {
    try {
        SetProfileFolder(kProfileHostName);
        LoadDefaultSettings(settings);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    // An empty name stops after the defaults.
    return profileName.empty() || LoadProfileSettings(profileName, settings, error);
}

}  // namespace corvane::app
