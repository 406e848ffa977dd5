#include "profiles/starting_settings.h"

#include <exception>

#include "platform/user_folders.h"
#include "profiles/profile_store.h"

namespace corvane {

// As the plug-in does for a new instance: the default settings file, or the
// built-in defaults. A named profile comes from the common settings file and
// replaces the nine stored fields; the preview fields stay those of a new block.
bool LoadStartingSettings(const std::string& profileName, TFilterSettings& settings, std::string& error) {
    try {
        SetProfileFolder(kProfileHostName);
        LoadDefaultSettings(settings);
        if (profileName.empty()) return true;

        const std::string path = CommonSettingsPath();
        TProfiles list;
        int32_t count = 0;
        if (!LoadProfiles(path, list, count)) {
            error = FileExists(path) ? "'" + path + "' is not a Corvane profile file"
                                     : "no profile named '" + profileName + "': there is no '" + path + "'";
            return false;
        }
        const int32_t index = FindProfile(profileName, list, count);
        if (index < 0) {
            error = "no profile named '" + profileName + "' in '" + path + "'";
            return false;
        }
        CopyStoredSettings(list[index].Settings, settings);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace corvane
