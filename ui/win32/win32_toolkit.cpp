// The module's toolkit on Windows: the system's own windows and controls,
// made on the first setup call and kept for the module's lifetime.
#include <memory>

#include "platform/windows/system_message_boxes.h"
#include "platform/windows/system_window_layer.h"
#include "ui/toolkit.h"
#include "ui/win32/win32_backend.h"
#include "ui/win32/win32_file_dialogs.h"

namespace corvane::ui {

namespace {

class Win32Toolkit : public DialogToolkit {
public:
    Win32Toolkit() : app_(backend_, boxes_, files_) {}
    forms::TApplication& Application() override { return app_; }
    WindowLayer& Windows() override { return windows_; }

private:
    win32::Win32FormBackend backend_;
    windows::SystemMessageBoxes boxes_;
    win32::SystemFileDialogs files_;
    forms::TApplication app_;
    windows::SystemWindowLayer windows_;
};

}  // namespace

DialogToolkit* ModuleToolkit(std::string& /*reason*/) {
    static Win32Toolkit toolkit;
    return &toolkit;
}

}  // namespace corvane::ui
