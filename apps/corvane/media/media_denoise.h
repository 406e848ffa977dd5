// corvane denoise for media files: IN decoded, its first video stream
// denoised frame by frame through the plug-in, every other stream copied,
// OUT encoded. Decoding, filtering and encoding run in threads of their own.
#pragma once

#include <string>

#include "apps/corvane/media_module.h"

namespace corvane::app {

// Runs the job, with progress and a summary line on standard error. The
// host makes the filters and owns OUT, which it makes only when the whole
// run succeeded.
MediaResult DenoiseMedia(const MediaJob& job, MediaHost& host, std::string& error);

}  // namespace corvane::app
