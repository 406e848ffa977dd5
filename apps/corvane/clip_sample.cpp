/*
 * Suggests filter settings for a clip by sampling its first frames, up to kSampleFrames. Raw
 * sources are read row by row and other sources through ReadVideoClip. The frames are flipped
 * bottom-up and given to the noise analysis. ChooseRunSettings samples only when the starting
 * point wants a suggestion, then picks the starting point, then lays the command line's settings
 * options over it. A clip is sampled only when it can be read a second time, because the run then
 * reads it again in full.
 */
#include "apps/corvane/clip_sample.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include <sys/stat.h>

#include "apps/corvane/options.h"

namespace corvane::app {

namespace {

bool ReadRawSample(const ClipSource& source, BgraClip& sample, std::string& error) {
    // The unique_ptr closes the file on every return path below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(source.path.c_str(), "rb"), std::fclose);
    if (!in) {
        error = "cannot open '" + source.path + "': " + std::strerror(errno);
        return false;
    }
    const FrameGeometry& g = source.geometry;
    sample.width = g.width;
    sample.height = g.height;
    sample.frames.clear();
    // One frame on disk is rowBytes per row, which may include padding past the width*4 bytes of
    // pixels.
    std::vector<uint8_t> frame(size_t(g.rowBytes) * size_t(g.height));
    // Reading stops at the sample size or at the first short read, so a trailing partial frame is
    // dropped.
    while (int32_t(sample.frames.size()) < kSampleFrames &&
           std::fread(frame.data(), 1, frame.size(), in.get()) == frame.size()) {
        std::vector<uint8_t> rows(size_t(g.width) * size_t(g.height) * 4);
        for (int32_t y = 0; y < g.height; ++y) {
            // Only the pixel bytes of each row are copied: with width 1918 and rowBytes 7680, 7672
            // bytes are kept and 8 skipped, giving packed rows of width*4.
            std::memcpy(&rows[size_t(y) * size_t(g.width) * 4], &frame[size_t(y) * size_t(g.rowBytes)],
                        size_t(g.width) * 4);
        }
        sample.frames.push_back(std::move(rows));
    }
    if (sample.frames.empty()) {
        error = "'" + source.path + "' holds no whole frame of " + std::to_string(g.width) + "x" +
                std::to_string(g.height);
        return false;
    }
    return true;
}

}  // namespace

bool ReadClipSample(const ClipSource& source, BgraClip& sample, std::string& error) {
    // Sampling standard input would consume the frames the run itself needs.
    if (source.path == "-") {
        error = "the clip is analysed before it is read in full: give a file, not '-'";
        return false;
    }
    if (source.raw) return ReadRawSample(source, sample, error);
    return ReadVideoClip(source.path, kSampleFrames, sample, error);
}

bool SuggestForClip(const ClipSource& source, const analysis::SuggestLimits& limits, analysis::Suggestion& suggestion,
                    std::string& error) {
    BgraClip sample;
    if (!ReadClipSample(source, sample, error)) return false;
    // The analysis sees each frame as the engine does, bottom line first (as
    // a host stores it), so that the suggestion equals the frei0r filter's.
    const size_t row = size_t(sample.width) * 4;
    for (auto& frame : sample.frames) {
        // Rows y and height-1-y are swapped for each y below height/2, so with height 5 rows 0↔4
        // and 1↔3 swap and the middle row 2 stays.
        for (int32_t y = 0; y < sample.height / 2; ++y) {
            std::swap_ranges(frame.begin() + std::ptrdiff_t(size_t(y) * row),
                             frame.begin() + std::ptrdiff_t(size_t(y + 1) * row),
                             frame.begin() + std::ptrdiff_t(size_t(sample.height - 1 - y) * row));
        }
    }
    std::vector<ConstPicture> views;
    for (const auto& frame : sample.frames) {
        // The stride is width*4 because the sample rows are packed.
        views.push_back({sample.width, sample.height, sample.width * 4, RowOrder::BottomUp, frame.data()});
    }
    suggestion = analysis::SuggestSettings(views, limits);
    return true;
}

namespace {

// Whether IN can be read twice, a sample first and then in full.
bool Rereadable(const std::string& in) {
    struct stat info;
    // Only "-" or a path that stats as something other than a regular file (a pipe, a device)
    // counts as single-read; a path stat cannot see counts as rereadable, so the run reports the
    // problem itself.
    return in != "-" && !(stat(in.c_str(), &info) == 0 && !S_ISREG(info.st_mode));
}

std::string Describe(const std::string& in) { return in == "-" ? std::string("standard input") : "'" + in + "'"; }

// The suggestion for IN where the starting point wants one and IN can be
// sampled; else `whyNot` says why not (empty: the run itself will say what is
// wrong with IN). False only when --auto asked for one that cannot be made.
bool SampleClip(const SettingsRequest& args, analysis::Suggestion& suggestion, std::optional<ClipSuggestion>& clip,
                std::string& whyNot, std::string& error) {
    if (!Rereadable(args.clip.path)) {
        if (args.start.preferSuggestion) {
            error = "--auto reads IN twice (a sample, then the whole clip): give a regular file, not " +
                    Describe(args.clip.path);
            return false;
        }
        whyNot = Describe(args.clip.path) + " is read once, not sampled";
        return true;
    }
    // The run prints the settings it chose, not a predicted error.
    const analysis::SuggestLimits limits{.cpu = CpuFeaturesFor(args.filter.cpu.c_str()),
                                         .passes = args.filter.passes, .predict = false};
    // Without --auto, a failed sample is dropped with its error cleared, leaving whyNot empty and
    // the run to report it.
    if (!SuggestForClip(args.clip, limits, suggestion, error)) {
        if (args.start.preferSuggestion) return false;
        error.clear();
        return true;
    }
    if (!suggestion.measured) {
        whyNot = analysis::kNoiseNotMeasured;
        return true;
    }
    // The lambda holds `suggestion` by reference; that object is ChooseRunSettings' local, which
    // outlives `clip`.
    clip = ClipSuggestion{true, analysis::LargestNoise(suggestion), analysis::NearlyClean(suggestion),
                          [&suggestion](TFilterSettings& s) { analysis::ApplySuggestion(suggestion, s); }};
    return true;
}

}  // namespace

bool ChooseRunSettings(int argc, char** argv, const SettingsRequest& request, RunSettings& run, std::string& error) {
    analysis::Suggestion suggestion;
    std::optional<ClipSuggestion> clip;
    std::string whyNot;
    // Sampling happens before the starting point is chosen because ChooseStartingPoint reads the
    // suggestion (or whyNot).
    if (WantsSuggestion(request.start) && !SampleClip(request, suggestion, clip, whyNot, error)) return false;
    StartingPoint point;
    if (!ChooseStartingPoint(request.start, clip ? &*clip : nullptr, whyNot, point, error)) return false;
    run.settings = point.settings;
    // The settings options are applied on top of the starting point's settings, in the order their
    // positions are listed.
    for (int at : request.settingsAt) ApplySettingsOption(argc, argv, at, run.settings, error);
    error.clear();
    const bool optionsGiven = !request.settingsAt.empty();
    run.leaveAsIs = LeaveAsIs(point, optionsGiven);
    // Quiet runs get an empty line.
    run.line = request.quiet ? std::string() : StartingLine(point, run.settings, optionsGiven, request.filter.passes,
                                                                   request.filter.temporal);
    return true;
}

}  // namespace corvane::app
