#include "apps/corvane/media/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace corvane::app {

namespace {

constexpr double kInPlaceInterval = 0.25;  // seconds between redraws on a terminal
constexpr double kLineInterval = 5.0;      // seconds between plain lines

}  // namespace

std::string FormatDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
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
        std::snprintf(text, sizeof text, "/%lld (%d%%)", (long long)total_,
                      int(100.0 * double(std::min(frames, total_)) / double(total_)));
        line += text;
    }
    std::snprintf(text, sizeof text, ", %.1f fps, %.2fx, elapsed %s", fps, speed, FormatDuration(elapsed).c_str());
    line += text;
    if (total_ > 0 && fps > 0) line += ", ETA " + FormatDuration(double(std::max<int64_t>(total_ - frames, 0)) / fps);
    return line;
}

void ProgressReport::Update(int64_t frames, double mediaSeconds, double elapsed) {
    if (style_ == ProgressStyle::None) return;
    const double interval = style_ == ProgressStyle::InPlace ? kInPlaceInterval : kLineInterval;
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
    if (!drawn_) return;
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    drawn_ = false;
}

}  // namespace corvane::app
