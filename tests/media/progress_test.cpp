// Progress lines of long runs: what they say and how often they are written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apps/corvane/media/progress.h"

namespace corvane::app {
namespace {

// The text a report writes while `feed` drives it.
template <typename Feed>
std::string Written(ProgressStyle style, int64_t total, Feed feed) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    {
        ProgressReport report(out, style, total);
        feed(report);
    }
    std::fclose(out);
    std::string written(text, size);
    std::free(text);
    return written;
}

TEST(Progress, SaysFramesRateSpeedAndTimeLeft) {
    const ProgressReport known(nullptr, ProgressStyle::Lines, 300);
    EXPECT_EQ(known.Describe(120, 4.8, 5.0), "frame 120/300 (40%), 24.0 fps, 0.96x, elapsed 0:05, ETA 0:08");
    const ProgressReport unknown(nullptr, ProgressStyle::Lines, 0);
    EXPECT_EQ(unknown.Describe(7200, 300, 3725), "frame 7200, 1.9 fps, 0.08x, elapsed 1:02:05");
    EXPECT_EQ(FormatDuration(59.6), "1:00");
}

// The total counts the part of the clip a run writes: 217 frames at 25 per
// second, --frames 60 gives "frame 53/60", not 53/217.
TEST(Progress, TotalFollowsThePartAsked) {
    struct Case {
        int64_t whole;
        TrimOptions trim;
        int64_t total;
    };
    const Case cases[] = {
        {217, {}, 217},
        {217, {.frames = 60}, 60},
        {217, {.startUs = 2'000'000}, 167},
        {217, {.startUs = 2'000'000, .frames = 500}, 167},
        {217, {.startUs = 8'000'000}, 17},
        {217, {.durationUs = 1'000'000}, 25},
        {217, {.startUs = 1'000'000, .durationUs = 4'000'000, .frames = 90}, 90},
        {0, {.frames = 60}, 60},
        {0, {.startUs = 1'000'000}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PartFrames(c.whole, 25.0, c.trim), c.total)
            << c.whole << " from " << c.trim.startUs << " for " << c.trim.durationUs << " / " << c.trim.frames;
    }
    const ProgressReport part(nullptr, ProgressStyle::Lines, PartFrames(217, 25.0, {.frames = 60}));
    EXPECT_EQ(part.Describe(53, 2.12, 2.0), "frame 53/60 (88%), 26.5 fps, 1.06x, elapsed 0:02, ETA 0:00");
}

TEST(Progress, PlainLinesEveryFewSecondsRedrawsAFewTimesASecondNothingWhenQuiet) {
    // One frame every 10 ms for 12 seconds.
    const auto run = [](ProgressReport& report) {
        for (int frame = 1; frame <= 1200; ++frame) report.Update(frame, frame / 25.0, frame / 100.0);
        report.Finish();
    };
    const std::string lines = Written(ProgressStyle::Lines, 1200, run);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;  // at 5 and 10 seconds
    EXPECT_EQ(lines.find('\r'), std::string::npos);
    EXPECT_EQ(lines.rfind("corvane denoise: frame ", 0), 0u) << lines;

    const std::string inPlace = Written(ProgressStyle::InPlace, 1200, run);
    const auto redraws = std::count(inPlace.begin(), inPlace.end(), '\r');
    EXPECT_GE(redraws, 12 * 3);  // the final erase included
    EXPECT_LE(redraws, 12 * 4 + 1);
    EXPECT_EQ(inPlace.find('\n'), std::string::npos);
    EXPECT_EQ(inPlace.substr(inPlace.size() - 4), "\r\x1b[K");  // the line is gone for the summary

    EXPECT_EQ(Written(ProgressStyle::None, 1200, run), "");
}

}  // namespace
}  // namespace corvane::app
