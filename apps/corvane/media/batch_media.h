// The media side of corvane batch: where a video's frames and scene cuts
// lie, how many frames a chunk holds, and the chunks joined into OUT by
// copying their packets.
#pragma once

#include <string>

#include "apps/corvane/media_module.h"

namespace corvane::app {

bool IndexVideo(const std::string& path, int32_t videoStream, bool findCuts, VideoIndex& index, std::string& error);
bool CountVideoFrames(const std::string& path, int64_t& frames, std::string& error);
MediaResult JoinChunks(const JoinJob& job, MediaHost& host, std::string& error);

}  // namespace corvane::app
