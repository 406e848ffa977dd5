#include "apps/corvane/media/media_denoise.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <stdio_ext.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <vector>

#include "apps/corvane/frame_pipeline.h"
#include "apps/corvane/media/av_util.h"
#include "apps/corvane/media/deep_picture.h"
#include "apps/corvane/media/frame_window.h"
#include "apps/corvane/media/media_input.h"
#include "apps/corvane/media/media_output.h"
#include "apps/corvane/media/picture_converter.h"
#include "apps/corvane/media/progress.h"

namespace corvane::app {

namespace {

using namespace media;

// What a run met in IN that it carried on over, for the warnings at its end.
struct InputTrouble {
    std::string readError;   // why reading ended before the end of IN
    std::string sizeChange;  // where the picture size first changed
    int64_t disordered = 0;  // frames left out for a time not after the one before
};

// What the decoding and the encoding side share about the frames of a run.
struct MediaFrames {
    MediaFrames(const MediaInput& input, const MediaOutput& output, size_t slots);

    FrameGeometry geometry;  // bottom-up BGRA
    AVRational timeBase;
    int64_t frameTicks;  // one frame's duration in timeBase units
    bool fields;         // interlaced pictures, filtered field by field
    bool deep;           // OUT takes the filter's change at the source's depth
    // Per pipeline slot: the decoded picture, where OUT keeps more than 8 bits.
    std::vector<FramePtr> decoded;

    // Where the top line of a bottom-up picture is, and the step to the next line down.
    uint8_t* TopLine(uint8_t* picture) const { return picture + size_t(geometry.height - 1) * size_t(geometry.rowBytes); }
    int Downwards() const { return -geometry.rowBytes; }
};

MediaFrames::MediaFrames(const MediaInput& input, const MediaOutput& output, size_t slots)
    : fields(IsInterlaced(output.fieldOrder())), decoded(slots) {
    const AVCodecContext& d = *input.decoder();
    geometry.width = d.width;
    geometry.height = d.height;
    geometry.rowBytes = BgraRowBytes(d.width);
    timeBase = input.videoStream()->time_base;
    const AVRational rate = av_guess_frame_rate(input.format(), input.videoStream(), nullptr);
    frameTicks = rate.num > 0 && rate.den > 0 ? std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), timeBase)) : 1;
    deep = IsDeepPlanar(output.encoder()->pix_fmt) && output.encoder()->pix_fmt == d.pix_fmt;
}

// A packet of a copied stream on its way to the writer.
struct CopiedPacket final : PassedItem {
    PacketPtr packet;
};

// The source of a media run: reads the container, decodes the video,
// converts each picture into a pipeline frame and hands it on; packets of
// the other streams go straight to the writer.
class MediaSource final : public FrameSource {
public:
    MediaSource(MediaInput& input, const MediaOutput& output, const MediaJob& job, MediaFrames& frames);
    void Run(FramePipeline& pipeline) override;
    void Stop() override { input_.Stop(); }
    // Read after the run.
    const InputTrouble& trouble() const { return trouble_; }

private:
    bool Fail(const std::string& message);
    bool ReadFailed(int code);
    bool PassOn(PacketPtr& packet);
    bool DecodePacket(const AVPacket* packet, AVFrame& frame);
    bool Emit(const AVFrame& frame);
    void NoteSizeChange(const AVFrame& frame);

    MediaInput& input_;
    const MediaOutput& output_;
    const MediaJob& job_;
    MediaFrames& frames_;
    FramePipeline* pipeline_ = nullptr;
    PictureConverter toBgra_;
    std::unique_ptr<FrameWindow> window_;
    InputTrouble trouble_;
    bool restartNext_ = false;
    int lastWidth_ = 0, lastHeight_ = 0;
    bool otherSize_ = false;  // the pictures are not of the first size
    int64_t decoded_ = 0;
    int64_t lastPts_ = AV_NOPTS_VALUE;
    int64_t lastEmitted_ = AV_NOPTS_VALUE;
    bool rangeDone_ = false;  // a batch chunk's last frame has gone through
};

MediaSource::MediaSource(MediaInput& input, const MediaOutput& output, const MediaJob& job, MediaFrames& frames)
    : input_(input),
      output_(output),
      job_(job),
      frames_(frames),
      toBgra_(input.colourTags(), output.colourTags(), input.decoder()->width, input.decoder()->height) {
    TrimOptions trim = job.options.trim;
    if (output.writesImage()) trim.frames = 1;  // the first picture of the part, as ffmpeg's -frames:v 1
    window_ = std::make_unique<FrameWindow>(trim, *input.format(), frames.timeBase, frames.frameTicks);
    toBgra_.SetFields(frames.fields);
}

bool MediaSource::Fail(const std::string& message) {
    pipeline_->Fail(message);
    return false;
}

void MediaSource::Run(FramePipeline& pipeline) {
    pipeline_ = &pipeline;
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) {
        Fail("out of memory");
        return;
    }
    const FrameRange& range = job_.range;
    if (range.active && range.seekPts != INT64_MIN) {
        av_seek_frame(input_.format(), input_.videoIndex(), range.seekPts, AVSEEK_FLAG_BACKWARD);
    } else {
        window_->Seek(*input_.format());
    }
    while (!pipeline.stopping() && !rangeDone_) {
        const int r = input_.ReadPacket(*packet);
        if (r == AVERROR_EOF) break;
        if (r < 0) {
            if (ReadFailed(r)) return;
            break;
        }
        const AVRational timeBase = input_.format()->streams[packet->stream_index]->time_base;
        if (!window_->ReadMore(*packet, timeBase)) break;
        if (packet->stream_index == input_.videoIndex()) {
            const bool ok = window_->videoDone() || DecodePacket(packet.get(), *frame);
            av_packet_unref(packet.get());
            if (!ok) return;
            continue;
        }
        if (!PassOn(packet)) return;
    }
    if (!pipeline.stopping() && !window_->videoDone() && !rangeDone_) DecodePacket(nullptr, *frame);  // drain the decoder
}

// A read error ends the run when it is strict or interrupted (answers true);
// otherwise IN is taken as ending there, as ffmpeg takes a truncated file.
bool MediaSource::ReadFailed(int code) {
    if (pipeline_->InterruptRequested()) {
        pipeline_->Fail("interrupted", true);
        return true;
    }
    const std::string problem = AvError(code);
    if (job_.options.strict) {
        if (!pipeline_->stopping()) Fail("cannot read " + input_.name() + " after frame " + std::to_string(decoded_) + ": " + problem);
        return true;
    }
    trouble_.readError = problem;
    return false;
}

// A packet of another stream: to the writer when OUT keeps the stream and
// the packet lies in the part being denoised. False when the run stops.
bool MediaSource::PassOn(PacketPtr& packet) {
    const AVRational timeBase = input_.format()->streams[packet->stream_index]->time_base;
    if (!output_.Keeps(packet->stream_index) || !window_->Keep(*packet, timeBase)) {
        av_packet_unref(packet.get());
        return true;
    }
    window_->Shift(*packet, timeBase);
    auto item = std::make_unique<CopiedPacket>();
    item->packet.reset(av_packet_alloc());
    if (!item->packet) return Fail("out of memory");
    av_packet_move_ref(item->packet.get(), packet.get());
    return pipeline_->Pass(std::move(item));
}

bool MediaSource::DecodePacket(const AVPacket* packet, AVFrame& frame) {
    std::string problem;
    if (input_.Decode(packet, frame, [this](const AVFrame& picture) { return Emit(picture); }, problem)) return true;
    if (!problem.empty()) {
        Fail("cannot decode " + input_.name() + " at frame " + std::to_string(decoded_ + 1) + ": " + problem);
    }
    return false;
}

// A new picture size: the frames keep the first size (scaled, as ffmpeg's
// filter graph does) and the filter starts afresh, since its memory of the
// previous frames shows another picture.
void MediaSource::NoteSizeChange(const AVFrame& frame) {
    const FrameGeometry& g = frames_.geometry;
    if (trouble_.sizeChange.empty()) {
        trouble_.sizeChange = "the picture size changes at frame " + std::to_string(decoded_ + 1) + " (from " +
                              std::to_string(g.width) + "x" + std::to_string(g.height) + " to " +
                              std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                              "); such frames are scaled to " + std::to_string(g.width) + "x" +
                              std::to_string(g.height);
    }
    restartNext_ = true;
}

// Converts a decoded picture of the chosen part into a free frame, bottom
// line first, and sends it on.
bool MediaSource::Emit(const AVFrame& frame) {
    int64_t pts = frame.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = lastPts_ == AV_NOPTS_VALUE ? 0 : lastPts_ + frames_.frameTicks;
    lastPts_ = pts;
    // A frame whose time does not move on (a damaged or spliced stream)
    // cannot follow its predecessor into OUT; ffmpeg drops it too.
    if (lastEmitted_ != AV_NOPTS_VALUE && pts <= lastEmitted_) {
        ++trouble_.disordered;
        return true;
    }
    if (window_->Video(pts) != FrameWindow::Verdict::Inside) return true;
    const FrameRange& range = job_.range;
    if (range.active && pts < range.warmPts) return true;
    if (range.active && pts >= range.stopPts) {
        rangeDone_ = true;
        return true;
    }
    lastEmitted_ = pts;
    if (frame.width != lastWidth_ || frame.height != lastHeight_) {
        if (lastWidth_ != 0) NoteSizeChange(frame);
        lastWidth_ = frame.width;
        lastHeight_ = frame.height;
        otherSize_ = frame.width != frames_.geometry.width || frame.height != frames_.geometry.height;
    }
    PipelineFrame* slot = pipeline_->Take();
    if (slot == nullptr) return false;
    if (!toBgra_.ToBgra(frame, frames_.TopLine(slot->source), frames_.Downwards())) {
        const char* format = av_get_pix_fmt_name(AVPixelFormat(frame.format));
        return Fail(input_.name() + ": cannot convert pictures of the format " + (format ? format : "unknown") + " to BGRA");
    }
    // A picture of another size was scaled: it has no source to add the change to.
    FramePtr& decoded = frames_.decoded[slot->slot];
    if (frames_.deep && !otherSize_) {
        if (!decoded) decoded.reset(av_frame_alloc());
        if (!decoded || av_frame_ref(decoded.get(), &frame) < 0) return Fail("out of memory");
    }
    slot->time = window_->Shift(pts, frames_.timeBase);
    slot->number = ++decoded_;
    slot->restart = std::exchange(restartNext_, false);
    return pipeline_->Send(*slot);
}

// The sink of a media run: encodes the denoised frames and writes them and
// the copied packets into OUT.
class MediaSink final : public FrameSink {
public:
    MediaSink(const MediaInput& input, MediaOutput& output, MediaFrames& frames, ProgressReport& progress,
              const FrameRange& range);
    // False with `error` set when the pictures for the encoder cannot be had.
    bool Prepare(std::string& error);
    bool Write(const PipelineFrame& frame, std::string& error) override;
    bool WritePassed(PassedItem& item, std::string& error) override {
        return output_.WriteCopied(*static_cast<CopiedPacket&>(item).packet, error);
    }
    bool Finish(std::string& error) override { return output_.Finish(error); }
    double mediaSeconds() const { return mediaSeconds_; }

private:
    const MediaInput& input_;
    MediaOutput& output_;
    MediaFrames& frames_;
    ProgressReport& progress_;
    const FrameRange& range_;
    PictureConverter fromBgra_;
    FramePtr picture_;  // the encoder's next picture
    FramePtr rounded_;  // the source through BGRA, for the change
    int64_t written_ = 0;
    int64_t firstPts_ = AV_NOPTS_VALUE;
    double mediaSeconds_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

MediaSink::MediaSink(const MediaInput& input, MediaOutput& output, MediaFrames& frames, ProgressReport& progress,
                     const FrameRange& range)
    : input_(input),
      output_(output),
      frames_(frames),
      progress_(progress),
      range_(range),
      fromBgra_(input.colourTags(), output.colourTags(), input.decoder()->width, input.decoder()->height) {
    fromBgra_.SetFields(frames.fields);
}

bool MediaSink::Prepare(std::string& error) {
    error = "out of memory";
    picture_.reset(av_frame_alloc());
    if (!picture_) return false;
    const AVCodecContext& encoder = *output_.encoder();
    picture_->format = encoder.pix_fmt;
    picture_->width = encoder.width;
    picture_->height = encoder.height;
    if (av_frame_get_buffer(picture_.get(), 0) < 0) return false;
    if (frames_.deep) {
        rounded_.reset(av_frame_alloc());
        if (!rounded_ || av_frame_ref(rounded_.get(), picture_.get()) < 0 || av_frame_make_writable(rounded_.get()) < 0) {
            return false;
        }
    }
    error.clear();
    return true;
}

bool MediaSink::Write(const PipelineFrame& frame, std::string& error) {
    FramePtr& decoded = frames_.decoded[frame.slot];
    if (range_.active && (frame.time < range_.firstPts || frame.time >= range_.endPts)) {  // pre- or post-roll
        if (decoded) av_frame_unref(decoded.get());
        return true;
    }
    AVFrame& picture = *picture_;
    // The encoder may still hold the previous picture's buffers.
    if (av_frame_make_writable(&picture) < 0) {
        error = "out of memory";
        return false;
    }
    if (!fromBgra_.FromBgra(frames_.TopLine(frame.result), frames_.Downwards(), picture)) {
        error = std::string("cannot convert BGRA to the format ") + av_get_pix_fmt_name(AVPixelFormat(picture.format));
        return false;
    }
    if (decoded && decoded->data[0] != nullptr) {
        fromBgra_.FromBgra(frames_.TopLine(frame.source), frames_.Downwards(), *rounded_);
        ApplyChange(*decoded, *rounded_, picture);
        av_frame_unref(decoded.get());
    }
    const ColourTags& tags = output_.colourTags();
    picture.pts = frame.time;
    picture.pict_type = AV_PICTURE_TYPE_NONE;
    picture.colorspace = tags.space;
    picture.color_range = tags.range;
    picture.color_primaries = tags.primaries;
    picture.color_trc = tags.transfer;
    picture.chroma_location = tags.chromaLocation;
    picture.sample_aspect_ratio = output_.encoder()->sample_aspect_ratio;
    picture.interlaced_frame = frames_.fields;
    picture.top_field_first = TopFieldFirst(output_.fieldOrder());
    // Encoders with a fixed quantiser take it from each picture, as ffmpeg hands it on.
    picture.quality = output_.encoder()->global_quality;
    if (!output_.Encode(picture, error)) return false;
    if (firstPts_ == AV_NOPTS_VALUE) firstPts_ = frame.time;
    ++written_;
    mediaSeconds_ = double(frame.time - firstPts_ + frames_.frameTicks) * av_q2d(frames_.timeBase);
    ProgressState state;
    state.frames = written_;
    state.mediaSeconds = mediaSeconds_;
    state.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    state.bytes = output_.bytesWritten();
    state.dropped = input_.droppedFrames();
    progress_.Update(state);
    return true;
}

// The warning after a run that carried on over damage in IN: what was
// concealed or dropped, where reading ended early, a picture size change.
// Empty when there was nothing.
std::string TroubleWarning(const MediaInput& input, const InputTrouble& trouble, int64_t decoded, bool whole,
                           double coveredSeconds) {
    std::vector<std::string> parts;
    const auto frames = [](int64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); };
    if (input.damagedFrames() > 0) parts.push_back(frames(input.damagedFrames()) + " damaged (concealed)");
    if (input.droppedFrames() > 0) parts.push_back(frames(input.droppedFrames()) + " could not be decoded (dropped)");
    // Frames are missing only where the frames' own times stop short of the
    // video stream's length (by more than a frame and a half): a header's
    // frame count may count empty chunks, and the file's length may be the
    // sound's.
    const double rate = input.FrameRate(), length = input.VideoSeconds();
    const bool short_ = whole && rate > 0 && length > 0 && coveredSeconds < length - 1.5 / rate;
    if (!trouble.readError.empty() || short_) {
        std::string ends = "it ends after " + frames(decoded);
        const int64_t announced = std::llround(length * rate);
        if (short_) ends += " of the " + std::to_string(announced) + " its header announces";
        if (!trouble.readError.empty()) ends += " (" + trouble.readError + ")";
        parts.push_back(ends);
    }
    if (trouble.disordered > 0) parts.push_back(frames(trouble.disordered) + " out of time order (left out)");
    if (!trouble.sizeChange.empty()) parts.push_back(trouble.sizeChange);
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text.empty() ? text : input.name() + ": " + text;
}

bool WholeInput(const TrimOptions& trim) { return trim.startUs == 0 && trim.durationUs < 0 && trim.frames < 0; }


}  // namespace

MediaResult DenoiseMedia(const MediaJob& job, MediaHost& host, std::string& error) {
    QuietLibraryLog();
    Interrupts* interrupts = host.interrupts();
    const auto failed = [interrupts] {
        return interrupts != nullptr && interrupts->Interrupted() ? MediaResult::Interrupted : MediaResult::Failed;
    };
    const MediaOptions& options = job.options;
    if (options.progress == "-" && job.out == "-") {
        error = "--progress - and OUT - would share standard output; give --progress a file";
        return MediaResult::Failed;
    }
    MediaInput input;
    const std::atomic<bool>* interrupted = interrupts != nullptr ? &interrupts->InterruptedFlag() : nullptr;
    if (!input.Open(job.in, options.videoStream, options.strict, interrupted, error)) return failed();
    std::FILE* file = host.OpenOutput(error);
    if (file == nullptr) return MediaResult::Failed;
    MediaOutput output;
    output.SetVideoOnly(job.range.active);
    if (!output.Open(job.out, file, options, input, error)) return failed();
    if (!job.settingsLine.empty()) std::fprintf(stderr, "corvane denoise: %s\n", job.settingsLine.c_str());
    if (!options.quiet) {
        for (const std::string& note : output.notes()) std::fprintf(stderr, "corvane denoise: note: %s\n", note.c_str());
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> progressFile(nullptr, std::fclose);
    if (!options.progress.empty() && options.progress != "-") {
        progressFile.reset(std::fopen(options.progress.c_str(), "w"));
        if (!progressFile) {
            error = "cannot write the progress to '" + options.progress + "': " + std::strerror(errno);
            return MediaResult::Failed;
        }
    }

    PipelineSetup setup;
    setup.settings = job.settings;
    setup.makeFilter = [&host](std::string& e) { return host.MakeFilter(e); };
    setup.fields = IsInterlaced(output.fieldOrder()) ? 2 : 1;  // an instance per field
    setup.tailRoom = AV_INPUT_BUFFER_PADDING_SIZE;  // libswscale's vector code writes past narrow rows
    setup.interrupts = interrupts;
    if (!MakeFilters(setup, FilterLanes(job.settings, options.threads), error)) return MediaResult::Failed;
    ProgressReport progress(stderr, ProgressReport::StyleForStderr(options.quiet), PartFrames(input.ExpectedFrames(), input.FrameRate(), options.trim));
    if (!options.progress.empty()) progress.SetMachineOutput(progressFile ? progressFile.get() : stdout);

    MediaFrames frames(input, output, PipelineSlots(setup));
    setup.geometry = frames.geometry;
    FramePipeline pipeline(std::move(setup));
    MediaSource source(input, output, job, frames);
    MediaSink sink(input, output, frames, progress, job.range);
    if (!sink.Prepare(error)) return MediaResult::Failed;
    const auto start = std::chrono::steady_clock::now();
    const PipelineResult result = pipeline.Run(source, sink, error);
    progress.Finish();
    if (result != PipelineResult::Done) {
        if (job.out == "-") __fpurge(stdout);  // the rest would go to a reader that may have stalled
        return result == PipelineResult::Interrupted ? MediaResult::Interrupted : MediaResult::Failed;
    }
    const int64_t written = pipeline.framesWritten();
    if (written == 0) {
        const bool trimmed = options.trim.startUs > 0 || options.trim.durationUs >= 0;
        error = input.name() + (trimmed ? " holds no video frame in the part asked for" : " holds no video frame");
        return MediaResult::Failed;
    }
    if (job.out == "-") {
        if (std::fflush(stdout) != 0) {
            error = "cannot write standard output: " + std::string(std::strerror(errno));
            return MediaResult::Failed;
        }
    } else if (!host.CommitOutput(error)) {
        return MediaResult::Failed;
    }
    // Damage is worth a line even in a quiet run: OUT is not what a whole IN would give.
    const std::string warning = TroubleWarning(input, source.trouble(), written,
                                               WholeInput(options.trim) && !job.range.active, sink.mediaSeconds());
    if (!warning.empty()) std::fprintf(stderr, "corvane denoise: warning: %s\n", warning.c_str());
    if (options.quiet) return MediaResult::Done;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const AVCodecContext& encoder = *output.encoder();
    std::fprintf(stderr, "corvane denoise: %lld frame%s of %dx%d in %.2f s (%.1f frames/s, %.2fx real time) into %s (%s)\n",
                 (long long)written, written == 1 ? "" : "s", encoder.width, encoder.height, seconds,
                 seconds > 0 ? double(written) / seconds : 0.0, seconds > 0 ? sink.mediaSeconds() / seconds : 0.0,
                 DisplayName(job.out, true).c_str(), output.encoderSettings().c_str());
    return MediaResult::Done;
}

}  // namespace corvane::app
