// Which part of IN makes OUT: --start, --duration and --frames as ffmpeg's
// -ss, -t and -frames:v take them. Video frames are chosen by their
// presentation times, frame-exact; packets of the other streams by theirs.
// OUT's times start where the part starts.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>

#include "apps/corvane/media_options.h"

namespace corvane::app::media {

class FrameWindow {
public:
    // `frameTicks`: one video frame's duration in `videoTimeBase` units.
    FrameWindow(const TrimOptions& trim, const AVFormatContext& format, AVRational videoTimeBase, int64_t frameTicks);

    // Seeks IN to the key frame before the start; nothing when the part starts at 0.
    void Seek(AVFormatContext& format) const;

    enum class Verdict { Before, Inside, After };
    // Where a decoded video frame of presentation time `pts` falls; counts
    // the frames inside.
    Verdict Video(int64_t pts);
    bool videoDone() const { return videoDone_; }
    // Whether a packet of another stream (timed in `timeBase`) belongs in OUT.
    bool Keep(const AVPacket& packet, AVRational timeBase) const;
    // False once the video is done and reading has gone past the part's end.
    bool ReadMore(const AVPacket& packet, AVRational timeBase) const;

    // OUT's time for IN's time `t` in `timeBase`.
    int64_t Shift(int64_t t, AVRational timeBase) const;
    void Shift(AVPacket& packet, AVRational timeBase) const;

private:
    int64_t Microseconds(const AVPacket& packet, AVRational timeBase) const;

    int64_t maxFrames_;
    int64_t offsetUs_;  // subtracted from every time
    int64_t startUs_, endUs_;  // IN's times of the part
    AVRational videoTimeBase_;
    int64_t frameTicks_;
    int64_t frames_ = 0;
    bool videoDone_ = false;
};

}  // namespace corvane::app::media
