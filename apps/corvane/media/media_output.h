// The output side of a media run: OUT's container written with libavformat
// into a stream the caller owns, the encoder of the denoised video, and a
// packet-for-packet copy of every other stream.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apps/corvane/media/av_util.h"
#include "apps/corvane/media/media_input.h"
#include "apps/corvane/media/picture_converter.h"
#include "apps/corvane/media/stream_converter.h"
#include "apps/corvane/media_options.h"

namespace corvane::app::media {

// Field orders as ffmpeg writes them: the first letter is the field shown
// first (ffmpeg tags top-first pictures "tb", MPEG-2 streams say "tt").
bool IsInterlaced(AVFieldOrder order);
bool TopFieldFirst(AVFieldOrder order);

class MediaOutput {
public:
    MediaOutput() = default;
    ~MediaOutput();
    MediaOutput(const MediaOutput&) = delete;
    MediaOutput& operator=(const MediaOutput&) = delete;

    // Chooses the format and the encoder, sets up every stream of `input` and
    // writes the header into `file` (which stays the caller's). `path` names
    // the output for the format's guess and for messages.
    bool Open(const std::string& path, std::FILE* file, const MediaOptions& options, const MediaInput& input,
              std::string& error);

    // Before Open: OUT takes the video stream alone, encoded in closed GOPs
    // (a chunk of a batch job, joined to others later).
    void SetVideoOnly(bool videoOnly) { videoOnly_ = videoOnly; }
    // Instead of Open: OUT's video is a copy of `video` (packets handed to
    // WriteVideo), its other streams those of `input` as Open sets them up.
    bool OpenCopy(const std::string& path, std::FILE* file, const MediaOptions& options, const MediaInput& input,
                  const AVStream& video, std::string& error);

    AVCodecContext* encoder() const { return encoder_.get(); }
    // OUT is a still image: it takes one picture.
    bool writesImage() const { return imageCodec_ != AV_CODEC_ID_NONE; }
    // The field order OUT is written with: IN's, or the user's.
    AVFieldOrder fieldOrder() const { return encoder_->field_order; }
    const ColourTags& colourTags() const { return tags_; }
    // Streams that the format cannot hold and that were converted or left
    // out, one note each.
    const std::vector<std::string>& notes() const { return notes_; }
    // What the encoder was told beyond its defaults ("crf 18", "8000 kb/s as
    // the input"), for the summary.
    const std::string& encoderSettings() const { return settings_; }
    // What has gone into OUT so far.
    int64_t bytesWritten() const { return io_ != nullptr ? avio_tell(io_) : 0; }
    // Whether the input stream goes into OUT (copied or converted).
    bool Keeps(int inputStream) const;

    // A packet of a kept input stream, timed in that stream's time base.
    bool WriteCopied(AVPacket& packet, std::string& error);
    // A packet of the copied video, timed in `timeBase`.
    bool WriteVideo(AVPacket& packet, AVRational timeBase, std::string& error) {
        return WritePacket(packet, timeBase, videoOut_, error);
    }
    // A picture for the encoder (pts in the input video's time base; the
    // frame comes back with it in the encoder's).
    bool Encode(AVFrame& frame, std::string& error);
    // Drains the encoder and completes the file.
    bool Finish(std::string& error);

private:
    bool OpenFormat(const std::string& path, const EncodeOptions& options, std::string& error);
    // One way to set up the encoder: its time base, and for FFV1 whether in
    // slices.
    struct EncoderTry {
        AVRational timeBase;
        bool slices;
    };
    bool OpenEncoder(const AVCodec& codec, const EncoderTry& attempt, const EncodeOptions& options,
                     const MediaInput& input, std::string& error);
    bool AddVideo(const EncodeOptions& options, const MediaInput& input, std::string& error);
    bool AddCopies(const MediaOptions& options, const MediaInput& input, std::string& error);
    bool AddConverted(const AVStream& from, const std::string& what, std::string& error);
    bool WritePacket(AVPacket& packet, AVRational from, int to, std::string& error);
    bool WriteHeader(std::FILE* file, std::string& error);
    bool Drain(std::string& error);
    std::string WriteError(int code) const;

    std::string name_;
    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    CodecContextPtr encoder_;
    PacketPtr packet_;
    ColourTags tags_;
    std::vector<int> streamMap_;            // input stream -> output stream, -1 when left out
    std::vector<AVRational> inTimeBases_;   // of every input stream
    int videoIn_ = -1, videoOut_ = -1;
    std::vector<std::string> notes_;
    std::string settings_;
    AVCodecID imageCodec_ = AV_CODEC_ID_NONE;  // of a still image
    bool videoOnly_ = false;
    std::vector<std::unique_ptr<StreamConverter>> converters_;  // per input stream, null when copied
};

}  // namespace corvane::app::media
