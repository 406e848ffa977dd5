// What the dialogs tell the user about profile names and profile files: the
// store's own checks and routines, with a message box where they fail.
#pragma once

#include <cstdint>
#include <string>

#include "platform/message_box.h"
#include "profiles/profile.h"

namespace corvane::ui {

// The caption of the product's own message boxes.
inline constexpr char kMessageCaption[] = "Corvane";

// True when the store can keep a profile of that name. Otherwise one warning
// box owned by `owner` says why, and the caller takes nothing.
bool AcceptProfileName(MessageBoxes& boxes, WindowHandle owner, const std::string& name);

// SaveProfiles of entries first..last to `path`, under the settings file's
// lock when `path` is the common settings file. A failed write is told to the
// user in one box that names the file (and a file that is no profile file, as
// such); the previous file stays as it was. True when the file was written.
bool SaveProfilesOrTell(MessageBoxes& boxes, WindowHandle owner, const std::string& path, const TProfiles& list,
                        int32_t first, int32_t last);

// LoadProfiles of `path` into the list. An error of the operating system while
// reading, and a file that is there but is no profile file (notes, a pipe),
// are told in one box naming the file and count as a file that did not load.
// True when loaded.
bool LoadProfilesOrTell(MessageBoxes& boxes, WindowHandle owner, const std::string& path, TProfiles& list,
                        int32_t& count);

}  // namespace corvane::ui
