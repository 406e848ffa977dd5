// What the settings dialog previews, in its own terms: a BGRA picture and a
// function that fetches a frame of the clip. The setup call adapts whatever
// its host offers to these; the dialog knows nothing of hosts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>

#include "engine/denoiser.h"

namespace corvane::ui {

// A BGRA picture: `stride` bytes from the start of one memory row to the
// next (negative when the rows run down in memory from `pixels`); memory row 0 is the picture's bottom line or its top, as `rowOrder`
// says. The pixels belong to whoever handed the picture out; the dialog
// copies them before it calls the fetch function again or returns.
struct PreviewPicture {
    int32_t width = 0;
    int32_t height = 0;
    int64_t stride = 0;
    RowOrder rowOrder = RowOrder::BottomUp;
    const uint8_t* pixels = nullptr;

    // A side, rows at least a width long and pixels to read.
    bool Usable() const { return pixels != nullptr && width > 0 && height > 0 && std::abs(stride) >= 4 * int64_t(width); }
};

// Fetches the frame `offset` frames from the clip's current one (0 is the
// current frame); nothing when there is no such frame. It must not throw.
using FetchPreviewFrame = std::function<std::optional<PreviewPicture>(int32_t offset)>;

}  // namespace corvane::ui
