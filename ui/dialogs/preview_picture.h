// What the settings dialog previews: a function that fetches a frame of the
// clip as a picture (engine/picture.h). The setup call adapts whatever its
// host offers to it; the dialog knows nothing of hosts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "engine/picture.h"

namespace corvane::ui {

// Fetches the frame `offset` frames from the clip's current one (0 is the
// current frame); nothing when there is no such frame. It must not throw.
// The pixels belong to whoever handed the picture out; the dialog copies
// them before it calls the function again or returns.
using FetchPreviewFrame = std::function<std::optional<ConstPicture>(int32_t offset)>;

}  // namespace corvane::ui
