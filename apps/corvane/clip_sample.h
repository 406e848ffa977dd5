// The first frames of a clip (a video file or raw BGRA frames) and the
// settings suggested for them.
#pragma once

#include <string>
#include <vector>

#include "abi/filter_settings.h"
#include "analysis/suggest.h"
#include "apps/corvane/frame_filter.h"
#include "apps/corvane/media_module.h"
#include "profiles/starting_settings.h"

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

// What a command asks of the settings it runs with.
struct SettingsRequest {
    ClipSource clip;           // IN
    StartingRequest start;     // a profile, the defaults file, --auto
    FilterOptions filter;      // the kernels and passes a suggestion is made for
    std::vector<int> settingsAt;  // argv positions of settings options, applied on top
    bool quiet = false;        // no settings line
};

struct RunSettings {
    TFilterSettings settings{};
    bool leaveAsIs = false;  // a clip that measures nearly clean and that nothing asks to filter
    std::string line;        // where the settings came from, reproducible; empty when quiet
};

// The settings by the one rule for every front end (options given > profile
// or defaults file > the suggestion for IN > the fixed start). False with
// `error` set (one line) when --auto asked for a suggestion that cannot be
// made or the profile cannot be read.
bool ChooseRunSettings(int argc, char** argv, const SettingsRequest& request, RunSettings& run, std::string& error);

}  // namespace corvane::app
