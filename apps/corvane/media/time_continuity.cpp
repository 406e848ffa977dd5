/*
 * Evens out clock jumps with one offset, in microseconds, that Continue adds to every packet time
 * of every stream. Only sound and picture streams with a decoding time are checked against where
 * their next packet was due, and a jump found on any of them shifts all streams alike. Packets
 * must come in read order, since each clock and the offset build on the packets before.
 */
#include "apps/corvane/media/time_continuity.h"

#include <algorithm>

namespace corvane::app::media {

namespace {

// ffmpeg's limits: -dts_delta_threshold (10 s) for a jump either way, and a
// tenth of a second back behind the latest time.
constexpr int64_t kJumpUs = 10 * AV_TIME_BASE;
constexpr int64_t kBackUs = AV_TIME_BASE / 10;

// Adds the offset, rescaled into the stream's own time base, and leaves an unknown time or a zero
// offset as it is.
int64_t Moved(int64_t t, int64_t offsetUs, AVRational timeBase) {
    return t == AV_NOPTS_VALUE || offsetUs == 0 ? t : t + av_rescale_q(offsetUs, AV_TIME_BASE_Q, timeBase);
}

}  // namespace

TimeContinuity::TimeContinuity(const AVFormatContext& format)
    : enabled_(format.iformat != nullptr && (format.iformat->flags & AVFMT_TS_DISCONT) != 0),
      clocks_(format.nb_streams) {
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVMediaType type = format.streams[i]->codecpar->codec_type;
        clocks_[i].watched = type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
    }
}

void TimeContinuity::Continue(AVPacket& packet, AVRational timeBase) {
    if (!enabled_) return;
    // A stream that appears while reading is moved along with the others.
    Clock* clock = packet.stream_index >= 0 && size_t(packet.stream_index) < clocks_.size()
                       ? &clocks_[size_t(packet.stream_index)]
                       : nullptr;
    if (clock != nullptr && clock->watched && packet.dts != AV_NOPTS_VALUE) {
        const int64_t read = av_rescale_q(packet.dts, timeBase, AV_TIME_BASE_Q);
        if (clock->nextUs != AV_NOPTS_VALUE) {
            // How far this packet lands from where it was due. Say a packet was due at 5.00 s but
            // is read at 0.04 s after a reset, with the latest time near 4.96 s. The jump is -4.96
            // s, which is within 10 s, but 0.14 s is behind the latest time. So the offset grows
            // by 4.96 s and the packet lands at 5.00 s.
            const int64_t jump = read + offsetUs_ - clock->nextUs;
            if (jump < -kJumpUs || jump > kJumpUs || read + offsetUs_ + kBackUs < clock->lastUs) {
                offsetUs_ -= jump;
                ++jumps_;
            }
        }
        const int64_t dts = read + offsetUs_;
        // Keeps the maximum, so a packet that steps back by less than kBackUs does not lower the
        // latest time.
        clock->lastUs = clock->lastUs == AV_NOPTS_VALUE ? dts : std::max(clock->lastUs, dts);
        // A duration of 0 makes the next packet due at this packet's own time.
        clock->nextUs = dts + av_rescale_q(packet.duration, timeBase, AV_TIME_BASE_Q);
    }
    packet.pts = Moved(packet.pts, offsetUs_, timeBase);
    packet.dts = Moved(packet.dts, offsetUs_, timeBase);
}

}  // namespace corvane::app::media
