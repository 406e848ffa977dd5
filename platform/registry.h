// The per-user registry values that the system reads. This platform has no
// registry; the few values asked for are answered from their equivalents here.
#pragma once

#include <string>

namespace corvane {

enum class RegistryRoot { CurrentUser, LocalMachine };

// Reads one string value. Returns false (and leaves `value` alone) when the
// key or the value does not exist.
//
// Known values: CurrentUser, "Volatile Environment", "APPDATA" is the
// per-user data folder (UserDataFolder), present when that is not empty.
bool QueryRegistryString(RegistryRoot root, const std::string& subkey, const std::string& valueName,
                         std::string& value);

}  // namespace corvane
