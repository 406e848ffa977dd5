/*
 * Opens IN from a path or standard input through its own I/O context, picks the requested video
 * stream among the moving-picture ones, opens its decoder and hands decoded pictures to a
 * callback. Read and Seek are the libavformat callbacks over the descriptor that OpenFile sets up;
 * Open must succeed before ReadPacket, Decode or the stream queries are used. Decode keeps counts
 * of dropped and damaged frames by comparing the decoder's logged-error count with a baseline
 * saved after each handled error. A strict run turns the first such error into a failure.
 */
#include "apps/corvane/media/media_input.h"

#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <type_traits>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace corvane::app::media {

namespace {

constexpr int kIoBufferSize = 1 << 16;
constexpr int kPollMilliseconds = 100;  // how soon a stop request ends a wait for input

}  // namespace

MediaInput::~MediaInput() {
    avformat_close_input(&format_);
    if (io_ != nullptr) {
        // Freed through io_->buffer rather than the pointer first allocated, since libavformat may
        // swap the buffer for another one.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    // Standard input and a descriptor that never opened (negative) are left alone; only one that
    // OpenFile opened is closed.
    if (fd_ > STDIN_FILENO) close(fd_);
}

// interrupt_ may be null, when the host has no interrupt flag.
bool MediaInput::Stopped() const { return stop_ || (interrupt_ != nullptr && *interrupt_); }

// Reads IN for libavformat. A pipe may keep the reader waiting for as long
// as the writer likes; the wait is cut into short polls so that a stop
// request ends it.
int MediaInput::Read(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<MediaInput*>(opaque);
    for (;;) {
        if (self->Stopped()) return AVERROR_EXIT;
        pollfd ready{self->fd_, POLLIN, 0};
        const int polled = poll(&ready, 1, kPollMilliseconds);
        // A timed-out or interrupted poll loops back to check Stopped again, so a stop is noticed
        // within kPollMilliseconds.
        if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
        const ssize_t n = read(self->fd_, data, size_t(size));
        if (n > 0) return int(n);
        if (n == 0) return AVERROR_EOF;
        // EAGAIN (a non-blocking standard input) goes back to polling; a hang-up makes poll return
        // and read give 0, which is EOF.
        if (errno != EINTR && errno != EAGAIN) return AVERROR(errno);
    }
}

int64_t MediaInput::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<MediaInput*>(opaque);
    // Only a regular file has a size; others answer ENOSYS, so libavformat takes the size as
    // unknown.
    if (whence == AVSEEK_SIZE) {
        struct stat st;
        return fstat(self->fd_, &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : AVERROR(ENOSYS);
    }
    // AVSEEK_FORCE is a libavformat flag that lseek does not know, so it is masked off and leaves
    // SEEK_SET, SEEK_CUR or SEEK_END.
    const off_t at = lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

bool MediaInput::OpenFile(const std::string& path, std::string& error) {
    fd_ = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
        // errno here comes from whichever of open or fstat failed.
        error = "cannot open " + name_ + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "cannot open " + name_ + ": it is a folder";
        return false;
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    // Pipes, terminals and sockets get no Seek callback and seekable 0, so formats must read them
    // forward.
    const bool seekable = S_ISREG(st.st_mode);
    io_ = buffer == nullptr ? nullptr
                            : avio_alloc_context(buffer, kIoBufferSize, 0, this, &MediaInput::Read, nullptr,
                                                 seekable ? &MediaInput::Seek : nullptr);
    if (io_ == nullptr) {
        // When avio_alloc_context failed, the buffer is still this function's to free; av_free
        // takes null too.
        av_free(buffer);
        error = "out of memory";
        return false;
    }
    io_->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    return true;
}

bool MediaInput::Open(const std::string& path, int videoStream, bool strict, const std::atomic<bool>* interrupt,
                      std::string& error) {
    name_ = DisplayName(path, false);
    strict_ = strict;
    interrupt_ = interrupt;
    if (!OpenFile(path, error)) return false;
    format_ = avformat_alloc_context();
    if (format_ == nullptr) {
        error = "out of memory";
        return false;
    }
    format_->pb = io_;
    // IN is read from the file we opened; a container that refers to other
    // resources (a playlist, a list of parts) may reach files only, never
    // the network or other protocols.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int r = avformat_open_input(&format_, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (r < 0) {
        error = "cannot open " + name_ + ": " + AvError(r);
        return false;  // avformat_open_input freed the context
    }
    // Fills in what the header alone may lack, such as the picture size and pixel format checked
    // below.
    r = avformat_find_stream_info(format_, nullptr);
    if (r < 0) {
        error = "cannot read " + name_ + ": " + AvError(r);
        return false;
    }
    // Made once the streams are known; ReadPacket passes each packet it reads through it.
    continuity_ = std::make_unique<TimeContinuity>(*format_);
    // The chosen video stream among those that are moving pictures (not
    // cover images).
    int videos = 0;
    // The loop stops at the match. Example: videoStream 1 over streams video, audio, cover image,
    // video: the cover is skipped and index 3 is chosen.
    for (unsigned i = 0; i < format_->nb_streams && videoIndex_ < 0; ++i) {
        const AVStream* s = format_->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            if (videos++ == videoStream) videoIndex_ = int(i);
        }
    }
    if (videos == 0) {
        error = name_ + " has no video stream";
        return false;
    }
    // Also reached for a negative videoStream, which no count equals.
    if (videoIndex_ < 0) {
        error = name_ + " has no video stream " + std::to_string(videoStream) + " (its video streams are 0 to " +
                std::to_string(videos - 1) + ")";
        return false;
    }
    AVStream* stream = format_->streams[videoIndex_];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
        error = name_ + ": no decoder here for its video codec '" +
                std::string(avcodec_get_name(stream->codecpar->codec_id)) + "'";
        return false;
    }
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), stream->codecpar) < 0) {
        error = "out of memory";
        return false;
    }
    // Decoded frames' timestamps then stay in the stream's time base, the one FrameWindow and
    // MediaFrames work in.
    decoder_->pkt_timebase = stream->time_base;
    decoder_->thread_count = 0;  // the decoder's own choice
    // Checksums are checked. A strict run takes what the decoder logs while
    // it conceals damage as an error (Decode); otherwise the concealed
    // pictures are counted, as players show them. Not AV_EF_EXPLODE: with
    // frame threads it makes libavcodec abort the process on some damaged
    // streams.
    decoder_->err_recognition |= AV_EF_CRCCHECK;
    decoderErrors_ = DecoderErrorCount();
    r = avcodec_open2(decoder_.get(), codec, nullptr);
    if (r < 0) {
        error = "cannot decode " + name_ + " (" + codec->name + "): " + AvError(r);
        return false;
    }
    // MediaFrames builds the pipeline's geometry from these values, so a stream without them
    // cannot run.
    if (decoder_->width < 1 || decoder_->height < 1 || decoder_->pix_fmt == AV_PIX_FMT_NONE) {
        error = name_ + ": the video stream does not say its picture size or format";
        return false;
    }
    return true;
}

int MediaInput::ReadPacket(AVPacket& packet) {
    // A failed read leaves the packet untouched, so only packets actually read go through
    // TimeContinuity.
    const int r = av_read_frame(format_, &packet);
    if (r >= 0) continuity_->Continue(packet, format_->streams[packet.stream_index]->time_base);
    return r;
}

bool MediaInput::Decode(const AVPacket* packet, AVFrame& frame, const std::function<bool(const AVFrame&)>& onPicture,
                        std::string& problem) {
    // A null packet puts the decoder into draining, so the loop below returns the pictures it
    // still holds and ends on EOF.
    int r = avcodec_send_packet(decoder_.get(), packet);
    for (;;) {
        // Handles failures of both the send above and the receive below.
        if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
            if (strict_) {
                problem = AvError(r);
                return false;
            }
            ++dropped_;
            // The baseline moves past this error's log lines, so they are not also counted as
            // concealed damage.
            decoderErrors_ = DecoderErrorCount();
            TakeLoggedError();
        }
        // Errors the decoder logged since the baseline mean it concealed damage in what it returns
        // next.
        const bool logged = DecoderErrorCount() != decoderErrors_;
        if (logged && strict_) {
            problem = TakeLoggedError();
            return false;
        }
        r = avcodec_receive_frame(decoder_.get(), &frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        // Loops back to the top, where the negative r counts a dropped frame or ends a strict run.
        if (r < 0) continue;  // counted above
        const bool damaged = frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT);
        if (damaged && strict_) {
            problem = "the picture is damaged";
            return false;
        }
        if (damaged || logged) {
            ++damaged_;
            decoderErrors_ = DecoderErrorCount();
            TakeLoggedError();
        }
        // The frame is unreferenced right after the callback, so a callback that keeps the picture
        // must take its own reference.
        const bool ok = onPicture(frame);
        av_frame_unref(&frame);
        // A callback's false stops decoding with `problem` left empty, so the caller reports
        // nothing more.
        if (!ok) return false;
    }
}

namespace {

// A colour tag as the decoder read it from the stream, which may hold any
// number. One that FFmpeg does not name becomes "unspecified": read as its
// enumeration type it would be undefined behaviour, and written out it would
// pass the damage on.
template <typename Tag>
Tag KnownTag(const Tag& field, Tag count, const char* (*name)(Tag), Tag unspecified) {
    std::underlying_type_t<Tag> raw;
    static_assert(sizeof raw == sizeof field);
    // Copying the bytes reads the stored number without forming an enumeration value that may not
    // exist.
    std::memcpy(&raw, &field, sizeof raw);
    // Example: a colour space of 200 is past AVCOL_SPC_NB and becomes unspecified; a number inside
    // the range that has no name does too.
    if (int64_t(raw) < 0 || int64_t(raw) >= int64_t(count) || name(static_cast<Tag>(raw)) == nullptr) {
        return unspecified;
    }
    return static_cast<Tag>(raw);
}

}  // namespace

ColourTags MediaInput::colourTags() const {
    const AVCodecContext& d = *decoder_;
    ColourTags tags;
    tags.space = KnownTag(d.colorspace, AVCOL_SPC_NB, av_color_space_name, AVCOL_SPC_UNSPECIFIED);
    tags.primaries = KnownTag(d.color_primaries, AVCOL_PRI_NB, av_color_primaries_name, AVCOL_PRI_UNSPECIFIED);
    tags.transfer = KnownTag(d.color_trc, AVCOL_TRC_NB, av_color_transfer_name, AVCOL_TRC_UNSPECIFIED);
    tags.range = KnownTag(d.color_range, AVCOL_RANGE_NB, av_color_range_name, AVCOL_RANGE_UNSPECIFIED);
    tags.chromaLocation =
        KnownTag(d.chroma_sample_location, AVCHROMA_LOC_NB, av_chroma_location_name, AVCHROMA_LOC_UNSPECIFIED);
    return tags;
}

double MediaInput::VideoSeconds() const {
    const AVStream* stream = videoStream();
    // Example: 900000 ticks in a time base of 1/90000 give 10 s.
    if (stream->duration > 0) return double(stream->duration) * av_q2d(stream->time_base);
    // A per-stream tag, as Matroska writes, for streams without a duration of their own.
    if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0)) {
        // HH:MM:SS.fraction
        int hours = 0, minutes = 0;
        double seconds = 0;
        if (std::sscanf(tag->value, "%d:%d:%lf", &hours, &minutes, &seconds) == 3) {
            // Example: "01:02:03.5" gives 3600 + 120 + 3.5 = 3723.5 s.
            return hours * 3600.0 + minutes * 60.0 + seconds;
        }
    }
    // The container's length is used only when the video is its sole stream; otherwise it may be
    // another stream's length.
    if (format_->nb_streams == 1 && format_->duration > 0) return double(format_->duration) / AV_TIME_BASE;
    return 0;
}

double MediaInput::FrameRate() const {
    const AVRational rate = av_guess_frame_rate(format_, const_cast<AVStream*>(videoStream()), nullptr);
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
}

int64_t MediaInput::ExpectedFrames() const {
    const AVStream* stream = videoStream();
    // A header's frame count comes first; otherwise length times rate is estimated.
    if (stream->nb_frames > 0) return stream->nb_frames;
    const AVRational rate = av_guess_frame_rate(format_, const_cast<AVStream*>(stream), nullptr);
    double seconds = 0;
    if (stream->duration > 0) {
        seconds = double(stream->duration) * av_q2d(stream->time_base);
    } else if (format_->duration > 0) {
        seconds = double(format_->duration) / AV_TIME_BASE;
    }
    if (seconds <= 0 || rate.num <= 0 || rate.den <= 0) return 0;
    // Example: 10 s at 30000/1001 frames per second give 299.7, rounded to 300.
    return int64_t(std::llround(seconds * av_q2d(rate)));
}

}  // namespace corvane::app::media
