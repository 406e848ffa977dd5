// Times of a container whose clock may jump (MPEG-TS and PS: recordings
// joined with cat, a broadcast's clock reset), continued as ffmpeg continues
// them: where a stream's time jumps back by more than a tenth of a second,
// or away by more than ten seconds, from where its next packet was due,
// every later time of the file moves by that jump, so that the stream goes
// on from where it was. Other containers keep their times as they are.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <vector>

namespace corvane::app::media {

class TimeContinuity {
public:
    // For the streams of `format`; does nothing unless its format allows
    // jumps (AVFMT_TS_DISCONT).
    explicit TimeContinuity(const AVFormatContext& format);

    // Moves the times of `packet` (in its stream's `timeBase`) by the jumps
    // so far, the one it makes itself included.
    void Continue(AVPacket& packet, AVRational timeBase);

    // How many jumps were evened out.
    int jumps() const { return jumps_; }

private:
    // Where each stream of sound or pictures is, in microseconds of the
    // continued time; the others are moved but not watched.
    struct Clock {
        bool watched = false;
        int64_t lastUs = AV_NOPTS_VALUE;  // the latest decoding time
        int64_t nextUs = AV_NOPTS_VALUE;  // when its next packet is due
    };

    bool enabled_;
    int64_t offsetUs_ = 0;  // added to every time
    int jumps_ = 0;
    std::vector<Clock> clocks_;
};

}  // namespace corvane::app::media
