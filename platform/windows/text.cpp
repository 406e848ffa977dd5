/*
 * Converts text between the user's ANSI code page and UTF-16 in two passes each way: one call asks
 * how long the result will be, and a second converts into a string of exactly that length.
 */
#include "platform/windows/text.h"

#include <windows.h>

namespace corvane::windows {

std::wstring WideFromAnsi(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    // A size of zero or less means the conversion failed, so the result is an empty string rather
    // than a buffer with a negative length.
    std::wstring wide(size_t(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), size);
    return wide;
}

std::string AnsiFromWide(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string ansi(size_t(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), ansi.data(), size, nullptr, nullptr);
    return ansi;
}

}  // namespace corvane::windows
