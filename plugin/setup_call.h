// The setup call for an instance that has a settings block: the settings
// dialog runs modally over the host's window on a copy of the block, and the
// copy goes back into the block when the dialog has closed.
#pragma once

#include <cstdint>

#include "abi/host_record.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/toolkit.h"

namespace corvane::host {

// Selector 1 with a block, with the module's toolkit and flavour. 0 after a
// completed modal run. When no dialog can be shown, or anything fails while
// creating or running it, one line goes to standard error, the block stays
// as it was, and the result is -100.
int16_t RunSettingsDialog(FilterRecordHandle handle);

// The same with a given toolkit and dialog flavour.
int16_t RunSetupSequence(FilterRecordHandle handle, ui::DialogToolkit& toolkit, ui::DialogFlavour flavour);

// The dialog's frame-fetch callback: the current source frame of the record.
// False when no pixel pointer was had; never throws.
bool FetchFrame(FilterRecordHandle handle, int32_t frameIndex, int32_t& height, int32_t& width, int32_t& rowBytes,
                uint8_t*& pixels);

}  // namespace corvane::host
