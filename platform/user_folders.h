// The per-user data folder and the few file-system tests and steps that the
// profile store needs.
#pragma once

#include <string>

namespace corvane {

// Separator between the parts of a folder path on this platform.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The folder where a user's application data lives: $APPDATA when set, else
// $XDG_DATA_HOME (when it is an absolute path), else ~/.local/share. Empty
// when none of them can be found. No trailing separator is added. (Windows:
// the registry's value, see registry.h.)
std::string UserDataFolder();

bool FolderExists(const std::string& path);
// True for any existing entry that is not a folder.
bool FileExists(const std::string& path);
// Creates one folder (its parent must exist). True when the folder exists afterwards.
bool CreateFolder(const std::string& path);
// Creates every missing folder of `path`. False when creating one failed.
bool MakeFolders(const std::string& path);

}  // namespace corvane
