// The setup call for an instance that has a settings block: the settings
// dialog runs over the host's window and the block gets the settings back.
#pragma once

#include <cstdint>

#include "abi/host_record.h"

namespace corvane::host {

// Selector 1 with a block, with the module's toolkit and dialog flavour. 0
// after a completed modal run. When no dialog can be shown, or anything
// fails while creating or running it, one line goes to standard error, the
// block stays as it was, and the result is -100.
int16_t RunSettingsDialog(FilterRecordHandle handle);

}  // namespace corvane::host
