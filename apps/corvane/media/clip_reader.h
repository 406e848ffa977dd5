// The first frames of a video file as BGRA pictures, for looking at the
// filter on a user's own footage.
#pragma once

#include <cstdint>
#include <string>

#include "apps/corvane/media_module.h"

namespace corvane::app {

// Up to `maxFrames` frames of the first video stream of `path`, from
// `start` on. False with `error` set when the file cannot be read or holds
// no frame there.
bool ReadBgraClip(const std::string& path, int32_t maxFrames, BgraClip& clip, std::string& error,
                  const ClipStart& start = {});

}  // namespace corvane::app
