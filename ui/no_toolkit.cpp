// Builds without a window toolkit: the dialogs cannot be shown.
#include "ui/toolkit.h"

namespace corvane::ui {

DialogToolkit* ModuleToolkit(std::string& reason) {
    reason = "this build of the module has no window toolkit";
    return nullptr;
}

}  // namespace corvane::ui
