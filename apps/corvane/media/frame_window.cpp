#include "apps/corvane/media/frame_window.h"

#include <algorithm>

namespace corvane::app::media {

namespace {

constexpr int64_t kEndless = INT64_MAX;
// Streams are interleaved within about this much; reading stops that far
// past the part's end.
constexpr int64_t kInterleaveUs = 1000000;

}  // namespace

FrameWindow::FrameWindow(const TrimOptions& trim, const AVFormatContext& format, AVRational videoTimeBase,
                         int64_t frameTicks)
    : maxFrames_(trim.frames), offsetUs_(trim.startUs), videoTimeBase_(videoTimeBase), frameTicks_(frameTicks) {
    const int64_t origin = format.start_time != AV_NOPTS_VALUE ? format.start_time : 0;
    startUs_ = trim.startUs > 0 ? origin + trim.startUs : INT64_MIN;
    endUs_ = trim.durationUs >= 0 ? origin + trim.startUs + trim.durationUs : kEndless;
}

void FrameWindow::Seek(AVFormatContext& format) const {
    if (startUs_ == INT64_MIN) return;
    // A failed seek (a pipe, a format without index) leaves reading at the
    // beginning; the frames before the start are skipped all the same.
    avformat_seek_file(&format, -1, INT64_MIN, startUs_, startUs_, 0);
}

FrameWindow::Verdict FrameWindow::Video(int64_t pts) {
    if (videoDone_) return Verdict::After;
    const int64_t t = av_rescale_q(pts, videoTimeBase_, AV_TIME_BASE_Q);
    if (t < startUs_) return Verdict::Before;
    if (t >= endUs_) {
        videoDone_ = true;
        return Verdict::After;
    }
    if (++frames_ == maxFrames_) {
        videoDone_ = true;
        endUs_ = std::min(endUs_, av_rescale_q(pts + frameTicks_, videoTimeBase_, AV_TIME_BASE_Q));
    }
    return Verdict::Inside;
}

int64_t FrameWindow::Microseconds(const AVPacket& packet, AVRational timeBase) const {
    const int64_t t = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    return t == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : av_rescale_q(t, timeBase, AV_TIME_BASE_Q);
}

bool FrameWindow::Keep(const AVPacket& packet, AVRational timeBase) const {
    const int64_t t = Microseconds(packet, timeBase);
    if (t == AV_NOPTS_VALUE) return true;
    // With --frames alone the end is known once the last frame is in; until
    // then packets are kept.
    return t >= startUs_ && t < endUs_;
}

bool FrameWindow::ReadMore(const AVPacket& packet, AVRational timeBase) const {
    if (!videoDone_) return true;
    const int64_t t = Microseconds(packet, timeBase);
    return t == AV_NOPTS_VALUE || t - kInterleaveUs < endUs_;
}

int64_t FrameWindow::Shift(int64_t t, AVRational timeBase) const {
    if (t == AV_NOPTS_VALUE || offsetUs_ == 0) return t;
    return t - av_rescale_q(offsetUs_, AV_TIME_BASE_Q, timeBase);
}

void FrameWindow::Shift(AVPacket& packet, AVRational timeBase) const {
    packet.pts = Shift(packet.pts, timeBase);
    packet.dts = Shift(packet.dts, timeBase);
}

}  // namespace corvane::app::media
