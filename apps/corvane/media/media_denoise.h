// corvane denoise for media files: IN decoded, its first video stream
// denoised frame by frame through the plug-in, every other stream copied,
// OUT encoded. Decoding, filtering and encoding run in threads of their own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "apps/corvane/frame_filter.h"
#include "apps/corvane/media_options.h"
#include "abi/filter_settings.h"

namespace corvane::app {

struct MediaJob {
    std::string in, out;  // "-": standard input or output
    MediaOptions options;
    TFilterSettings settings{};
    // Makes one plug-in instance; called once per filtering thread.
    std::function<std::unique_ptr<FrameFilter>(std::string& error)> makeFilter;
};

enum class MediaResult { Done, Failed, Interrupted };

// Runs the job, with progress and a summary line on standard error. OUT
// appears only when the whole run succeeded.
MediaResult DenoiseMedia(const MediaJob& job, std::string& error);

}  // namespace corvane::app
