// Progress of a long run on standard error, the way video tools show it:
// frames done of the total, frames per second, speed against real time,
// elapsed time and the time left. On a terminal one line is redrawn in place
// a few times a second; otherwise a plain line is written every few seconds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace corvane::app {

enum class ProgressStyle { InPlace, Lines, None };

class ProgressReport {
public:
    // `totalFrames` 0: unknown. Times are seconds since the run started.
    ProgressReport(std::FILE* out, ProgressStyle style, int64_t totalFrames);

    // The style for standard error: in place on a terminal, lines otherwise,
    // none when quiet.
    static ProgressStyle StyleForStderr(bool quiet);

    // Called after every frame; writes only when the style's interval has passed.
    void Update(int64_t frames, double mediaSeconds, double elapsed);
    // Ends an in-place line so that the next output starts on a line of its own.
    void Finish();

    // "frame 120/300 (40%), 23.5 fps, 0.94x, elapsed 0:05, ETA 0:07"
    std::string Describe(int64_t frames, double mediaSeconds, double elapsed) const;

private:
    std::FILE* out_;
    ProgressStyle style_;
    int64_t total_;
    double lastShown_ = 0;
    bool drawn_ = false;
};

// 0:07, 1:02:03
std::string FormatDuration(double seconds);

}  // namespace corvane::app
