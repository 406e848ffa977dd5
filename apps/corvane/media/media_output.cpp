/*
 * Builds the output container of a run and writes into it. Open picks the format, adds the encoded
 * video stream, adds the other input streams as copies or conversions and writes the header
 * through an AVIOContext over the caller's FILE; OpenCopy does the same with a video stream that
 * is already encoded, so no encoder is set up. Afterwards decoded pictures go to Encode, the
 * input's other packets to WriteCopied, and Finish flushes the encoder and converters and writes
 * the trailer. streamMap_, inTimeBases_ and converters_ are indexed by input stream number and
 * filled by AddCopies, so an Open must have succeeded before anything is written.
 */
#include "apps/corvane/media/media_output.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "apps/corvane/media/encoder_choice.h"

namespace corvane::app::media {

namespace {

// Size of the AVIO write buffer, 65536 bytes, which libavformat fills before calling WriteToFile.
constexpr int kIoBufferSize = 1 << 16;

// The caller's stream as libavformat's output: writes, and seeks where the
// stream is a regular file.
int WriteToFile(void* opaque, uint8_t* data, int size) {
    auto* file = static_cast<std::FILE*>(opaque);
    // Cleared first so that a short write which leaves errno alone is reported as EIO rather than
    // as a stale error.
    errno = 0;
    if (std::fwrite(data, 1, size_t(size), file) != size_t(size)) return AVERROR(errno != 0 ? errno : EIO);
    return size;
}

int64_t SeekInFile(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<std::FILE*>(opaque);
    // AVSEEK_SIZE asks for the total size; the flush makes bytes still held in the FILE's buffer
    // count in fstat's size.
    if (whence == AVSEEK_SIZE) {
        struct stat st;
        if (std::fflush(file) != 0 || fstat(fileno(file), &st) != 0) return AVERROR(errno);
        return st.st_size;
    }
    // AVSEEK_FORCE is a flag for libavformat, not a whence value fseeko knows, so it is masked
    // off; the answer is the new position.
    if (fseeko(file, offset, whence & ~AVSEEK_FORCE) != 0) return AVERROR(errno);
    return ftello(file);
}

// Decides whether seeking is offered at all: pipes and terminals fail S_ISREG and get a
// stream-only AVIO context.
bool IsRegularFile(std::FILE* file) {
    struct stat st;
    return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

// CPB properties describe the buffer of the input's coding, so they are left out for a re-encoded
// stream; an entry whose allocation fails is skipped without notice.
void CopySideData(const AVStream& from, AVStream& to, bool withCodecProperties) {
    for (int i = 0; i < from.nb_side_data; ++i) {
        const AVPacketSideData& sd = from.side_data[i];
        if (!withCodecProperties && sd.type == AV_PKT_DATA_CPB_PROPERTIES) continue;
        uint8_t* data = av_stream_new_side_data(&to, sd.type, sd.size);
        if (data != nullptr) std::memcpy(data, sd.data, sd.size);
    }
}

// Only descriptive properties: codec parameters and time base are set by each caller.
void CopyStreamProperties(const AVStream& from, AVStream& to) {
    av_dict_copy(&to.metadata, from.metadata, 0);
    to.disposition = from.disposition;
    to.sample_aspect_ratio = from.sample_aspect_ratio;
    to.avg_frame_rate = from.avg_frame_rate;
    to.r_frame_rate = from.r_frame_rate;
}

// An allocation failure stops the copy, leaving the chapters copied so far; av_dynarray_add takes
// the unsigned count through an int pointer.
void CopyChapters(const AVFormatContext& from, AVFormatContext& to) {
    for (unsigned i = 0; i < from.nb_chapters; ++i) {
        const AVChapter& c = *from.chapters[i];
        auto* copy = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (copy == nullptr) return;
        copy->id = c.id;
        copy->time_base = c.time_base;
        copy->start = c.start;
        copy->end = c.end;
        av_dict_copy(&copy->metadata, c.metadata, 0);
        av_dynarray_add(&to.chapters, reinterpret_cast<int*>(&to.nb_chapters), copy);
    }
}

// Keeps the stream's own tag where the format knows it for the same codec;
// else the format picks its usual tag.
void FitCodecTag(const AVOutputFormat& format, AVCodecParameters& par) {
    // The tag is cleared when the format has no tag table, knows no tag for this codec, or maps
    // the stream's tag to another codec, so a foreign tag never reaches the muxer.
    unsigned int tag = 0;
    if (format.codec_tag == nullptr || !av_codec_get_tag2(format.codec_tag, par.codec_id, &tag) ||
        av_codec_get_id(format.codec_tag, par.codec_tag) != par.codec_id) {
        par.codec_tag = 0;
    }
}

// The user's field order, else the stream's. SD DV is bottom field first by
// its standard, though its streams do not say so. Pictures of an odd height
// cannot be split into fields.
AVFieldOrder ChooseFieldOrder(FieldOrder option, const AVCodecContext& decoder) {
    // Example: DV at 720x576 with unknown order becomes AV_FIELD_BB; an explicit option then
    // overrides it; any interlaced order at height 575 falls back to progressive.
    AVFieldOrder order = decoder.field_order;
    if (order == AV_FIELD_UNKNOWN && decoder.codec_id == AV_CODEC_ID_DVVIDEO && decoder.height <= 576) {
        order = AV_FIELD_BB;
    }
    if (option == FieldOrder::Progressive) order = AV_FIELD_PROGRESSIVE;
    if (option == FieldOrder::TopFirst) order = AV_FIELD_TT;
    if (option == FieldOrder::BottomFirst) order = AV_FIELD_BB;
    return IsInterlaced(order) && decoder.height % 2 != 0 ? AV_FIELD_PROGRESSIVE : order;
}

}  // namespace

// TB and BT, the mixed orders, count as interlaced too.
bool IsInterlaced(AVFieldOrder order) {
    return order == AV_FIELD_TT || order == AV_FIELD_TB || order == AV_FIELD_BT || order == AV_FIELD_BB;
}

// True for the two orders whose first letter is T.
bool TopFieldFirst(AVFieldOrder order) { return order == AV_FIELD_TT || order == AV_FIELD_TB; }

MediaOutput::~MediaOutput() {
    // The AVIO context is not freed with the format context, so it and its buffer are released
    // below, the buffer first.
    avformat_free_context(format_);  // with its streams and chapters
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

bool MediaOutput::Open(const std::string& path, std::FILE* file, const MediaOptions& options,
                       const MediaInput& input, std::string& error) {
    // Open first creates the packet Drain reuses, then runs the steps in order: AddCopies needs
    // videoIn_ and videoOut_ from AddVideo, and the header can only be written once every stream
    // exists. The first failing step stops the chain with its error.
    name_ = DisplayName(path, true);
    packet_.reset(av_packet_alloc());
    if (!packet_) {
        error = "out of memory";
        return false;
    }
    return OpenFormat(path, options.encode, error) && AddVideo(options.encode, input, error) &&
           AddCopies(options, input, error) && WriteHeader(file, error);
}

bool MediaOutput::OpenCopy(const std::string& path, std::FILE* file, const MediaOptions& options,
                           const MediaInput& input, const AVStream& video, std::string& error) {
    // Like Open, but the video stream's parameters come ready from `video`; encoder_ stays empty,
    // so Finish sends no flush to an encoder.
    name_ = DisplayName(path, true);
    packet_.reset(av_packet_alloc());
    if (!packet_ || !OpenFormat(path, options.encode, error)) {
        if (!packet_) error = "out of memory";
        return false;
    }
    AVStream* out = avformat_new_stream(format_, nullptr);
    if (out == nullptr || avcodec_parameters_copy(out->codecpar, video.codecpar) < 0) {
        error = "out of memory";
        return false;
    }
    FitCodecTag(*format_->oformat, *out->codecpar);
    // Properties come from the input's video stream first; the copy from `video` below then
    // overwrites keys both share.
    CopyStreamProperties(*input.videoStream(), *out);
    av_dict_copy(&out->metadata, video.metadata, 0);  // the encoder's name, as the chunks have it
    // Packets of the copied video arrive counted in `video`'s time base.
    out->time_base = video.time_base;
    videoIn_ = input.videoIndex();
    videoOut_ = out->index;
    return AddCopies(options, input, error) && WriteHeader(file, error);
}

// --format wins; with no format, standard output is refused since it has no name to guess from;
// otherwise the name's extension decides.
bool MediaOutput::OpenFormat(const std::string& path, const EncodeOptions& options, std::string& error) {
    const AVOutputFormat* format = nullptr;
    if (!options.format.empty()) {
        format = av_guess_format(options.format.c_str(), nullptr, nullptr);
        if (format == nullptr) {
            error = "unknown output format '" + options.format + "' (ffmpeg -formats lists them)";
            return false;
        }
    } else if (path == "-") {
        error = "give --format NAME for standard output (e.g. --format matroska)";
        return false;
    } else {
        format = av_guess_format(nullptr, path.c_str(), nullptr);
        if (format == nullptr) {
            error = "cannot tell the output format from the name " + name_ + "; give --format NAME";
            return false;
        }
    }
    // A still image (OUT.png, OUT.jpg) is written as one picture into OUT
    // itself, in the codec its name says.
    if (std::strcmp(format->name, "image2") == 0) {
        // The codec the name implies is kept for AddVideo, and image2pipe replaces image2 so the
        // single picture goes through pb.
        imageCodec_ = av_guess_codec(format, nullptr, path.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
        format = av_guess_format("image2pipe", nullptr, nullptr);
    }
    // Formats that open files of their own (image sequences, playlists)
    // would bypass the temporary file that keeps OUT whole.
    if (format == nullptr || (format->flags & AVFMT_NOFILE)) {
        error = std::string("the format ") + (format ? format->name : "image2pipe") +
                " writes files of its own; choose a single-file format";
        return false;
    }
    // No file name is passed: output always goes through the AVIO context WriteHeader attaches.
    const int r = avformat_alloc_output_context2(&format_, format, nullptr, nullptr);
    if (r < 0) {
        error = "cannot write the format " + std::string(format->name) + ": " + AvError(r);
        return false;
    }
    return true;
}

// Sets up and opens the encoder as `attempt` says. False with
// `error` set when the encoder refuses.
bool MediaOutput::OpenEncoder(const AVCodec& codec, const EncoderTry& attempt, const EncodeOptions& options,
                              const MediaInput& input, std::string& error) {
    // Called once per attempt; reset frees the context of a failed attempt before a new one is set
    // up.
    encoder_.reset(avcodec_alloc_context3(&codec));
    if (!encoder_) {
        error = "out of memory";
        return false;
    }
    const AVCodecContext& decoder = *input.decoder();
    AVStream* in = input.videoStream();
    AVCodecContext& e = *encoder_;
    e.width = decoder.width;
    e.height = decoder.height;
    e.pix_fmt = ChoosePixelFormat(codec, decoder.pix_fmt);
    e.sample_aspect_ratio = av_guess_sample_aspect_ratio(input.format(), in, nullptr);
    e.time_base = attempt.timeBase;
    e.framerate = av_guess_frame_rate(input.format(), in, nullptr);
    tags_ = TagsForFormat(input.colourTags(), decoder.pix_fmt, e.pix_fmt, e.height);
    e.colorspace = tags_.space;
    e.color_range = tags_.range;
    e.color_primaries = tags_.primaries;
    e.color_trc = tags_.transfer;
    e.chroma_sample_location = tags_.chromaLocation;
    // Interlaced orders also switch on interlaced DCT and motion estimation for encoders that use
    // them.
    e.field_order = ChooseFieldOrder(options.fields, decoder);
    if (IsInterlaced(e.field_order)) {
        e.flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    }
    if (codec.id == AV_CODEC_ID_FFV1 && attempt.slices) {
        e.level = 3;  // the version with slices and checksums
    }
    // Formats with global headers need the codec's extradata in the stream header rather than in
    // each keyframe.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) e.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (videoOnly_) e.flags |= AV_CODEC_FLAG_CLOSED_GOP;  // a chunk decodes without its neighbours
    // The input's bit rate is passed on so the options can derive a target from it.
    const int64_t inputBitRate = VideoBitRate(*input.format(), input.videoIndex());
    settings_.clear();  // of an attempt before
    if (!ApplyEncodeOptions(options, inputBitRate, e, settings_, error)) return false;
    // settings_ becomes the codec name followed by the applied options, or just the name when
    // ApplyEncodeOptions added none.
    settings_ = std::string(codec.name) + (settings_.empty() ? "" : " " + settings_);
    const int r = avcodec_open2(&e, &codec, nullptr);
    if (r < 0) {
        error = std::string("cannot start the encoder ") + codec.name + ": " + AvError(r);
        return false;
    }
    return true;
}

bool MediaOutput::AddVideo(const EncodeOptions& options, const MediaInput& input, std::string& error) {
    EncodeOptions choice = options;
    // With an image output and no --codec, the codec implied by the name (for OUT.png, PNG) is
    // asked for.
    if (choice.codec.empty() && imageCodec_ != AV_CODEC_ID_NONE) choice.codec = avcodec_get_name(imageCodec_);
    const AVCodec* codec = ChooseEncoder(choice, *format_->oformat, input.decoder()->codec_id, error);
    if (codec == nullptr) return false;
    // The input's time base keeps every frame time exactly. Encoders that
    // take only frame-rate time bases (MPEG-1, 2 and 4) count in frames.
    // FFV1 finds no slices for some narrow pictures (1x97, 3x3 in 4:2:0);
    // those are written whole, in the version ffmpeg itself chooses.
    AVStream* in = input.videoStream();
    const AVRational rate = av_guess_frame_rate(input.format(), in, nullptr);
    // Example: time base 1/90000 and rate 30000/1001 give attempts 1/90000, then 1001/30000, and
    // for FFV1 a third try at 1/90000 without slices.
    std::vector<EncoderTry> attempts = {{in->time_base, true}};
    if (rate.num > 0 && rate.den > 0) attempts.push_back({av_inv_q(rate), true});
    if (codec->id == AV_CODEC_ID_FFV1) attempts.push_back({in->time_base, false});
    std::string firstError;
    bool opened = false;
    for (size_t i = 0; i < attempts.size() && !opened; ++i) {
        opened = OpenEncoder(*codec, attempts[i], options, input, error);
        // Only the first attempt's error is reported, since later ones differ only in time base or
        // slices.
        if (i == 0) firstError = error;
    }
    if (!opened) {
        error = firstError;
        return false;
    }
    const AVCodecContext& e = *encoder_;
    AVStream* out = avformat_new_stream(format_, nullptr);
    if (out == nullptr || avcodec_parameters_from_context(out->codecpar, &e) < 0) {
        error = "out of memory";
        return false;
    }
    // Re-encoding into the input's codec tries the input's tag; FitCodecTag drops it when the
    // format disagrees.
    if (codec->id == in->codecpar->codec_id) {
        out->codecpar->codec_tag = in->codecpar->codec_tag;  // e.g. HEVC as "hvc1", as phones write it
        FitCodecTag(*format_->oformat, *out->codecpar);
    }
    CopyStreamProperties(*in, *out);
    // The encoder's aspect ratio and time base replace what CopyStreamProperties took from the
    // input, so Drain's rescaling matches the stream.
    out->sample_aspect_ratio = e.sample_aspect_ratio;
    out->time_base = e.time_base;
    CopySideData(*in, *out, false);
    av_dict_set(&out->metadata, "encoder", (std::string(LIBAVCODEC_IDENT " ") + codec->name).c_str(), 0);
    videoIn_ = input.videoIndex();
    videoOut_ = out->index;
    return true;
}

bool MediaOutput::AddCopies(const MediaOptions& options, const MediaInput& input, std::string& error) {
    const AVFormatContext& in = *input.format();
    // -1 marks a left-out stream; Keeps and WriteCopied rely on that.
    streamMap_.assign(in.nb_streams, -1);
    inTimeBases_.resize(in.nb_streams);
    converters_.resize(in.nb_streams);
    for (unsigned i = 0; i < in.nb_streams; ++i) {
        const AVStream& from = *in.streams[i];
        inTimeBases_[i] = from.time_base;
        // The video stream was added already and maps to videoOut_.
        if (int(i) == videoIn_) {
            streamMap_[i] = videoOut_;
            continue;
        }
        const AVCodecParameters& par = *from.codecpar;
        if (writesImage() || videoOnly_) continue;  // a picture and nothing else, as ffmpeg writes images
        if ((options.noAudio && par.codec_type == AVMEDIA_TYPE_AUDIO) ||
            (options.noSubtitles && par.codec_type == AVMEDIA_TYPE_SUBTITLE)) {
            continue;
        }
        const char* kind = av_get_media_type_string(par.codec_type);
        const std::string what = "stream " + std::to_string(i) + " (" + (kind ? kind : "unknown") + ", " +
                                 avcodec_get_name(par.codec_id) + ")";
        // avformat_query_codec answers 1, 0 or a negative value when the muxer cannot tell; only a
        // plain 0 counts as not held.
        const bool held = par.codec_id != AV_CODEC_ID_NONE &&
                          avformat_query_codec(format_->oformat, par.codec_id, FF_COMPLIANCE_NORMAL) != 0;
        if (!held && par.codec_tag == MKTAG('t', 'm', 'c', 'd')) {
            continue;  // a timecode track: it travels as the video's "timecode" tag, from which muxers rewrite it
        }
        if (!held) {
            if (!AddConverted(from, what, error)) return false;
            continue;
        }
        AVStream* to = avformat_new_stream(format_, nullptr);
        if (to == nullptr || avcodec_parameters_copy(to->codecpar, &par) < 0) {
            error = "out of memory";
            return false;
        }
        FitCodecTag(*format_->oformat, *to->codecpar);
        CopyStreamProperties(from, *to);
        to->time_base = from.time_base;
        CopySideData(from, *to, true);
        streamMap_[i] = to->index;
    }
    // The input's container tags and chapters carry over; the input's encoder tag is removed.
    av_dict_copy(&format_->metadata, in.metadata, 0);
    av_dict_set(&format_->metadata, "encoder", nullptr, 0);  // the muxer names itself
    CopyChapters(in, *format_);
    return true;
}

// A stream the format cannot hold as it is: converted into a codec it holds
// where there is one (sound, text subtitles), else left out with a note. It
// never ends the run.
bool MediaOutput::AddConverted(const AVStream& from, const std::string& what, std::string& error) {
    // Returns false only when the output stream cannot be made after the converter opened; every
    // other case ends with a note.
    const std::string cannot = ": the format " + std::string(format_->oformat->name) + " cannot hold it";
    const AVCodec* target = StreamConverter::TargetFor(from, *format_->oformat);
    if (target == nullptr) {
        notes_.push_back(what + " is left out" + cannot);
        return true;
    }
    auto converter = std::make_unique<StreamConverter>();
    std::string problem;
    if (!converter->Open(from, *target, *format_->oformat, problem)) {
        notes_.push_back(what + " is left out" + cannot + " and it cannot be converted (" + problem + ")");
        return true;
    }
    AVStream* to = avformat_new_stream(format_, nullptr);
    if (to == nullptr || !converter->Describe(*to)) {
        error = "out of memory";
        return false;
    }
    CopyStreamProperties(from, *to);
    notes_.push_back(what + " is converted to " + avcodec_get_name(target->id) + cannot + " as it is");
    // Both entries are set so WriteCopied routes this stream's packets through the converter.
    streamMap_[size_t(from.index)] = to->index;
    converters_[size_t(from.index)] = std::move(converter);
    return true;
}

bool MediaOutput::WriteHeader(std::FILE* file, std::string& error) {
    const bool seekable = IsRegularFile(file);
    // After avio_alloc_context succeeds the buffer belongs to io_ and the destructor frees it; on
    // failure it is freed here.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    io_ = buffer == nullptr ? nullptr
                            : avio_alloc_context(buffer, kIoBufferSize, 1, file, nullptr, &WriteToFile,
                                                 seekable ? &SeekInFile : nullptr);
    if (io_ == nullptr) {
        av_free(buffer);
        error = "out of memory";
        return false;
    }
    // Set explicitly so the muxer sees the same answer IsRegularFile gave.
    io_->seekable = seekable ? AVIO_SEEKABLE_NORMAL : 0;
    format_->pb = io_;
    AVDictionary* options = nullptr;
    // MP4 and QuickTime go back to the start to write their index; into a
    // pipe they are written as fragments instead.
    if (!seekable && format_->priv_data != nullptr && av_opt_find(format_->priv_data, "movflags", nullptr, 0, 0)) {
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov", 0);
    }
    const int r = avformat_write_header(format_, &options);
    // Options the muxer did not use remain in the dictionary and are dropped here.
    av_dict_free(&options);
    if (r < 0) {
        error = "cannot write " + name_ + ": " + AvError(r);
        return false;
    }
    return true;
}

std::string MediaOutput::WriteError(int code) const { return "cannot write " + name_ + ": " + AvError(code); }

bool MediaOutput::Keeps(int inputStream) const {
    // Bounds checked so packets of streams that appeared after opening are ignored rather than
    // indexed out of range.
    return inputStream >= 0 && size_t(inputStream) < streamMap_.size() && streamMap_[size_t(inputStream)] >= 0;
}

bool MediaOutput::WritePacket(AVPacket& packet, AVRational from, int to, std::string& error) {
    // Times move from the source time base to the output stream's; the position is cleared since
    // an input byte offset means nothing in the output.
    av_packet_rescale_ts(&packet, from, format_->streams[to]->time_base);
    packet.stream_index = to;
    packet.pos = -1;
    const int r = av_interleaved_write_frame(format_, &packet);
    if (r < 0) {
        error = WriteError(r);
        return false;
    }
    return true;
}

bool MediaOutput::WriteCopied(AVPacket& packet, std::string& error) {
    const int from = packet.stream_index;
    if (!Keeps(from)) return true;  // a stream that is left out
    const int to = streamMap_[size_t(from)];
    StreamConverter* converter = converters_[size_t(from)].get();
    // Packets without a converter are copied as they are, rescaled from the input stream's time
    // base.
    if (converter == nullptr) return WritePacket(packet, inTimeBases_[size_t(from)], to, error);
    // The converter may hand back any number of packets per input packet, each written in its own
    // time base.
    return converter->Convert(
        &packet, [&](AVPacket& made) { return WritePacket(made, converter->timeBase(), to, error); }, error);
}

bool MediaOutput::Drain(std::string& error) {
    AVPacket& p = *packet_;
    // Takes packets until the encoder wants more input (EAGAIN) or is flushed (EOF); either ends
    // Drain successfully.
    for (;;) {
        int r = avcodec_receive_packet(encoder_.get(), &p);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) {
            error = std::string("the encoder ") + encoder_->codec->name + " failed: " + AvError(r);
            return false;
        }
        // The encoder's time base and the stream's can differ once the header is written, hence
        // the rescale.
        av_packet_rescale_ts(&p, encoder_->time_base, format_->streams[videoOut_]->time_base);
        p.stream_index = videoOut_;
        r = av_interleaved_write_frame(format_, &p);
        if (r < 0) {
            error = WriteError(r);
            return false;
        }
    }
}

bool MediaOutput::Encode(AVFrame& frame, std::string& error) {
    // Example: pts 3003 at 1/90000 becomes 1 at 1001/30000, the second attempt's time base.
    frame.pts = av_rescale_q(frame.pts, inTimeBases_[size_t(videoIn_)], encoder_->time_base);
    const int r = avcodec_send_frame(encoder_.get(), &frame);
    if (r < 0) {
        error = std::string("the encoder ") + encoder_->codec->name + " failed: " + AvError(r);
        return false;
    }
    return Drain(error);
}

bool MediaOutput::Finish(std::string& error) {
    // A null frame starts the flush; AVERROR_EOF means the encoder was flushed already and is not
    // an error.
    int r = encoder_ ? avcodec_send_frame(encoder_.get(), nullptr) : 0;
    if (r < 0 && r != AVERROR_EOF) {
        error = std::string("the encoder ") + encoder_->codec->name + " failed: " + AvError(r);
        return false;
    }
    if (encoder_ && !Drain(error)) return false;
    // Each converter is flushed with a null packet so buffered sound or subtitles are written
    // before the trailer.
    for (size_t i = 0; i < converters_.size(); ++i) {
        StreamConverter* converter = converters_[i].get();
        if (converter == nullptr) continue;
        const int to = streamMap_[i];
        const auto write = [&](AVPacket& made) { return WritePacket(made, converter->timeBase(), to, error); };
        if (!converter->Convert(nullptr, write, error)) return false;
    }
    r = av_write_trailer(format_);
    if (r < 0) {
        error = WriteError(r);
        return false;
    }
    // Write failures in WriteToFile may only show in io_->error after the last buffer is flushed,
    // so it is checked after the trailer.
    avio_flush(io_);
    if (io_->error < 0) {
        error = WriteError(io_->error);
        return false;
    }
    return true;
}

}  // namespace corvane::app::media
