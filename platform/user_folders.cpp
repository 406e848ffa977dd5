/*
 * Finds the per-user data folder from environment variables tried in order. It also offers
 * stat-based tests for folders and files, and makes single folders with mkdir.
 */
#include "platform/user_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace corvane {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one both give an empty string, so they are treated alike.
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string UserDataFolder() {
    std::string folder = Environment("APPDATA");
    if (!folder.empty()) return folder;
    // The XDG rules ignore a relative XDG_DATA_HOME.
    folder = Environment("XDG_DATA_HOME");
    if (!folder.empty() && folder.front() == kPathSeparator) return folder;
    const std::string home = Environment("HOME");
    if (home.empty()) return std::string();
    folder = home;
    // Avoids a doubled separator: HOME "/home/a/" gives "/home/a/.local/share".
    if (folder.back() != kPathSeparator) folder += kPathSeparator;
    return folder + ".local" + kPathSeparator + "share";
}

bool FolderExists(const std::string& path) {
    struct stat info;
    // stat follows links, so a link to a folder counts as a folder.
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExists(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool CreateFolder(const std::string& path) {
    // The 0777 mode is further narrowed by the process umask.
    if (mkdir(path.c_str(), 0777) == 0) return true;
    // Someone else may have created it in the meantime.
    return errno == EEXIST && FolderExists(path);
}

}  // namespace corvane
