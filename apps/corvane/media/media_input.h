// The input side of a media run: the container opened with libavformat and
// the decoder of the video stream to denoise.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "apps/corvane/media/av_util.h"
#include "apps/corvane/media/picture_converter.h"
#include "apps/corvane/media/time_continuity.h"

namespace corvane::app::media {

class MediaInput {
public:
    MediaInput() = default;
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    // Opens `path` ("-": standard input) and the decoder of its video stream
    // number `videoStream` (counted among the video streams, from 0).
    // Reading gives up with AVERROR_EXIT once `interrupt` is set. A `strict`
    // decoder reports damage; otherwise it conceals it and counts it.
    bool Open(const std::string& path, int videoStream, bool strict, const std::atomic<bool>* interrupt,
              std::string& error);
    // Ends reading as `interrupt` does; callable from any thread.
    void Stop() { stop_ = true; }

    AVFormatContext* format() const { return format_; }
    AVStream* videoStream() const { return format_->streams[videoIndex_]; }
    int videoIndex() const { return videoIndex_; }
    AVCodecContext* decoder() const { return decoder_.get(); }
    const std::string& name() const { return name_; }  // for messages
    ColourTags colourTags() const;

    // The next packet of the container (av_read_frame's answer), its times
    // continued over jumps of the container's clock (TimeContinuity).
    int ReadPacket(AVPacket& packet);

    // Sends `packet` of the video stream (null: the end of the stream) to
    // the decoder and hands every picture it gives back to `onPicture`.
    // False when a strict decoder reports damage (`problem` says what) or
    // when `onPicture` answers false. Otherwise damaged pictures come
    // concealed and are counted, pictures the decoder could not make are
    // counted as dropped.
    bool Decode(const AVPacket* packet, AVFrame& frame, const std::function<bool(const AVFrame&)>& onPicture,
                std::string& problem);

    // The number of video frames the container announces, or an estimate
    // from its duration; 0 when neither is known.
    int64_t ExpectedFrames() const;
    // Whether ExpectedFrames is the container's count rather than an estimate.
    bool CountsFrames() const { return videoStream()->nb_frames > 0; }
    // The video stream's own length in seconds as the container gives it:
    // the stream's duration, else its DURATION tag (Matroska), else the
    // file's duration when the video is its only stream; 0 when unknown.
    // Another stream's length (sound running on) never counts.
    double VideoSeconds() const;
    // The video's frame rate as ffmpeg guesses it, in frames per second; 0
    // when unknown.
    double FrameRate() const;

    int64_t damagedFrames() const { return damaged_; }
    int64_t droppedFrames() const { return dropped_; }

private:
    bool OpenFile(const std::string& path, std::string& error);
    bool Stopped() const;
    static int Read(void* opaque, uint8_t* data, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    std::string name_;
    int fd_ = -1;
    AVIOContext* io_ = nullptr;
    std::atomic<bool> stop_{false};
    const std::atomic<bool>* interrupt_ = nullptr;
    AVFormatContext* format_ = nullptr;
    CodecContextPtr decoder_;
    std::unique_ptr<TimeContinuity> continuity_;
    int videoIndex_ = -1;
    int64_t decoderErrors_ = 0;  // what the decoders had logged before
    bool strict_ = false;
    std::atomic<int64_t> damaged_{0}, dropped_{0};  // written by the decoding thread
};

}  // namespace corvane::app::media
