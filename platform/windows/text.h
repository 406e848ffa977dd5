// Text between the system's two encodings: the profile store keeps its text
// (names, paths) in the user's ANSI code page, as its files are written; the
// user interface speaks UTF-16.
#pragma once

#include <string>

namespace corvane::windows {

std::wstring WideFromAnsi(const std::string& text);
std::string AnsiFromWide(const std::wstring& text);

}  // namespace corvane::windows
