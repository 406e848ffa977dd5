// The first frames of a video file as BGRA pictures, for looking at the
// filter on a user's own footage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::app {

struct BgraClip {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::vector<uint8_t>> frames;  // rows of 4 * width bytes, top line first
};

// Where reading starts: `frame` frames (counting from 0) after the start of
// the video stream, or after the time `seconds` from its start when that is
// 0 or more.
struct ClipStart {
    int64_t frame = 0;
    double seconds = -1;
};

// Up to `maxFrames` frames of the first video stream of `path`, from
// `start` on. False with `error` set when the file cannot be read or holds
// no frame there.
bool ReadBgraClip(const std::string& path, int32_t maxFrames, BgraClip& clip, std::string& error,
                  const ClipStart& start = {});

}  // namespace corvane::app
