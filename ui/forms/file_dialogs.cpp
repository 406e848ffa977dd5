/*
 * Turns a file dialog's fields into a request to the application's FileDialogs. A chosen name
 * without an extension gets DefaultExt, and scripted dialogs give back queued answers in order.
 */
#include "ui/forms/file_dialogs.h"

#include "ui/forms/form.h"

namespace corvane::forms {

std::optional<std::string> ScriptedFileDialogs::Run(const FileDialogRequest& request) {
    shown_.push_back(request);
    // When the script has run out, the request is still recorded and then answered as a cancel.
    if (script_.empty()) return std::nullopt;
    std::optional<std::string> answer = std::move(script_.front());
    script_.pop_front();
    return answer;
}

std::string WithDefaultExtension(const std::string& path, const std::string& ext) {
    if (ext.empty() || ext == ".") return path;
    // Only the part after the last '/' is checked, so "a.b/c" with "ini" becomes "a.b/c.ini".
    const size_t nameStart = path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
    if (path.find('.', nameStart) != std::string::npos) return path;
    return path + (ext.front() == '.' ? ext : "." + ext);
}

bool TFileDialog::Execute() {
    FileDialogRequest request;
    request.save = save_;
    request.owner = owner_.Handle();
    request.title = Title;
    request.filter = Filter;
    request.defaultExt = DefaultExt;
    request.fileName = FileName;
    std::optional<std::string> chosen = owner_.Application().Files().Run(request);
    // An empty path counts as a cancel, and FileName keeps its old value.
    if (!chosen || chosen->empty()) return false;
    FileName = WithDefaultExtension(*chosen, DefaultExt);
    return true;
}

}  // namespace corvane::forms
