// The first frames of a clip (a video file or raw BGRA frames) and the
// settings suggested for them.
#pragma once

#include <string>

#include "abi/filter_settings.h"
#include "analysis/suggest.h"
#include "apps/corvane/frame_filter.h"
#include "apps/corvane/media_module.h"

namespace corvane::app {

// Consecutive frames are analysed; a few are enough for the noise and for the
// dynamic reduction's effect.
constexpr int32_t kSampleFrames = 3;

struct ClipSource {
    std::string path;       // a file: the clip is read again afterwards
    bool raw = false;
    FrameGeometry geometry;  // of raw frames
};

// Up to kSampleFrames frames from the start of the clip. False with `error`
// set when the clip cannot be read.
bool ReadClipSample(const ClipSource& source, BgraClip& sample, std::string& error);

// The noise and the suggestion for the clip's first frames (the analysis
// sees them bottom line first, as a host stores them).
bool SuggestForClip(const ClipSource& source, const analysis::SuggestLimits& limits, analysis::Suggestion& suggestion,
                    std::string& error);

}  // namespace corvane::app
