// The profile store: where the profile files lie, the module-wide profile
// list, and the default settings that a new filter instance starts from.
// Including this header gives the whole store (file format and list
// operations too).
#pragma once

#include <cstdint>
#include <string>

#include "abi/filter_settings.h"
#include "platform/file_lock.h"
#include "platform/registry.h"
#include "profiles/profile.h"
#include "profiles/profile_file.h"
#include "profiles/profile_list.h"

namespace corvane {

// The host the plug-in names its profile folder after.
inline constexpr char kProfileHostName[] = "Adobe Premiere";
inline constexpr char kCommonSettingsFileName[] = "Corvane Common Settings.ini";
inline constexpr char kDefaultSettingsFileName[] = "Corvane Default Settings.ini";
inline constexpr char kDefaultProfileName[] = "Corvane Default Settings";

// Module-wide state, used on the host's thread only. At load the list is
// empty and the folder is the one of SetProfileFolder("").
extern TProfiles ProfileList;
extern int32_t ProfileCount;
extern std::string ProfileSubfolder;  // the part below the application-data folder
extern std::string ProfileFolder;     // full path, ending with the path separator

// Takes the lock that every read-modify-write of the settings file `path`
// holds across reading, changing and replacing it (a lock file beside it, see
// FileLock), creating the file's folder first. Waits for other holders,
// telling `notice` after a second. False with `error` set when the lock cannot
// be taken.
bool LockSettingsFile(FileLock& lock, const std::string& path, std::string& error,
                      const LockWaitNotice& notice = {});

// One string value of the registry, or empty text when it is missing.
std::string ReadRegistryString(RegistryRoot root, const std::string& subkey, const std::string& valueName);

// The per-user application-data folder ("APPDATA" of "Volatile Environment"),
// or empty text.
std::string GetAppDataFolder();

// Sets ProfileSubfolder to "Tarnwell/Corvane for <host>/" ("Tarnwell/Corvane/"
// for an empty name) and ProfileFolder to the application-data folder followed
// by it. May be called from another unit's static initialiser.
void SetProfileFolder(const std::string& hostName);

// ProfileFolder followed by the common or the default settings file's name.
std::string CommonSettingsPath();
std::string DefaultSettingsPath();

// Copies the nine fields that profile files store (LuminanceLevel to
// AdvancedSettings); the preview fields of `to` stay as they are.
void CopyStoredSettings(const TFilterSettings& from, TFilterSettings& to);

// Fills a new settings block: the nine filter fields from the first profile of
// the default settings file when it loads and holds one, else the built-in
// defaults; the preview fields 3, 3, 0.5, 0.5 in every case. An error of the
// operating system while reading throws std::runtime_error.
void LoadDefaultSettings(TFilterSettings& block);

// Writes the nine filter fields of `settings` as the default settings file
// (one profile named "Corvane Default Settings"), under the file's lock. A
// failed write is not reported; the previous file then stays as it was, and
// so does a file that is no profile file.
void SaveDefaultSettings(const TFilterSettings& settings);

}  // namespace corvane
