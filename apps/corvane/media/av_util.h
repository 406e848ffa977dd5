// Small helpers over FFmpeg's libraries: owning pointers, error texts and
// the libraries' log turned into something a one-line error can carry.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <cstdint>
#include <memory>
#include <string>

namespace corvane::app::media {

struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;

// The libraries' text for an error code, with the last error they logged
// when that says more (e.g. "Invalid argument: width not divisible by 2").
std::string AvError(int code);

// Keeps the libraries quiet: nothing of their log reaches the terminal, the
// last error line is kept for AvError. Safe to call more than once.
void QuietLibraryLog();

// How many error lines decoders have logged so far. Some damage (a failed
// checksum, a broken slice) is only logged while the decoder conceals it.
int64_t DecoderErrorCount();
// The last error line the libraries logged, taken (AvError takes it too).
std::string TakeLoggedError();

// How a file is named in messages: its path, or "standard input/output".
std::string DisplayName(const std::string& path, bool output);

}  // namespace corvane::app::media
