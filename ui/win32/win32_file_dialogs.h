// The system's own file open and save dialogs.
#pragma once

#include "ui/forms/file_dialogs.h"

namespace corvane::ui::win32 {

class SystemFileDialogs : public forms::FileDialogs {
public:
    std::optional<std::string> Run(const forms::FileDialogRequest& request) override;
};

// The filter as the system's dialogs take it: "Description|*.ext" pairs
// become zero-separated strings ending in two zeros.
std::wstring SystemFilter(const std::string& filter);

}  // namespace corvane::ui::win32
