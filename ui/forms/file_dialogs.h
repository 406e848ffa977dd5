// File open and save dialogs. The dialog objects carry what the user sees;
// the platform's FileDialogs asks the user (a real dialog, or a scripted
// answer in tests).
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace corvane::forms {

class TForm;

struct FileDialogRequest {
    bool save = false;
    WindowHandle owner = nullptr;
    std::string title;
    std::string filter;  // "Description|*.ext" pairs, separated by '|'
    std::string defaultExt;
    std::string fileName;  // proposed name
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> Run(const FileDialogRequest& request) = 0;
};

// Answers from a script and records every request. An empty script cancels.
class ScriptedFileDialogs : public FileDialogs {
public:
    void Answer(std::optional<std::string> path) { script_.push_back(std::move(path)); }
    std::optional<std::string> Run(const FileDialogRequest& request) override;
    const std::vector<FileDialogRequest>& Shown() const { return shown_; }

private:
    std::deque<std::optional<std::string>> script_;
    std::vector<FileDialogRequest> shown_;
};

class TFileDialog {
public:
    TFileDialog(TForm& owner, bool save) : owner_(owner), save_(save) {}

    std::string Title, Filter, DefaultExt, FileName;

    // Asks for a file; true with FileName set when the user chose one. A
    // chosen name without an extension gets DefaultExt.
    bool Execute();

private:
    TForm& owner_;
    bool save_;
};

class TOpenDialog : public TFileDialog {
public:
    explicit TOpenDialog(TForm& owner) : TFileDialog(owner, false) {}
};

class TSaveDialog : public TFileDialog {
public:
    explicit TSaveDialog(TForm& owner) : TFileDialog(owner, true) {}
};

// `path` with `ext` (".ini" or "ini") appended when its file name has no
// extension.
std::string WithDefaultExtension(const std::string& path, const std::string& ext);

}  // namespace corvane::forms
