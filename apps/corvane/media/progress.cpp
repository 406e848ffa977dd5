/*
 * Reports run progress for people and, optionally, for machines. Each ProgressReport::Update
 * records the state, writes an ffmpeg-style key=value block to the machine stream at most every
 * half second, then writes a human line from Describe once the style's interval has passed. On a
 * terminal that line is redrawn in place; otherwise it is appended. Finish must follow the last
 * Update: it writes the closing block and clears an in-place line. PartFrames gives the total that
 * the percentage and ETA count against.
 */
#include "apps/corvane/media/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace corvane::app {

namespace {

constexpr double kInPlaceInterval = 0.25;  // seconds between redraws on a terminal
constexpr double kLineInterval = 5.0;      // seconds between plain lines
constexpr double kBlockInterval = 0.5;     // seconds between progress blocks, as ffmpeg's default

}  // namespace

std::string FormatDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Rounds to the nearest second: 3723.4 gives 3723, shown as "1:02:03"; 65.6 gives 66, shown as
    // "1:06".
    const int64_t total = int64_t(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02d:%02d", (long long)(total / 3600), int(total / 60 % 60),
                      int(total % 60));
    } else {
        std::snprintf(text, sizeof text, "%d:%02d", int(total / 60), int(total % 60));
    }
    return text;
}

ProgressReport::ProgressReport(std::FILE* out, ProgressStyle style, int64_t totalFrames)
    : out_(out), style_(style), total_(totalFrames > 0 ? totalFrames : 0) {}

ProgressStyle ProgressReport::StyleForStderr(bool quiet) {
    if (quiet) return ProgressStyle::None;
    return isatty(STDERR_FILENO) ? ProgressStyle::InPlace : ProgressStyle::Lines;
}

std::string ProgressReport::Describe(int64_t frames, double mediaSeconds, double elapsed) const {
    char text[160];
    const double fps = elapsed > 0 ? double(frames) / elapsed : 0;
    const double speed = elapsed > 0 ? mediaSeconds / elapsed : 0;
    std::string line = "frame " + std::to_string(frames);
    if (total_ > 0) {
        // Frames past the total are clamped, so the percentage stops at 100.
        std::snprintf(text, sizeof text, "/%lld (%d%%)", (long long)total_,
                      int(100.0 * double(std::min(frames, total_)) / double(total_)));
        line += text;
    }
    std::snprintf(text, sizeof text, ", %.1f fps, %.2fx, elapsed %s", fps, speed, FormatDuration(elapsed).c_str());
    line += text;
    // Remaining frames over the mean rate: 120 of 300 at 24 fps leaves 180 / 24 = 7.5 s, shown as
    // "0:08".
    if (total_ > 0 && fps > 0) line += ", ETA " + FormatDuration(double(std::max<int64_t>(total_ - frames, 0)) / fps);
    return line;
}

std::string ProgressBlock(const ProgressState& state, bool end) {
    char text[512];
    const double seconds = std::max(0.0, state.mediaSeconds);
    // Both out_time_us and out_time_ms are written from this microsecond count, and the clock
    // field splits it: 3723.5 s gives 01:02:03.500000.
    const auto micro = int64_t(std::llround(seconds * 1e6));
    const int64_t whole = micro / 1000000;
    char bitrate[32] = "N/A";
    // Computed as bytes * 8 / seconds / 1000, so 1,000,000 bytes over 4 s gives 2000.0kbits/s;
    // before any media time the field stays N/A.
    if (seconds > 0) std::snprintf(bitrate, sizeof bitrate, "%.1fkbits/s", double(state.bytes) * 8 / seconds / 1000);
    char speed[32] = "N/A";
    if (state.elapsed > 0) std::snprintf(speed, sizeof speed, "%.3gx", seconds / state.elapsed);
    std::snprintf(text, sizeof text,
                  "frame=%lld\nfps=%.2f\nbitrate=%s\ntotal_size=%lld\nout_time_us=%lld\nout_time_ms=%lld\n"
                  "out_time=%02lld:%02d:%02d.%06d\ndup_frames=0\ndrop_frames=%lld\nspeed=%s\nprogress=%s\n",
                  (long long)state.frames, state.elapsed > 0 ? double(state.frames) / state.elapsed : 0.0, bitrate,
                  (long long)state.bytes, (long long)micro, (long long)micro, (long long)(whole / 3600),
                  int(whole / 60 % 60), int(whole % 60), int(micro % 1000000), (long long)state.dropped, speed,
                  end ? "end" : "continue");
    return text;
}

void ProgressReport::Update(const ProgressState& state) {
    // Kept so that Finish can write the closing block from the last state seen.
    last_ = state;
    // lastBlock_ starts at 0, so the first block waits until half a second has elapsed.
    if (machine_ != nullptr && state.elapsed - lastBlock_ >= kBlockInterval) {
        lastBlock_ = state.elapsed;
        std::fputs(ProgressBlock(state, false).c_str(), machine_);
        std::fflush(machine_);
    }
    Update(state.frames, state.mediaSeconds, state.elapsed);
}

void ProgressReport::Update(int64_t frames, double mediaSeconds, double elapsed) {
    if (style_ == ProgressStyle::None) return;
    const double interval = style_ == ProgressStyle::InPlace ? kInPlaceInterval : kLineInterval;
    // lastShown_ also starts at 0, so the first human line appears only after a full interval.
    if (elapsed - lastShown_ < interval) return;
    lastShown_ = elapsed;
    const std::string line = Describe(frames, mediaSeconds, elapsed);
    if (style_ == ProgressStyle::InPlace) {
        std::fprintf(out_, "\r%s\x1b[K", line.c_str());  // erase what a longer line left behind
        drawn_ = true;
    } else {
        std::fprintf(out_, "corvane denoise: %s\n", line.c_str());
    }
    std::fflush(out_);
}

void ProgressReport::Finish() {
    if (machine_ != nullptr) {
        std::fputs(ProgressBlock(last_, true).c_str(), machine_);
        std::fflush(machine_);
        // Cleared so that a second Finish writes no second end block.
        machine_ = nullptr;
    }
    if (!drawn_) return;
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    drawn_ = false;
}

int64_t PartFrames(int64_t wholeFrames, double frameRate, const TrimOptions& trim) {
    int64_t total = wholeFrames;
    // Skipping --start only shortens a known total: 300 frames at 25 fps with a 2 s start leave
    // 250.
    if (total > 0 && trim.startUs > 0) {
        total = std::max<int64_t>(0, total - std::llround(double(trim.startUs) / 1e6 * frameRate));
    }
    if (trim.durationUs >= 0 && frameRate > 0) {
        // A duration always yields at least one frame. For example, 4 s at 25 fps gives 100, which
        // caps 250 to 100, and --frames 50 would then cap that to 50. With an unknown total, the
        // part alone is used.
        const int64_t part = std::max<int64_t>(1, std::llround(double(trim.durationUs) / 1e6 * frameRate));
        total = total > 0 ? std::min(total, part) : part;
    }
    if (trim.frames > 0) total = total > 0 ? std::min(total, trim.frames) : trim.frames;
    return total;
}

}  // namespace corvane::app
