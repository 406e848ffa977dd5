// A stream of IN that OUT's format cannot hold as it is, carried in a codec
// the format holds: sound decoded and encoded again (e.g. AAC as Opus for
// WebM), text subtitles turned into the format's text codec (mov_text as
// ASS for Matroska, as WebVTT for WebM, SubRip as mov_text for MP4).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "apps/corvane/media/av_util.h"

struct SwrContext;
struct AVAudioFifo;

namespace corvane::app::media {

class StreamConverter {
public:
    // The codec that `format` takes for streams like `in`, with an encoder
    // here; null when there is none (the stream is then left out).
    static const AVCodec* TargetFor(const AVStream& in, const AVOutputFormat& format);

    StreamConverter() = default;
    ~StreamConverter();
    StreamConverter(const StreamConverter&) = delete;
    StreamConverter& operator=(const StreamConverter&) = delete;

    // Sets up the decoder of `in` and `encoder`.
    bool Open(const AVStream& in, const AVCodec& encoder, const AVOutputFormat& format, std::string& error);
    // Describes the encoded stream in `out` (its parameters and time base).
    bool Describe(AVStream& out) const;

    // A packet of the input stream (its time base); null drains what is held.
    // Every packet made goes to `write`, timed in timeBase().
    bool Convert(const AVPacket* packet, const std::function<bool(AVPacket&)>& write, std::string& error);

    AVRational timeBase() const { return encoder_->time_base; }
    const char* encoderName() const { return encoder_->codec->name; }

private:
    bool OpenAudio(const AVCodecContext& decoder, std::string& error);
    bool ConvertAudio(const AVPacket* packet, const std::function<bool(AVPacket&)>& write, std::string& error);
    bool EncodeHeldSamples(bool all, const std::function<bool(AVPacket&)>& write, std::string& error);
    bool SendAudio(const AVFrame* frame, const std::function<bool(AVPacket&)>& write, std::string& error);
    bool ConvertText(const AVPacket* packet, const std::function<bool(AVPacket&)>& write, std::string& error);

    CodecContextPtr decoder_, encoder_;
    AVRational inTimeBase_{1, 1};
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    FramePtr frame_;
    PacketPtr packet_;
    int64_t nextPts_ = AV_NOPTS_VALUE;  // of the next sample to encode, in 1 / sample rate
};

}  // namespace corvane::app::media
