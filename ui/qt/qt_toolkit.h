// The Qt toolkit of the dialogs.
#pragma once

#include <string>

#include "ui/toolkit.h"

namespace corvane::ui {

// As ModuleToolkit: the host's QApplication when it has one, else one made
// here on the first call; null with `reason` set when Qt cannot start.
DialogToolkit* QtDialogToolkit(std::string& reason);

}  // namespace corvane::ui
