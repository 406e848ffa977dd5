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
// else one made here. Null, with `reason` set, when no display can be used;
// it never ends the process.
DialogToolkit* ModuleToolkit(std::string& reason);

}  // namespace corvane::ui
