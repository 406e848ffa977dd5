/*
 * Builds what batch processing needs from video files: an index of frame times, key flags and
 * scene cuts, a count of a chunk's video packets, and a join of chunks into one output. IndexVideo
 * reads packets through MediaInput and records each video packet's time and key flag. When asked,
 * it also decodes the packets so that LumaGrid and IsCut can compare successive pictures.
 * JoinChunks pairs a ChunkReader with the original input's other streams and merges both into
 * MediaOutput by write time. The ChunkReader walks the chunks' video packets in order, rescaled to
 * the first chunk's time base. Each public function first turns the library log quiet, so its
 * errors reach AvError.
 */
#include "apps/corvane/media/batch_media.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "apps/corvane/media/media_input.h"
#include "apps/corvane/media/media_output.h"

namespace corvane::app {

namespace {

using namespace media;

// A new scene: the mean luma difference to the previous frame, over a grid
// of samples, reaches this much (of 255). Moving pictures stay far below it.
constexpr int kCutDifference = 40;
// The grid is 32 by 18 points, 576 in all, so a cut needs a summed difference of at least 40 × 576
// = 23040.
constexpr int kGridColumns = 32, kGridRows = 18;

struct FormatClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatClose>;

// The luma of a grid of points of a planar picture, as 8-bit values; empty
// for pictures of packed or RGB formats.
std::vector<uint8_t> LumaGrid(const AVFrame& frame) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    std::vector<uint8_t> grid;
    // Palette or RGB formats, a first component outside plane 0, or a zero size give an empty
    // grid, which IsCut treats as no cut.
    if (desc == nullptr || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) || desc->nb_components < 1 ||
        desc->comp[0].plane != 0 || frame.width < 1 || frame.height < 1) {
        return grid;
    }
    const int depth = desc->comp[0].depth, step = desc->comp[0].step;
    grid.reserve(kGridColumns * kGridRows);
    for (int r = 0; r < kGridRows; ++r) {
        const uint8_t* row = frame.data[0] + ptrdiff_t((2 * r + 1) * frame.height / (2 * kGridRows)) * frame.linesize[0];
        for (int c = 0; c < kGridColumns; ++c) {
            // step and offset place the luma sample within its row, so layouts that interleave
            // luma with other samples are read at their luma bytes.
            const uint8_t* at = row + ptrdiff_t((2 * c + 1) * frame.width / (2 * kGridColumns)) * step +
                                desc->comp[0].offset;
            // Samples deeper than 8 bits are read as two little-endian bytes and shifted down to 8
            // bits: a 10-bit 1023 becomes 1023 >> 2 = 255, and the min keeps anything above 255 at
            // 255.
            const int value = depth > 8 ? (at[0] | at[1] << 8) >> (depth - 8) : at[0];
            grid.push_back(uint8_t(std::min(value, 255)));
        }
    }
    return grid;
}

bool IsCut(const std::vector<uint8_t>& previous, const std::vector<uint8_t>& current) {
    // A missing previous grid never counts as a cut; this covers the first picture and any picture
    // after a format that gives no grid. A change in grid size never counts either.
    if (previous.empty() || previous.size() != current.size()) return false;
    int64_t sum = 0;
    for (size_t i = 0; i < current.size(); ++i) sum += std::abs(int(current[i]) - int(previous[i]));
    // Compares the sum instead of dividing: the mean difference reaches kCutDifference exactly
    // when the sum reaches kCutDifference times the sample count.
    return sum >= int64_t(kCutDifference) * int64_t(current.size());
}

bool OpenChunk(const std::string& path, FormatPtr& format, int& videoIndex, std::string& error) {
    AVFormatContext* opened = nullptr;
    int r = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        error = "cannot read '" + path + "': " + AvError(r);
        return false;
    }
    // The context is owned by `format` before stream info is read, so every later return closes
    // it.
    format.reset(opened);
    r = avformat_find_stream_info(opened, nullptr);
    // A failure of avformat_find_stream_info is carried as a negative index and reported the same
    // way as a file with no video stream.
    videoIndex = r < 0 ? r : av_find_best_stream(opened, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoIndex < 0) {
        error = "'" + path + "' holds no video stream";
        return false;
    }
    return true;
}

// Whether a chunk's video can follow the first chunk's in one stream.
bool SameVideo(const AVCodecParameters& a, const AVCodecParameters& b) {
    // Codec, size, pixel format and the extradata bytes must all match; bit rate, frame rate and
    // time base are not compared.
    return a.codec_id == b.codec_id && a.width == b.width && a.height == b.height && a.format == b.format &&
           a.extradata_size == b.extradata_size &&
           (a.extradata_size == 0 || std::equal(a.extradata, a.extradata + a.extradata_size, b.extradata));
}

struct ParametersFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};

// The chunks' video packets one after another, in the first chunk's time base.
class ChunkReader {
public:
    // Keeps a reference to the chunk list, which must outlive the reader unchanged; one packet is
    // allocated here and reused by every Next call.
    explicit ChunkReader(const std::vector<std::string>& chunks) : chunks_(chunks) { packet_.reset(av_packet_alloc()); }
    bool OpenFirst(std::string& error) { return packet_ && Open(0, error); }
    // The video stream of the chunk being read.
    const AVStream& video() const { return *format_->streams[videoIndex_]; }
    // The next packet, or null at the end of the last chunk (or on failure, with `error` set).
    AVPacket* Next(std::string& error);
    AVRational timeBase() const { return timeBase_; }

private:
    bool Open(size_t chunk, std::string& error);

    const std::vector<std::string>& chunks_;
    size_t current_ = 0;
    FormatPtr format_;
    int videoIndex_ = -1;
    // timeBase_ and first_ come from chunk 0 and stay fixed; each later chunk is checked against
    // first_ and rescaled into timeBase_.
    AVRational timeBase_{1, 1};
    std::unique_ptr<AVCodecParameters, ParametersFree> first_;  // of the first chunk
    PacketPtr packet_;
};

bool ChunkReader::Open(size_t chunk, std::string& error) {
    // The chunk opens into locals and replaces format_ only after its checks pass, so on failure
    // the reader still holds the previous chunk.
    FormatPtr format;
    int index = -1;
    if (!OpenChunk(chunks_[chunk], format, index, error)) return false;
    const AVStream& stream = *format->streams[index];
    if (chunk == 0) {
        first_.reset(avcodec_parameters_alloc());
        if (!first_ || avcodec_parameters_copy(first_.get(), stream.codecpar) < 0) {
            error = "out of memory";
            return false;
        }
        timeBase_ = stream.time_base;
    } else if (!SameVideo(*first_, *stream.codecpar)) {
        error = "'" + chunks_[chunk] + "' is encoded otherwise than the first chunk";
        return false;
    }
    format_ = std::move(format);
    videoIndex_ = index;
    current_ = chunk;
    return true;
}

AVPacket* ChunkReader::Next(std::string& error) {
    for (;;) {
        // Read on each pass because Open may have switched format_ to the next chunk. The packet
        // is released before each read, so a packet returned by the previous call is no longer
        // valid.
        const AVRational from = format_->streams[videoIndex_]->time_base;
        av_packet_unref(packet_.get());
        const int r = av_read_frame(format_.get(), packet_.get());
        if (r >= 0) {
            if (packet_->stream_index != videoIndex_) continue;
            // Only rescaled, not offset: each chunk keeps its own timestamps, expressed in the
            // first chunk's time base.
            av_packet_rescale_ts(packet_.get(), from, timeBase_);
            return packet_.get();
        }
        if (r != AVERROR_EOF) {
            error = "cannot read '" + chunks_[current_] + "': " + AvError(r);
            return nullptr;
        }
        // At the end of a chunk the next one opens and the loop reads on. After the last chunk,
        // null comes back with `error` left empty, which is how callers tell the end apart from a
        // failure.
        if (current_ + 1 >= chunks_.size() || !Open(current_ + 1, error)) return nullptr;
    }
}

// When the packet is written: its decoding time, else its presentation time.
int64_t WriteTime(const AVPacket& packet) { return packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts; }

}  // namespace

bool IndexVideo(const std::string& path, int32_t videoStream, bool findCuts, VideoIndex& index, std::string& error) {
    QuietLibraryLog();
    MediaInput input;
    if (!input.Open(path, videoStream, false, nullptr, error)) return false;
    const AVStream& stream = *input.videoStream();
    index = VideoIndex{};
    index.timeBaseNum = stream.time_base.num;
    index.timeBaseDen = stream.time_base.den;
    index.frameRate = av_q2d(av_guess_frame_rate(input.format(), input.videoStream(), nullptr));
    // Each video packet's time (pts, else dts) and key flag, in read order; the sort below puts
    // them in presentation order.
    std::vector<std::pair<int64_t, bool>> frames;
    std::vector<uint8_t> previous;
    int64_t decoded = 0;
    const auto onPicture = [&](const AVFrame& picture) {
        std::vector<uint8_t> grid = LumaGrid(picture);
        // Cuts are numbered by decoded pictures, counted in the order the decoder returns them,
        // not by packets.
        if (IsCut(previous, grid)) index.cuts.push_back(decoded);
        previous = std::move(grid);
        ++decoded;
        return true;
    };
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    std::string problem;
    // Reading stops at end of file and at any read error alike; decode problems land in `problem`
    // and do not stop the index.
    while (packet && frame && av_read_frame(input.format(), packet.get()) >= 0) {
        if (packet->stream_index == input.videoIndex()) {
            const int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            frames.emplace_back(t, (packet->flags & AV_PKT_FLAG_KEY) != 0);
            if (findCuts) input.Decode(packet.get(), *frame, onPicture, problem);
        }
        av_packet_unref(packet.get());
    }
    // A null packet drains the decoder, so the pictures it still holds are compared too.
    if (findCuts && frame) input.Decode(nullptr, *frame, onPicture, problem);
    // stable_sort keeps read order for equal times. AV_NOPTS_VALUE is the smallest int64_t, so
    // frames without a time sort to the front, which is why only front() is checked below.
    std::stable_sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [pts, key] : frames) {
        index.pts.push_back(pts);
        index.key.push_back(key ? 1 : 0);
    }
    if (index.pts.empty() || index.pts.front() == AV_NOPTS_VALUE) {
        error = input.name() + (index.pts.empty() ? " holds no video frame" : " has video frames without times");
        return false;
    }
    return true;
}

bool CountVideoFrames(const std::string& path, int64_t& frames, std::string& error) {
    QuietLibraryLog();
    FormatPtr format;
    int videoIndex = -1;
    if (!OpenChunk(path, format, videoIndex, error)) return false;
    PacketPtr packet(av_packet_alloc());
    frames = 0;
    int r = 0;
    while (packet && (r = av_read_frame(format.get(), packet.get())) >= 0) {
        // Counts the video stream's packets as frames, without decoding them.
        if (packet->stream_index == videoIndex) ++frames;
        av_packet_unref(packet.get());
    }
    // Any stop other than end of file is an error rather than a short count.
    if (r != AVERROR_EOF) {
        error = "cannot read '" + path + "': " + AvError(r);
        return false;
    }
    return true;
}

MediaResult JoinChunks(const JoinJob& job, MediaHost& host, std::string& error) {
    QuietLibraryLog();
    if (job.chunks.empty()) {
        error = "no chunk to join";
        return MediaResult::Failed;
    }
    MediaInput input;
    // The original input supplies every stream but video, and the chunks supply the video. Both
    // are open before OpenOutput is called, so a bad chunk fails first.
    if (!input.Open(job.in, job.options.videoStream, false, nullptr, error)) return MediaResult::Failed;
    ChunkReader chunks(job.chunks);
    if (!chunks.OpenFirst(error)) return MediaResult::Failed;
    std::FILE* file = host.OpenOutput(error);
    if (file == nullptr) return MediaResult::Failed;
    MediaOutput output;
    if (!output.OpenCopy(job.out, file, job.options, input, chunks.video(), error)) return MediaResult::Failed;

    // Both sides in time order, merged so that the muxer interleaves little.
    PacketPtr other(av_packet_alloc());
    // If this packet cannot be allocated, the join carries on with video alone.
    bool otherLeft = other != nullptr;
    // Advances `other` to the next packet of a non-video stream that the output keeps; at end of
    // file or on a read error, otherLeft turns false.
    const auto readOther = [&] {
        while (otherLeft) {
            av_packet_unref(other.get());
            if (av_read_frame(input.format(), other.get()) < 0) otherLeft = false;
            else if (other->stream_index != input.videoIndex() && output.Keeps(other->stream_index)) return;
        }
    };
    readOther();
    AVPacket* video = chunks.Next(error);
    while (video != nullptr || otherLeft) {
        // Looked up only while a packet is held, since `other` holds none otherwise.
        const AVRational otherBase = otherLeft ? input.format()->streams[other->stream_index]->time_base : AVRational{1, 1};
        // Video goes first when there is no other packet, the other packet has no time, or video's
        // write time is not later; ties go to video. Example: video dts 3000 in 1/90000 (0.033 s)
        // against audio dts 1024 in 1/48000 (0.021 s) compares as 1, so the audio packet is
        // written first.
        const bool videoFirst = video != nullptr && (!otherLeft || WriteTime(*other) == AV_NOPTS_VALUE ||
                                                     av_compare_ts(WriteTime(*video), chunks.timeBase(),
                                                                   WriteTime(*other), otherBase) <= 0);
        if (videoFirst) {
            if (!output.WriteVideo(*video, chunks.timeBase(), error)) return MediaResult::Failed;
            video = chunks.Next(error);
        } else {
            if (!output.WriteCopied(*other, error)) return MediaResult::Failed;
            readOther();
        }
        // Next returns null both at the last chunk's end and on failure; only a set `error` means
        // failure.
        if (video == nullptr && !error.empty()) return MediaResult::Failed;
    }
    // A leftover error, a failed Finish or a failed commit all fail the job, and CommitOutput is
    // not reached after the first two.
    if (!error.empty() || !output.Finish(error) || !host.CommitOutput(error)) return MediaResult::Failed;
    return MediaResult::Done;
}

}  // namespace corvane::app
