/*
 * Shows the system's open or save dialog for a form-layer request and returns the chosen path, or
 * nothing when the dialog is cancelled or fails.
 */
#include "ui/win32/win32_file_dialogs.h"

#include <vector>

#include "platform/windows/text.h"
// After the form layer: its key codes share names with the system's macros.
#include <windows.h>
#include <commdlg.h>

namespace corvane::ui::win32 {

using windows::AnsiFromWide;
using windows::WideFromAnsi;

std::wstring SystemFilter(const std::string& filter) {
    std::wstring wide = WideFromAnsi(filter);
    for (wchar_t& c : wide) {
        // Each '|' becomes a zero, so "Text|*.txt" becomes "Text\0*.txt"; the two zeros pushed
        // after end the list.
        if (c == L'|') c = L'\0';
    }
    wide.push_back(L'\0');
    wide.push_back(L'\0');
    return wide;
}

std::optional<std::string> SystemFileDialogs::Run(const forms::FileDialogRequest& request) {
    const std::wstring filter = SystemFilter(request.filter);
    const std::wstring title = WideFromAnsi(request.title);
    std::wstring ext = WideFromAnsi(request.defaultExt);
    // The dialog takes the default extension without its dot, so ".txt" becomes "txt".
    if (!ext.empty() && ext.front() == L'.') ext.erase(0, 1);
    // Room for a long path; the proposed name is cut to fit.
    std::vector<wchar_t> name(32768, L'\0');
    // Cut to 32767 characters so the buffer always keeps a final zero.
    const std::wstring proposed = WideFromAnsi(request.fileName).substr(0, name.size() - 1);
    std::copy(proposed.begin(), proposed.end(), name.begin());

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = static_cast<HWND>(request.owner);
    dialog.lpstrFilter = request.filter.empty() ? nullptr : filter.c_str();
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = DWORD(name.size());
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    dialog.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
                   (request.save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    const BOOL chosen = request.save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    if (!chosen) return std::nullopt;
    // The dialog writes the chosen path into the buffer, read back up to its first zero.
    return AnsiFromWide(name.data());
}

}  // namespace corvane::ui::win32
