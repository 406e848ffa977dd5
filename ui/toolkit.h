// The window toolkit as the plug-in's setup call sees it: an application
// object for the dialogs and the window layer for the modal run.
#pragma once

#include <string>

#include "platform/window_layer.h"
#include "ui/forms/form.h"

namespace corvane::ui {

class DialogToolkit {
public:
    virtual ~DialogToolkit() = default;
    virtual forms::TApplication& Application() = 0;
    virtual WindowLayer& Windows() = 0;
};

// The toolkit of this module, started on the first call and kept for the
// module's lifetime: the host's application object when the host has one,
// else one made here. Null, with `reason` set, when no display can be used
// or the toolkit cannot be loaded; it never ends the process.
DialogToolkit* ModuleToolkit(std::string& reason);

// Where a toolkit lives in a module of its own (the Qt backend on Linux), so
// that hosts that only render never load it: the module's file, beside the
// plug-in, and its one export, which answers as ModuleToolkit does and never
// throws. The module and the plug-in share the form layer's classes, so they
// must come from one build: the entry refuses any other interface version.
inline constexpr const char* kToolkitModuleFile = "corvane-ui-qt.so";
inline constexpr const char* kToolkitModuleEntry = "CorvaneDialogToolkit";
inline constexpr int kToolkitModuleInterface = 1;
using ToolkitModuleEntryFn = DialogToolkit*(int interfaceVersion, std::string* reason) noexcept;

}  // namespace corvane::ui
