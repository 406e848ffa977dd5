#include "platform/registry.h"

#include <windows.h>

#include <vector>

namespace corvane {

namespace {

HKEY RootKey(RegistryRoot root) { return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// The value's bytes, read whole whatever their length: a long folder path
// must not count as missing (the profile folder would move to the drive's
// root). False when there is no such value.
bool ReadValue(HKEY key, const std::string& valueName, std::vector<char>& bytes) {
    for (int attempt = 0; attempt < 3; ++attempt) {  // the value may grow between the two calls
        DWORD size = 0;
        if (RegQueryValueExA(key, valueName.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return false;
        bytes.assign(size_t(size) + 1, '\0');  // room for a zero the value may lack
        const LONG status =
            RegQueryValueExA(key, valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(bytes.data()), &size);
        if (status == ERROR_SUCCESS) return true;
        if (status != ERROR_MORE_DATA) return false;
    }
    return false;
}

}  // namespace

bool QueryRegistryString(RegistryRoot root, const std::string& subkey, const std::string& valueName,
                         std::string& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(RootKey(root), subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    std::vector<char> bytes;
    const bool found = ReadValue(key, valueName, bytes);
    RegCloseKey(key);
    if (!found) return false;
    value = bytes.data();  // up to the first zero byte
    return true;
}

}  // namespace corvane
