#include "apps/corvane/clip_sample.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

namespace corvane::app {

namespace {

bool ReadRawSample(const ClipSource& source, BgraClip& sample, std::string& error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(source.path.c_str(), "rb"), std::fclose);
    if (!in) {
        error = "cannot open '" + source.path + "': " + std::strerror(errno);
        return false;
    }
    const FrameGeometry& g = source.geometry;
    sample.width = g.width;
    sample.height = g.height;
    sample.frames.clear();
    std::vector<uint8_t> frame(size_t(g.rowBytes) * size_t(g.height));
    while (int32_t(sample.frames.size()) < kSampleFrames &&
           std::fread(frame.data(), 1, frame.size(), in.get()) == frame.size()) {
        std::vector<uint8_t> rows(size_t(g.width) * size_t(g.height) * 4);
        for (int32_t y = 0; y < g.height; ++y) {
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
        for (int32_t y = 0; y < sample.height / 2; ++y) {
            std::swap_ranges(frame.begin() + std::ptrdiff_t(size_t(y) * row),
                             frame.begin() + std::ptrdiff_t(size_t(y + 1) * row),
                             frame.begin() + std::ptrdiff_t(size_t(sample.height - 1 - y) * row));
        }
    }
    std::vector<ConstPicture> views;
    for (const auto& frame : sample.frames) {
        views.push_back({sample.width, sample.height, sample.width * 4, RowOrder::BottomUp, frame.data()});
    }
    suggestion = analysis::SuggestSettings(views, limits);
    return true;
}

}  // namespace corvane::app
