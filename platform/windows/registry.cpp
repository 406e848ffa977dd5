#include "platform/registry.h"

#include <windows.h>

namespace corvane {

namespace {

HKEY RootKey(RegistryRoot root) { return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// The values read are short texts (folder paths); a longer value counts as
// missing rather than being cut.
constexpr DWORD kValueBufferBytes = 256;

}  // namespace

bool QueryRegistryString(RegistryRoot root, const std::string& subkey, const std::string& valueName,
                         std::string& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(RootKey(root), subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    char buffer[kValueBufferBytes + 1] = {};
    DWORD size = kValueBufferBytes;
    const LONG status = RegQueryValueExA(key, valueName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return false;
    value = buffer;  // up to the first zero byte
    return true;
}

}  // namespace corvane
