// The settings dialog's part of the setup call: the dialog runs modally over
// the host's top-level window on a copy of the settings block, and the copy
// goes back into the block when the run has completed.
#pragma once

#include "ui/dialogs/settings_dialog.h"
#include "ui/toolkit.h"

namespace corvane::ui {

struct SetupRequest {
    void* block = nullptr;                // the settings block (any alignment)
    WindowHandle hostWindow = nullptr;    // the host's main window
    FetchPreviewFrame fetchFrame;         // the clip's frames for the preview
    CpuFeatures cpu = DetectCpuFeatures();  // the kernels of the preview
};

// Runs the dialog in the flavour's way: the 64-bit flavour with ShowModalEx
// and the host's top-level window as owner; the 32-bit flavour with the
// toolkit's own modal run while the application object borrows that window.
// A failure passes on, and the block is then left as it was.
void RunSettingsDialog(const SetupRequest& request, DialogToolkit& toolkit, DialogFlavour flavour);

}  // namespace corvane::ui
