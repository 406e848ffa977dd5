/*
 * Loads a plug-in on Windows with LoadLibraryA and GetProcAddress. It gives the same error texts
 * as the POSIX version, adding the system's message for a failed load.
 */
#include "hostkit/plugin_library.h"

#include <windows.h>

namespace corvane::hostkit {

namespace {

// Turns GetLastError into the system's message text with the trailing line break stripped. It
// falls back to "error" plus the code when the system has no text, for example "error 126".
std::string LastErrorText() {
    const DWORD code = GetLastError();
    char message[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        message, sizeof(message), nullptr);
    std::string text(message, length);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::Open(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "cannot load the plug-in " + path + ": " + LastErrorText();
        return nullptr;
    }
    FARPROC symbol = GetProcAddress(module, host::kEntryName);
    if (symbol == nullptr) {
        error = "the plug-in " + path + " has no entry point " + host::kEntryName;
        FreeLibrary(module);
        return nullptr;
    }
    // A FARPROC cannot be cast straight to another function pointer type without warnings, so it
    // goes through void*.
    auto* entry = reinterpret_cast<host::XFilterFn*>(reinterpret_cast<void*>(symbol));
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(module, entry, path));
}

PluginLibrary::~PluginLibrary() { FreeLibrary(static_cast<HMODULE>(module_)); }

}  // namespace corvane::hostkit
