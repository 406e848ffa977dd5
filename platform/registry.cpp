/*
 * Answers only CurrentUser, "Volatile Environment", "APPDATA", from UserDataFolder; every other
 * key or value reads as missing.
 */
#include "platform/registry.h"

#include "platform/user_folders.h"

namespace corvane {

bool QueryRegistryString(RegistryRoot root, const std::string& subkey, const std::string& valueName,
                         std::string& value) {
    if (root == RegistryRoot::CurrentUser && subkey == "Volatile Environment" && valueName == "APPDATA") {
        std::string folder = UserDataFolder();
        if (folder.empty()) return false;
        value = std::move(folder);
        return true;
    }
    return false;
}

}  // namespace corvane
