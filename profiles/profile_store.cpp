/*
 * Holds the process-wide profile list and profile folder, and reads and writes the default
 * settings file inside that folder. The folder is the current user's APPDATA registry value plus a
 * subfolder named after the host. SetProfileFolder must have run before CommonSettingsPath or
 * DefaultSettingsPath give a usable path; the load-time initialiser sees to this unless another
 * unit has already set the folder. Default settings are a single profile whose stored fields
 * overlay the built-in ones.
 */
#include "profiles/profile_store.h"

#include "platform/user_folders.h"

namespace corvane {

// All four start constant-initialised (empty), so a SetProfileFolder call from
// another unit's static initialiser is never overwritten by this unit's.
TProfiles ProfileList;
int32_t ProfileCount = 0;
std::string ProfileSubfolder;
std::string ProfileFolder;

namespace {

// Runs during dynamic initialisation and keeps a folder that another unit's earlier initialiser
// has already set.
[[maybe_unused]] const bool kFolderSetAtLoad = [] {
    if (ProfileFolder.empty()) SetProfileFolder("");
    return true;
}();

}  // namespace

void CopyStoredSettings(const TFilterSettings& from, TFilterSettings& to) {
    for (const SettingsField& field : kSettingsFields) {
        if (field.Stored()) CopyField(from, to, field);
    }
}

bool LockSettingsFile(FileLock& lock, const std::string& path, std::string& error, const LockWaitNotice& notice) {
    const std::size_t at = path.rfind(kPathSeparator);
    // at > 0 skips a path whose only separator is its first character, where there is no folder to
    // create.
    if (at != std::string::npos && at > 0) MakeFolders(path.substr(0, at));  // a failure shows in the lock
    return lock.Lock(path, error, notice);
}

std::string ReadRegistryString(RegistryRoot root, const std::string& subkey, const std::string& valueName) {
    std::string value;
    // A missing value gives an empty string, and SetProfileFolder then starts the folder with a
    // bare separator.
    if (!QueryRegistryString(root, subkey, valueName, value)) return std::string();
    return value;
}

std::string GetAppDataFolder() {
    return ReadRegistryString(RegistryRoot::CurrentUser, "Volatile Environment", "APPDATA");
}

void SetProfileFolder(const std::string& hostName) {
    const std::string sep(1, kPathSeparator);
    ProfileSubfolder = hostName.empty() ? "Tarnwell" + sep + "Corvane" + sep
                                        : "Tarnwell" + sep + "Corvane for " + hostName + sep;
    std::string folder = GetAppDataFolder();
    // Example: APPDATA "A" with no host name gives "A", separator, "Tarnwell", separator,
    // "Corvane", separator.
    if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
    ProfileFolder = folder + ProfileSubfolder;
}

std::string CommonSettingsPath() { return ProfileFolder + kCommonSettingsFileName; }

std::string DefaultSettingsPath() { return ProfileFolder + kDefaultSettingsFileName; }

void LoadDefaultSettings(TFilterSettings& block) {
    const TFilterSettings builtIn = BuiltInSettings();
    for (const SettingsField& field : kSettingsFields) {
        // Only the unstored fields come from the built-in record here; the stored ones are filled
        // below.
        if (!field.Stored()) CopyField(builtIn, block, field);
    }

    TProfiles list;
    int32_t count = 0;
    // Only the file's first profile is used; a missing, foreign or profile-less file falls back to
    // the built-in values. LoadProfiles can throw on an operating system error.
    if (LoadProfiles(DefaultSettingsPath(), list, count) && count > 0) {
        CopyStoredSettings(list[0].Settings, block);
    } else {
        CopyStoredSettings(builtIn, block);
    }
}

void SaveDefaultSettings(const TFilterSettings& settings) {
    TProfiles list(1);
    list[0].Name = kDefaultProfileName;
    CopyStoredSettings(settings, list[0].Settings);
    FileLock lock;
    std::string error;
    LockSettingsFile(lock, DefaultSettingsPath(), error);  // without the lock the write is still attempted
    // SaveProfiles returns true on failure, and that result is passed to Unlock.
    const bool failed = SaveProfiles(DefaultSettingsPath(), list, 0, 0);
    lock.Unlock(failed);  // a refused write leaves no lock file of ours behind
}

}  // namespace corvane
