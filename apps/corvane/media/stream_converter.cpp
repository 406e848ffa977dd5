/*
 * Re-encodes an input stream that the output format cannot hold as it is: sound into the format's
 * default audio codec, text subtitles into its subtitle codec. TargetFor picks the encoder, Open
 * starts the decoder and the encoder, and Describe fills in the output stream. Convert is then fed
 * each packet of the stream and finally null to flush. Sound passes through the decoder, the
 * resampler, a sample queue and the encoder; subtitle events are decoded and re-encoded one at a
 * time. Each encoded packet goes to the caller's write callback, timed in the encoder's time base.
 */
#include "apps/corvane/media/stream_converter.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstdlib>
#include <cstring>
#include <vector>

namespace corvane::app::media {

namespace {

// The time base of the subtitle encoder and of the packets ConvertText writes.
constexpr AVRational kMilliseconds{1, 1000};
// Also the sample queue's starting capacity; the queue grows as more is written into it.
constexpr int kDefaultAudioFrame = 1024;    // samples per frame for encoders that take any number
// Room for one encoded subtitle event; an encode that does not succeed within it leaves the event
// out.
constexpr int kSubtitleBufferSize = 1 << 16;

bool IsTextSubtitle(AVCodecID id) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    // Only codecs whose descriptor marks them as text subtitles count, so bitmap subtitles are
    // never converted.
    return d != nullptr && d->type == AVMEDIA_TYPE_SUBTITLE && (d->props & AV_CODEC_PROP_TEXT_SUB) != 0;
}

// The encoder's rate nearest to `rate` (ffmpeg's choice too).
int NearestRate(const AVCodec& encoder, int rate) {
    if (encoder.supported_samplerates == nullptr) return rate;
    int best = encoder.supported_samplerates[0];
    for (const int* r = encoder.supported_samplerates; *r != 0; ++r) {
        // Only a strictly nearer rate replaces the best so far, so on a tie the earlier rate wins:
        // 46050 lies 1950 from both 44100 and 48000 and keeps whichever is listed first.
        if (std::abs(*r - rate) < std::abs(best - rate)) best = *r;
    }
    return best;
}

AVSampleFormat SampleFormatFor(const AVCodec& encoder, AVSampleFormat format) {
    // A null list means the encoder takes any format. Otherwise the decoder's format is kept when
    // it is listed, and the resampler converts into the encoder's first format when it is not.
    if (encoder.sample_fmts == nullptr) return format;
    for (const AVSampleFormat* f = encoder.sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        if (*f == format) return format;
    }
    return encoder.sample_fmts[0];
}

// The input's channel layout where the encoder takes it, else one of its
// layouts with as many channels, else its first.
void ChooseLayout(const AVCodec& encoder, const AVChannelLayout& in, AVChannelLayout& out) {
    const AVChannelLayout* pick = &in;
    if (encoder.ch_layouts != nullptr) {
        const AVChannelLayout* sameCount = nullptr;
        pick = nullptr;
        // The list ends at an entry with no channels. An exact match wins over a layout that only
        // has the same count, which in turn wins over the first entry.
        for (const AVChannelLayout* l = encoder.ch_layouts; l->nb_channels != 0; ++l) {
            if (av_channel_layout_compare(l, &in) == 0) pick = l;
            if (sameCount == nullptr && l->nb_channels == in.nb_channels) sameCount = l;
        }
        if (pick == nullptr) pick = sameCount != nullptr ? sameCount : encoder.ch_layouts;
    }
    av_channel_layout_copy(&out, pick);
}

}  // namespace

const AVCodec* StreamConverter::TargetFor(const AVStream& in, const AVOutputFormat& format) {
    const AVCodecParameters& par = *in.codecpar;
    AVCodecID id = AV_CODEC_ID_NONE;
    if (par.codec_type == AVMEDIA_TYPE_AUDIO) id = format.audio_codec;
    // Subtitles convert only from text to text, both input and output codec having to be text
    // subtitles.
    if (par.codec_type == AVMEDIA_TYPE_SUBTITLE && IsTextSubtitle(par.codec_id) && IsTextSubtitle(format.subtitle_codec)) {
        id = format.subtitle_codec;
    }
    // Null means no conversion: the format names no codec for this type, avformat_query_codec
    // answers 0 for it, the input has no decoder, or no encoder exists.
    if (id == AV_CODEC_ID_NONE || avformat_query_codec(&format, id, FF_COMPLIANCE_NORMAL) == 0) return nullptr;
    if (avcodec_find_decoder(par.codec_id) == nullptr) return nullptr;
    return avcodec_find_encoder(id);
}

StreamConverter::~StreamConverter() {
    swr_free(&resampler_);
    if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
}

bool StreamConverter::Open(const AVStream& in, const AVCodec& encoder, const AVOutputFormat& format,
                           std::string& error) {
    const AVCodec* decoderCodec = avcodec_find_decoder(in.codecpar->codec_id);
    decoder_.reset(decoderCodec == nullptr ? nullptr : avcodec_alloc_context3(decoderCodec));
    encoder_.reset(avcodec_alloc_context3(&encoder));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!decoder_ || !encoder_ || !frame_ || !packet_ ||
        avcodec_parameters_to_context(decoder_.get(), in.codecpar) < 0) {
        error = "out of memory";
        return false;
    }
    inTimeBase_ = in.time_base;
    // Tells the decoder how to read packet timestamps; ConvertAudio rescales decoded timestamps
    // from this same base.
    decoder_->pkt_timebase = in.time_base;
    // The decoder is opened first because the encoder's rate, sample format, layout and subtitle
    // header are all taken from it.
    int r = avcodec_open2(decoder_.get(), decoderCodec, nullptr);
    if (r < 0) {
        error = std::string("cannot decode ") + decoderCodec->name + ": " + AvError(r);
        return false;
    }
    AVCodecContext& e = *encoder_;
    // Set before avcodec_open2, so that the encoder places its headers in extradata, which
    // Describe then copies into the stream.
    if (format.flags & AVFMT_GLOBALHEADER) e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (e.codec_type == AVMEDIA_TYPE_AUDIO) {
        if (!OpenAudio(*decoder_, error)) return false;
    } else {
        e.time_base = kMilliseconds;
        if (decoder_->subtitle_header != nullptr) {
            // One byte longer than the header and zeroed, so the copy ends in a terminating zero.
            e.subtitle_header = static_cast<uint8_t*>(av_mallocz(size_t(decoder_->subtitle_header_size) + 1));
            if (e.subtitle_header == nullptr) {
                error = "out of memory";
                return false;
            }
            std::memcpy(e.subtitle_header, decoder_->subtitle_header, size_t(decoder_->subtitle_header_size));
            e.subtitle_header_size = decoder_->subtitle_header_size;
        }
    }
    r = avcodec_open2(&e, &encoder, nullptr);
    if (r < 0) {
        error = std::string("cannot start the encoder ") + encoder.name + ": " + AvError(r);
        return false;
    }
    return true;
}

bool StreamConverter::Describe(AVStream& out) const {
    // Packets given to the write callback are timed in this base, which Open has set.
    out.time_base = encoder_->time_base;
    return avcodec_parameters_from_context(out.codecpar, encoder_.get()) >= 0;
}

bool StreamConverter::OpenAudio(const AVCodecContext& decoder, std::string& error) {
    AVCodecContext& e = *encoder_;
    const AVCodec& codec = *e.codec;
    e.sample_rate = NearestRate(codec, decoder.sample_rate);
    e.sample_fmt = SampleFormatFor(codec, decoder.sample_fmt);
    ChooseLayout(codec, decoder.ch_layout, e.ch_layout);
    // With a time base of one sample, pts count samples, which is how EncodeHeldSamples advances
    // them.
    e.time_base = AVRational{1, e.sample_rate};
    // The library's declaration lacks const; it only reads the layouts.
    if (swr_alloc_set_opts2(&resampler_, &e.ch_layout, e.sample_fmt, e.sample_rate,
                            const_cast<AVChannelLayout*>(&decoder.ch_layout),
                            decoder.sample_fmt, decoder.sample_rate, 0, nullptr) < 0 ||
        swr_init(resampler_) < 0) {
        error = "cannot convert the sound of this stream";
        return false;
    }
    fifo_ = av_audio_fifo_alloc(e.sample_fmt, e.ch_layout.nb_channels, kDefaultAudioFrame);
    if (fifo_ == nullptr) {
        error = "out of memory";
        return false;
    }
    return true;
}

bool StreamConverter::Convert(const AVPacket* packet, const std::function<bool(AVPacket&)>& write, std::string& error) {
    // A null packet flushes the stream: held samples are encoded and the encoder is drained.
    if (encoder_->codec_type == AVMEDIA_TYPE_AUDIO) return ConvertAudio(packet, write, error);
    return ConvertText(packet, write, error);
}

// Decoded sound goes through the resampler into a queue of samples, from
// which the encoder takes frames of its own size.
bool StreamConverter::ConvertAudio(const AVPacket* packet, const std::function<bool(AVPacket&)>& write,
                                   std::string& error) {
    const AVCodecContext& e = *encoder_;
    // A damaged sound packet is skipped, as players do.
    if (avcodec_send_packet(decoder_.get(), packet) < 0 && packet != nullptr) return true;
    AVFrame& frame = *frame_;
    for (;;) {
        const int r = avcodec_receive_frame(decoder_.get(), &frame);
        const bool ended = r == AVERROR_EOF;
        // EAGAIN means the decoder needs another packet, so the call returns and waits for it.
        if (r < 0 && !ended) return true;  // EAGAIN, or a damaged frame skipped
        // Output timing starts at the first decoded frame that has a timestamp: 90000 in a 1/90000
        // base is 1 s, which is 48000 at 48 kHz. Later frames follow by sample count, not by their
        // own timestamps.
        if (!ended && nextPts_ == AV_NOPTS_VALUE && frame.best_effort_timestamp != AV_NOPTS_VALUE) {
            nextPts_ = av_rescale_q(frame.best_effort_timestamp, inTimeBase_, e.time_base);
        }
        const int inSamples = ended ? 0 : frame.nb_samples;
        // At the end inSamples is 0 and swr_convert gets no input, which flushes what the
        // resampler still holds.
        const int room = swr_get_out_samples(resampler_, inSamples);
        std::vector<uint8_t*> planes(size_t(std::max(1, e.ch_layout.nb_channels)), nullptr);
        if (room > 0 && av_samples_alloc(planes.data(), nullptr, e.ch_layout.nb_channels, room, e.sample_fmt, 0) < 0) {
            error = "out of memory";
            return false;
        }
        const int made = room > 0 ? swr_convert(resampler_, planes.data(), room,
                                                ended ? nullptr : const_cast<const uint8_t**>(frame.extended_data),
                                                inSamples)
                                  : 0;
        const bool stored = made <= 0 || av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes.data()), made) == made;
        // av_samples_alloc makes a single buffer for all planes, so freeing planes[0] frees all of
        // it.
        if (room > 0) av_freep(&planes[0]);
        av_frame_unref(&frame);
        if (!stored) {
            error = "out of memory";
            return false;
        }
        if (!EncodeHeldSamples(ended, write, error)) return false;
        // By now every held sample has been encoded; a null frame then drains the encoder.
        if (ended) return SendAudio(nullptr, write, error);
    }
}

bool StreamConverter::EncodeHeldSamples(bool all, const std::function<bool(AVPacket&)>& write, std::string& error) {
    const AVCodecContext& e = *encoder_;
    // Encoders with a fixed frame size get exactly that many samples per frame; the others get
    // 1024.
    const bool fixedSize = e.frame_size > 0 && !(e.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    const int frameSize = fixedSize ? e.frame_size : kDefaultAudioFrame;
    const bool shortLast = !fixedSize || (e.codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    // If no timestamp was ever seen, output starts at 0.
    if (nextPts_ == AV_NOPTS_VALUE) nextPts_ = 0;
    // Without `all`, a remainder smaller than a frame stays queued for the next packet. With
    // `all`, the queue is emptied: 2500 samples and a frame size of 1024 give 1024, 1024 and 452.
    // Where a short last frame is not allowed, the 452 go out as 1024 with 572 samples of silence.
    while (av_audio_fifo_size(fifo_) >= frameSize || (all && av_audio_fifo_size(fifo_) > 0)) {
        const int samples = std::min(av_audio_fifo_size(fifo_), frameSize);
        FramePtr frame(av_frame_alloc());
        if (!frame) {
            error = "out of memory";
            return false;
        }
        frame->nb_samples = shortLast ? samples : frameSize;
        frame->format = e.sample_fmt;
        frame->sample_rate = e.sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &e.ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0) {
            error = "out of memory";
            return false;
        }
        // Silence is written before the read, so the padding after a short read stays silent.
        av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, e.ch_layout.nb_channels, e.sample_fmt);
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame->extended_data), samples);
        frame->pts = nextPts_;
        // pts advance by nb_samples, padding included.
        nextPts_ += frame->nb_samples;
        if (!SendAudio(frame.get(), write, error)) return false;
    }
    return true;
}

bool StreamConverter::SendAudio(const AVFrame* frame, const std::function<bool(AVPacket&)>& write, std::string& error) {
    int r = avcodec_send_frame(encoder_.get(), frame);
    for (;;) {
        // EAGAIN or EOF from sending are tolerated. Any other receive error returns here through
        // the continue below and is reported.
        if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
            error = std::string("the encoder ") + encoder_->codec->name + " failed: " + AvError(r);
            return false;
        }
        r = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) continue;
        // The packet is released before a false from write ends the conversion.
        const bool ok = write(*packet_);
        av_packet_unref(packet_.get());
        if (!ok) return false;
    }
}

// One subtitle event: decoded into its text form and encoded in the
// output's codec, on the same times (milliseconds).
bool StreamConverter::ConvertText(const AVPacket* packet, const std::function<bool(AVPacket&)>& write,
                                  std::string& error) {
    // A flush or an untimed event writes nothing; subtitle conversion holds nothing to drain.
    if (packet == nullptr || packet->pts == AV_NOPTS_VALUE) return true;
    AVSubtitle subtitle{};
    int got = 0;
    if (avcodec_decode_subtitle2(decoder_.get(), &subtitle, &got, const_cast<AVPacket*>(packet)) < 0 || !got) {
        return true;  // nothing shown, or a damaged event skipped
    }
    // For example, pts 5000 in a 1/1000 base with display times 200 and 2200 give start 5200 and
    // length 2000.
    const int64_t start = av_rescale_q(packet->pts, inTimeBase_, kMilliseconds) + subtitle.start_display_time;
    int64_t length = int64_t(subtitle.end_display_time) - subtitle.start_display_time;
    // An end of 0 or UINT32_MAX is taken as unknown, so the packet's duration gives the length
    // instead.
    if (subtitle.end_display_time == 0 || subtitle.end_display_time == UINT32_MAX) {
        length = av_rescale_q(packet->duration, inTimeBase_, kMilliseconds);
    }
    // The start offset is folded into pts, given in AV_TIME_BASE units, and the display start is
    // reset to 0 to match.
    subtitle.pts = av_rescale_q(start, kMilliseconds, AV_TIME_BASE_Q);
    subtitle.end_display_time = uint32_t(std::max<int64_t>(length, 0));
    subtitle.start_display_time = 0;
    std::vector<uint8_t> buffer(kSubtitleBufferSize);
    // An event with no rectangles is not encoded and writes nothing.
    const int size = subtitle.num_rects > 0
                         ? avcodec_encode_subtitle(encoder_.get(), buffer.data(), int(buffer.size()), &subtitle)
                         : 0;
    avsubtitle_free(&subtitle);
    if (size <= 0) return true;
    AVPacket& out = *packet_;
    if (av_new_packet(&out, size) < 0) {
        error = "out of memory";
        return false;
    }
    std::memcpy(out.data, buffer.data(), size_t(size));
    // Times are in milliseconds, the encoder's time base; a negative length becomes 0.
    out.pts = out.dts = start;
    out.duration = std::max<int64_t>(length, 0);
    // Each subtitle event stands alone, so every packet is marked as a key packet.
    out.flags |= AV_PKT_FLAG_KEY;
    const bool ok = write(out);
    av_packet_unref(&out);
    return ok;
}

}  // namespace corvane::app::media
