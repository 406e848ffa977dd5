#include "profiles/starting_settings.h"

#include <cstdio>
#include <exception>

#include "platform/user_folders.h"
#include "profiles/profile_store.h"

namespace corvane {

bool LoadProfileSettings(const std::string& profileName, TFilterSettings& settings, std::string& error) {
    try {
        SetProfileFolder(kProfileHostName);
        const std::string path = CommonSettingsPath();
        TProfiles list;
        int32_t count = 0;
        if (!LoadProfiles(path, list, count)) {
            const std::string problem = ProfileFileProblem(path);
            error = !problem.empty() ? problem : "no profile named '" + profileName + "': there is no '" + path + "'";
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

bool HasDefaultSettingsFile() {
    SetProfileFolder(kProfileHostName);
    return FileExists(DefaultSettingsPath());
}

// As the plug-in does for a new instance: the default settings file, or the
// built-in defaults; then the named profile, if any, replaces the nine stored
// fields (the preview fields stay those of a new block).
bool LoadStartingSettings(const std::string& profileName, TFilterSettings& settings, std::string& error) {
    try {
        SetProfileFolder(kProfileHostName);
        LoadDefaultSettings(settings);
        if (const std::string problem = ProfileFileProblem(DefaultSettingsPath()); !problem.empty()) {
            std::fprintf(stderr, "corvane: note: %s; the built-in settings are used\n", problem.c_str());
        }
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return profileName.empty() || LoadProfileSettings(profileName, settings, error);
}

}  // namespace corvane
