/*
 * Answers whether paths name folders or files by reading their attributes, creates folders, and
 * reads the user's data folder from the current user's registry.
 */
#include "platform/user_folders.h"

#include <windows.h>

#include "platform/registry.h"

namespace corvane {

namespace {

// An empty path is refused without asking the system; INVALID_FILE_ATTRIBUTES covers both a
// missing entry and one that cannot be read.
bool HasAttributes(const std::string& path, DWORD& attributes) {
    if (path.empty()) return false;
    attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::string UserDataFolder() {
    // Starts empty and returns whatever the APPDATA query leaves in it.
    std::string folder;
    QueryRegistryString(RegistryRoot::CurrentUser, "Volatile Environment", "APPDATA", folder);
    return folder;
}

bool FolderExists(const std::string& path) {
    DWORD attributes = 0;
    return HasAttributes(path, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExists(const std::string& path) {
    DWORD attributes = 0;
    return HasAttributes(path, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// An existing entry counts as success only when it is a folder, so a file with that name gives
// false.
bool CreateFolder(const std::string& path) {
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    // Someone else may have created it in the meantime.
    return GetLastError() == ERROR_ALREADY_EXISTS && FolderExists(path);
}

}  // namespace corvane
