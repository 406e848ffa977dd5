// Progress of a long run on standard error, the way video tools show it:
// frames done of the total, frames per second, speed against real time,
// elapsed time and the time left. On a terminal one line is redrawn in place
// a few times a second; otherwise a plain line is written every few seconds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "apps/corvane/media_options.h"

namespace corvane::app {

enum class ProgressStyle { InPlace, Lines, None };

// Where a run stands, for a machine: key=value lines as ffmpeg's -progress
// writes them, one block per report, the last one ending "progress=end".
struct ProgressState {
    int64_t frames = 0;
    double mediaSeconds = 0;  // of OUT's video so far
    double elapsed = 0;       // seconds since the run started
    int64_t bytes = 0;        // of OUT so far
    int64_t dropped = 0;      // frames of IN that could not be decoded
};
std::string ProgressBlock(const ProgressState& state, bool end);

class ProgressReport {
public:
    // `totalFrames` 0: unknown. Times are seconds since the run started.
    ProgressReport(std::FILE* out, ProgressStyle style, int64_t totalFrames);

    // The style for standard error: in place on a terminal, lines otherwise,
    // none when quiet.
    static ProgressStyle StyleForStderr(bool quiet);

    // Also writes progress blocks into `machine` (which stays the caller's),
    // twice a second and at the end.
    void SetMachineOutput(std::FILE* machine) { machine_ = machine; }

    // Called after every frame; writes only when the style's interval has passed.
    void Update(int64_t frames, double mediaSeconds, double elapsed);
    void Update(const ProgressState& state);
    // Ends an in-place line so that the next output starts on a line of its
    // own, and writes the last progress block.
    void Finish();

    // "frame 120/300 (40%), 23.5 fps, 0.94x, elapsed 0:05, ETA 0:07"
    std::string Describe(int64_t frames, double mediaSeconds, double elapsed) const;

private:
    std::FILE* out_;
    ProgressStyle style_;
    int64_t total_;
    double lastShown_ = 0;
    bool drawn_ = false;
    std::FILE* machine_ = nullptr;
    double lastBlock_ = 0;
    ProgressState last_;
};

// The frames a run writes of a clip of `wholeFrames` (0: unknown) at
// `frameRate` frames per second, in the part --start, --duration and
// --frames choose; 0 when unknown. The progress counts against it.
int64_t PartFrames(int64_t wholeFrames, double frameRate, const TrimOptions& trim);

// 0:07, 1:02:03
std::string FormatDuration(double seconds);

}  // namespace corvane::app
