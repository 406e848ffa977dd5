#include "apps/corvane/media/media_denoise.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <signal.h>
#include <stdio_ext.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "apps/corvane/bounded_queue.h"
#include "apps/corvane/media/av_util.h"
#include "apps/corvane/media/deep_picture.h"
#include "apps/corvane/media/frame_window.h"
#include "apps/corvane/media/media_input.h"
#include "apps/corvane/media/media_output.h"
#include "apps/corvane/media/picture_converter.h"
#include "apps/corvane/media/progress.h"
#include "platform/atomic_file.h"

namespace corvane::app {

namespace {

using namespace media;

// Set by SIGINT and SIGTERM while a run is going on.
std::atomic<bool> interruptRequested{false};

void RequestInterrupt(int) { interruptRequested = true; }
void Wake(int) {}

// Sent to a thread of the run to end a system call it is blocked in (a write
// into a pipe nobody reads): the call fails with EINTR.
constexpr int kWakeSignal = SIGURG;

// Ctrl-C and termination end the run cleanly instead of the process, so
// that the temporary output is removed; a signal the tool was started
// ignoring stays ignored. The previous handlers come back at the end of the
// run. None of the handlers restarts an interrupted system call.
class InterruptGuard {
public:
    InterruptGuard() {
        interruptRequested = false;
        for (Saved& saved : saved_) {
            struct sigaction action {};
            sigaction(saved.signal, nullptr, &saved.previous);
            if (saved.signal != kWakeSignal && saved.previous.sa_handler == SIG_IGN) continue;
            action.sa_handler = saved.signal == kWakeSignal ? &Wake : &RequestInterrupt;
            sigemptyset(&action.sa_mask);
            sigaction(saved.signal, &action, nullptr);
        }
    }
    ~InterruptGuard() {
        for (const Saved& saved : saved_) sigaction(saved.signal, &saved.previous, nullptr);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    struct Saved {
        int signal;
        struct sigaction previous;
    };
    Saved saved_[3] = {{SIGINT, {}}, {SIGTERM, {}}, {kWakeSignal, {}}};
};

// One frame on its way from the decoder through a plug-in instance to the
// encoder.
struct Slot {
    PictureBuffer source, result;  // BGRA
    FramePtr deep;                  // the decoded picture, where OUT keeps more than 8 bits
    int64_t pts = 0;
    int64_t number = 0;             // 1 for the first frame
    bool restart = false;           // the filter starts afresh (the picture size changed)
    bool filtered = false;          // guarded by Pipeline::doneMutex_
};

// What a run met in IN that it carried on over, for the warnings at its end.
struct InputTrouble {
    std::string readError;   // why reading ended before the end of IN
    std::string sizeChange;  // where the picture size first changed
    int64_t disordered = 0;  // frames left out for a time not after the one before
};

// `rows` rows of `bytes` bytes, `fromStride` and `toStride` apart.
void CopyRows(const uint8_t* from, size_t fromStride, uint8_t* to, size_t toStride, int rows, size_t bytes) {
    for (int y = 0; y < rows; ++y) std::memcpy(to + size_t(y) * toStride, from + size_t(y) * fromStride, bytes);
}

// What the writer takes next, in the input's order: a decoded frame (its
// slot) or a packet of a copied stream.
struct OutputItem {
    int slot = -1;
    PacketPtr packet;
};

class Pipeline {
public:
    Pipeline(MediaInput& input, MediaOutput& output, const MediaJob& job,
             std::vector<std::unique_ptr<FrameFilter>> filters, ProgressReport& progress);

    MediaResult Run(std::string& error);
    int64_t frames() const { return written_; }
    double mediaSeconds() const { return mediaSeconds_; }
    // Read after Run.
    const InputTrouble& trouble() const { return trouble_; }

private:
    void Decode();
    bool ReadFailed(int code);
    bool PassOn(PacketPtr& packet);
    bool DecodePacket(const AVPacket* packet, AVFrame& frame);
    bool Emit(const AVFrame& frame);
    void NoteSizeChange(const AVFrame& frame);
    void Filter(size_t lane);
    void Write();
    bool WriteFrame(Slot& slot, AVFrame& picture);
    bool WaitFiltered(const Slot& slot);
    void Fail(const std::string& message, bool interrupted = false);
    // Starts a thread of the run; false (the run failed) when it cannot.
    bool Start(std::vector<std::thread>& threads, const std::function<void()>& body);
    void ThreadDone();

    MediaInput& input_;
    MediaOutput& output_;
    const MediaJob& job_;
    std::vector<std::unique_ptr<FrameFilter>> filters_;
    const TFilterSettings settings_;
    ProgressReport& progress_;
    FrameGeometry geometry_;
    AVRational timeBase_;
    int64_t frameTicks_;  // one frame's duration in timeBase_ units
    int parts_;     // 2: interlaced pictures, filtered field by field
    size_t lanes_;  // filtering threads
    PictureConverter toBgra_;    // used by the decoder thread only
    PictureConverter fromBgra_;  // used by the writer thread only
    bool deep_ = false;          // OUT takes the filter's change at the source's depth
    FramePtr rounded_;           // the source through BGRA, for the change; writer thread only

    std::vector<Slot> slots_;
    BoundedQueue<int> free_, work_;
    BoundedQueue<OutputItem> out_;
    std::mutex doneMutex_;
    std::condition_variable done_;
    int running_ = 0;  // threads still running, guarded by doneMutex_

    std::atomic<bool> stop_{false};
    std::mutex failMutex_;
    std::string error_;
    bool interrupted_ = false;

    std::unique_ptr<FrameWindow> window_;  // decoder thread only
    InputTrouble trouble_;                 // decoder thread; read after the join
    bool restartNext_ = false;             // decoder thread only
    int lastWidth_ = 0, lastHeight_ = 0;   // decoder thread only
    bool otherSize_ = false;               // decoder thread only: the pictures are not of the first size
    int64_t decoded_ = 0;         // decoder thread only
    int64_t lastPts_ = AV_NOPTS_VALUE;
    int64_t lastEmitted_ = AV_NOPTS_VALUE;
    int64_t written_ = 0;         // writer thread; read after the join
    int64_t firstPts_ = AV_NOPTS_VALUE;
    double mediaSeconds_ = 0;
    std::chrono::steady_clock::time_point start_;
};

Pipeline::Pipeline(MediaInput& input, MediaOutput& output, const MediaJob& job,
                   std::vector<std::unique_ptr<FrameFilter>> filters, ProgressReport& progress)
    : input_(input),
      output_(output),
      job_(job),
      filters_(std::move(filters)),
      settings_(job.settings),
      progress_(progress),
      parts_(IsInterlaced(output.fieldOrder()) ? 2 : 1),
      lanes_(filters_.size() / size_t(parts_)),
      toBgra_(input.colourTags(), output.colourTags(), input.decoder()->width, input.decoder()->height),
      fromBgra_(input.colourTags(), output.colourTags(), input.decoder()->width, input.decoder()->height),
      // Two frames in hand per instance keep every instance busy while the
      // writer waits for the oldest.
      slots_(lanes_ + 2),
      free_(slots_.size()),
      work_(slots_.size()),
      out_(4 * slots_.size() + 64) {
    const AVCodecContext& d = *input.decoder();
    geometry_.width = d.width;
    geometry_.height = d.height;
    geometry_.rowBytes = BgraRowBytes(d.width);
    timeBase_ = input.videoStream()->time_base;
    const AVRational rate = av_guess_frame_rate(input.format(), input.videoStream(), nullptr);
    frameTicks_ = rate.num > 0 && rate.den > 0 ? std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), timeBase_)) : 1;
    TrimOptions trim = job.options.trim;
    if (output.writesImage()) trim.frames = 1;  // the first picture of the part, as ffmpeg's -frames:v 1
    window_ = std::make_unique<FrameWindow>(trim, *input.format(), timeBase_, frameTicks_);
    deep_ = IsDeepPlanar(output.encoder()->pix_fmt) && output.encoder()->pix_fmt == d.pix_fmt;
    toBgra_.SetFields(parts_ == 2);
    fromBgra_.SetFields(parts_ == 2);
}

void Pipeline::Fail(const std::string& message, bool interrupted) {
    {
        std::lock_guard<std::mutex> lock(failMutex_);
        if (!stop_) {
            error_ = message;
            // What breaks once an interrupt cut the input short (a packet
            // ended early, a picture half read) is the interrupt's doing.
            interrupted_ = interrupted || interruptRequested;
        }
        stop_ = true;
    }
    input_.Stop();
    free_.Close();
    work_.Close();
    out_.Close();
    std::lock_guard<std::mutex> lock(doneMutex_);
    done_.notify_all();
}

bool Pipeline::Start(std::vector<std::thread>& threads, const std::function<void()>& body) {
    if (stop_) return false;
    {
        std::lock_guard<std::mutex> lock(doneMutex_);
        ++running_;
    }
    try {
        threads.emplace_back([this, body] {
            // Nothing may escape a thread: it would end the process and leave the temporary output.
            try {
                body();
            } catch (const std::bad_alloc&) {
                Fail("out of memory");
            } catch (const std::exception& e) {
                Fail(e.what());
            }
            ThreadDone();
        });
        return true;
    } catch (const std::system_error&) {
        ThreadDone();
        Fail("out of memory: cannot start another thread");
        return false;
    }
}

void Pipeline::ThreadDone() {
    std::lock_guard<std::mutex> lock(doneMutex_);
    --running_;
    done_.notify_all();
}

MediaResult Pipeline::Run(std::string& error) {
    for (size_t i = 0; i < slots_.size(); ++i) {
        slots_[i].source = AllocBgraPicture(geometry_.width, geometry_.height);
        slots_[i].result = AllocBgraPicture(geometry_.width, geometry_.height);
        slots_[i].deep.reset(av_frame_alloc());
        if (!slots_[i].source || !slots_[i].result || !slots_[i].deep) {
            error = "out of memory for frames of " + std::to_string(geometry_.width) + "x" +
                    std::to_string(geometry_.height);
            return MediaResult::Failed;
        }
        free_.Push(int(i));
    }
    start_ = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    threads.reserve(lanes_ + 2);
    Start(threads, [this] { Decode(); });
    for (size_t lane = 0; lane < lanes_; ++lane) Start(threads, [this, lane] { Filter(lane); });
    const bool writing = Start(threads, [this] { Write(); });
    {
        std::unique_lock<std::mutex> lock(doneMutex_);
        while (running_ > 0) {
            done_.wait_for(lock, std::chrono::milliseconds(100));
            if (interruptRequested && !stop_) {
                lock.unlock();
                Fail("interrupted", true);
                lock.lock();
            }
            // A stopped run writes nothing more: a writer blocked on a
            // stalled output is woken until it gives up.
            if (stop_ && running_ > 0 && writing) pthread_kill(threads.back().native_handle(), kWakeSignal);
        }
    }
    for (std::thread& t : threads) t.join();
    if (stop_) {
        error = error_;
        return interrupted_ ? MediaResult::Interrupted : MediaResult::Failed;
    }
    if (written_ == 0) {
        const bool trimmed = job_.options.trim.startUs > 0 || job_.options.trim.durationUs >= 0;
        error = input_.name() + (trimmed ? " holds no video frame in the part asked for" : " holds no video frame");
        return MediaResult::Failed;
    }
    return MediaResult::Done;
}

// The decoder thread: reads the container, decodes the video, converts each
// picture to BGRA and hands it on; packets of the other streams go straight
// to the writer.
void Pipeline::Decode() {
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame) return Fail("out of memory");
    window_->Seek(*input_.format());
    while (!stop_) {
        const int r = av_read_frame(input_.format(), packet.get());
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
    if (stop_ || (!window_->videoDone() && !DecodePacket(nullptr, *frame))) return;  // drain the decoder
    work_.Close();
    out_.Close();
}

// A read error ends the run when it is strict or interrupted (answers true);
// otherwise IN is taken as ending there, as ffmpeg takes a truncated file.
bool Pipeline::ReadFailed(int code) {
    if (interruptRequested) {
        Fail("interrupted", true);
        return true;
    }
    const std::string problem = AvError(code);
    if (job_.options.strict) {
        if (!stop_) Fail("cannot read " + input_.name() + " after frame " + std::to_string(decoded_) + ": " + problem);
        return true;
    }
    trouble_.readError = problem;
    return false;
}

// A packet of another stream: to the writer when OUT keeps the stream and
// the packet lies in the part being denoised. False when the run stops.
bool Pipeline::PassOn(PacketPtr& packet) {
    const AVRational timeBase = input_.format()->streams[packet->stream_index]->time_base;
    if (!output_.Keeps(packet->stream_index) || !window_->Keep(*packet, timeBase)) {
        av_packet_unref(packet.get());
        return true;
    }
    window_->Shift(*packet, timeBase);
    OutputItem item;
    item.packet.reset(av_packet_alloc());
    if (!item.packet) {
        Fail("out of memory");
        return false;
    }
    av_packet_move_ref(item.packet.get(), packet.get());
    return out_.Push(std::move(item));
}

bool Pipeline::DecodePacket(const AVPacket* packet, AVFrame& frame) {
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
void Pipeline::NoteSizeChange(const AVFrame& frame) {
    if (trouble_.sizeChange.empty()) {
        trouble_.sizeChange = "the picture size changes at frame " + std::to_string(decoded_ + 1) + " (from " +
                              std::to_string(geometry_.width) + "x" + std::to_string(geometry_.height) + " to " +
                              std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                              "); such frames are scaled to " + std::to_string(geometry_.width) + "x" +
                              std::to_string(geometry_.height);
    }
    restartNext_ = true;
}

// Converts a decoded picture of the chosen part into a free slot and queues
// it for a plug-in instance and, in order, for the writer.
bool Pipeline::Emit(const AVFrame& frame) {
    int64_t pts = frame.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = lastPts_ == AV_NOPTS_VALUE ? 0 : lastPts_ + frameTicks_;
    lastPts_ = pts;
    // A frame whose time does not move on (a damaged or spliced stream)
    // cannot follow its predecessor into OUT; ffmpeg drops it too.
    if (lastEmitted_ != AV_NOPTS_VALUE && pts <= lastEmitted_) {
        ++trouble_.disordered;
        return true;
    }
    if (window_->Video(pts) != FrameWindow::Verdict::Inside) return true;
    lastEmitted_ = pts;
    if (frame.width != lastWidth_ || frame.height != lastHeight_) {
        if (lastWidth_ != 0) NoteSizeChange(frame);
        lastWidth_ = frame.width;
        lastHeight_ = frame.height;
        otherSize_ = frame.width != geometry_.width || frame.height != geometry_.height;
    }
    int index = -1;
    if (!free_.Pop(index)) return false;
    Slot& slot = slots_[size_t(index)];
    if (!toBgra_.ToBgra(frame, slot.source.get(), geometry_.rowBytes)) {
        const char* format = av_get_pix_fmt_name(AVPixelFormat(frame.format));
        Fail(input_.name() + ": cannot convert pictures of the format " + (format ? format : "unknown") + " to BGRA");
        return false;
    }
    // A picture of another size was scaled: it has no source to add the change to.
    if (deep_ && !otherSize_ && av_frame_ref(slot.deep.get(), &frame) < 0) {
        Fail("out of memory");
        return false;
    }
    slot.pts = window_->Shift(pts, timeBase_);
    slot.number = ++decoded_;
    slot.restart = std::exchange(restartNext_, false);
    {
        std::lock_guard<std::mutex> lock(doneMutex_);
        slot.filtered = false;
    }
    OutputItem item;
    item.slot = index;
    return out_.Push(std::move(item)) && work_.Push(index);
}

// A filtering thread: one plug-in instance, frames in the order it takes them.
// A filtering thread: its plug-in instances (one per field of an interlaced
// picture, each with its own memory of the previous fields), frames in the
// order it takes them.
void Pipeline::Filter(size_t lane) {
    int index = -1;
    std::string error;
    // A field is every other row, from row 0 or 1; it is filtered as a
    // picture of its own, half as high.
    FrameGeometry part = geometry_;
    part.height = geometry_.height / parts_;
    const size_t rowBytes = size_t(geometry_.rowBytes), partBytes = rowBytes * size_t(part.height);
    std::vector<uint8_t> fieldSource(parts_ > 1 ? partBytes : 0), fieldResult(fieldSource.size());
    while (work_.Pop(index) && !stop_) {
        Slot& slot = slots_[size_t(index)];
        for (int field = 0; field < parts_; ++field) {
            std::unique_ptr<FrameFilter>& filter = filters_[lane * size_t(parts_) + size_t(field)];
            if (slot.restart) {
                filter.reset();
                filter = job_.makeFilter(error);
                if (!filter) return Fail(error);
            }
            const uint8_t* source = slot.source.get();
            uint8_t* result = slot.result.get();
            if (parts_ > 1) {
                CopyRows(source + field * rowBytes, 2 * rowBytes, fieldSource.data(), rowBytes, part.height, rowBytes);
                source = fieldSource.data();
                result = fieldResult.data();
            }
            if (!filter->Render(part, settings_, source, result, error)) {
                return Fail("frame " + std::to_string(slot.number) + ": " + error);
            }
            if (parts_ > 1) {
                CopyRows(result, rowBytes, slot.result.get() + field * rowBytes, 2 * rowBytes, part.height, rowBytes);
            }
        }
        std::lock_guard<std::mutex> lock(doneMutex_);
        slot.filtered = true;
        done_.notify_all();
    }
}

bool Pipeline::WaitFiltered(const Slot& slot) {
    std::unique_lock<std::mutex> lock(doneMutex_);
    done_.wait(lock, [&] { return slot.filtered || stop_; });
    return !stop_;
}

// The writer thread: takes frames and packets in the input's order, encodes
// the denoised frames and writes everything into OUT.
void Pipeline::Write() {
    FramePtr picture(av_frame_alloc());
    if (!picture) return Fail("out of memory");
    const AVCodecContext& encoder = *output_.encoder();
    picture->format = encoder.pix_fmt;
    picture->width = encoder.width;
    picture->height = encoder.height;
    if (av_frame_get_buffer(picture.get(), 0) < 0) return Fail("out of memory");
    if (deep_) {
        rounded_.reset(av_frame_alloc());
        if (!rounded_ || av_frame_ref(rounded_.get(), picture.get()) < 0 || av_frame_make_writable(rounded_.get()) < 0) {
            return Fail("out of memory");
        }
    }
    std::string error;
    OutputItem item;
    while (out_.Pop(item) && !stop_) {
        if (item.packet) {
            if (!output_.WriteCopied(*item.packet, error)) return Fail(error);
            continue;
        }
        Slot& slot = slots_[size_t(item.slot)];
        if (!WaitFiltered(slot) || !WriteFrame(slot, *picture)) return;
        free_.Push(item.slot);
    }
    if (stop_) return;
    if (written_ > 0 && !output_.Finish(error)) Fail(error);
}

bool Pipeline::WriteFrame(Slot& slot, AVFrame& picture) {
    std::string error;
    // The encoder may still hold the previous picture's buffers.
    if (av_frame_make_writable(&picture) < 0) {
        Fail("out of memory");
        return false;
    }
    if (!fromBgra_.FromBgra(slot.result.get(), geometry_.rowBytes, picture)) {
        Fail(std::string("cannot convert BGRA to the format ") + av_get_pix_fmt_name(AVPixelFormat(picture.format)));
        return false;
    }
    if (slot.deep->data[0] != nullptr) {
        fromBgra_.FromBgra(slot.source.get(), geometry_.rowBytes, *rounded_);
        ApplyChange(*slot.deep, *rounded_, picture);
        av_frame_unref(slot.deep.get());
    }
    const ColourTags& tags = output_.colourTags();
    picture.pts = slot.pts;
    picture.pict_type = AV_PICTURE_TYPE_NONE;
    picture.colorspace = tags.space;
    picture.color_range = tags.range;
    picture.color_primaries = tags.primaries;
    picture.color_trc = tags.transfer;
    picture.chroma_location = tags.chromaLocation;
    picture.sample_aspect_ratio = output_.encoder()->sample_aspect_ratio;
    picture.interlaced_frame = parts_ == 2;
    picture.top_field_first = TopFieldFirst(output_.fieldOrder());
    // Encoders with a fixed quantiser take it from each picture, as ffmpeg hands it on.
    picture.quality = output_.encoder()->global_quality;
    if (!output_.Encode(picture, error)) {
        Fail(error);
        return false;
    }
    if (firstPts_ == AV_NOPTS_VALUE) firstPts_ = slot.pts;
    ++written_;
    mediaSeconds_ = double(slot.pts - firstPts_ + frameTicks_) * av_q2d(timeBase_);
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
std::string TroubleWarning(const MediaInput& input, const InputTrouble& trouble, int64_t decoded, bool whole) {
    std::vector<std::string> parts;
    const auto frames = [](int64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); };
    if (input.damagedFrames() > 0) parts.push_back(frames(input.damagedFrames()) + " damaged (concealed)");
    if (input.droppedFrames() > 0) parts.push_back(frames(input.droppedFrames()) + " could not be decoded (dropped)");
    // A count from the duration may be one frame off.
    const int64_t announced = input.ExpectedFrames();
    const bool short_ = whole && announced > decoded + (input.CountsFrames() ? 0 : 1);
    if (!trouble.readError.empty() || short_) {
        std::string ends = "it ends after " + frames(decoded);
        if (announced > 0) ends += " of the " + std::to_string(announced) + " its header announces";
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

MediaResult DenoiseMedia(const MediaJob& job, std::string& error) {
    QuietLibraryLog();
    InterruptGuard interruptGuard;
    const auto failed = [] { return interruptRequested ? MediaResult::Interrupted : MediaResult::Failed; };
    const MediaOptions& options = job.options;
    if (options.progress == "-" && job.out == "-") {
        error = "--progress - and OUT - would share standard output; give --progress a file";
        return MediaResult::Failed;
    }
    MediaInput input;
    if (!input.Open(job.in, options.videoStream, options.strict, &interruptRequested, error)) return failed();
    AtomicFileWriter writer;
    std::FILE* file = stdout;
    if (job.out != "-") {
        if (!writer.Open(job.out, error)) return MediaResult::Failed;
        file = writer.Stream();
    }
    MediaOutput output;
    if (!output.Open(job.out, file, options, input, error)) return failed();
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

    // Dynamic reduction needs every frame in order through one instance.
    const bool inOrder = job.settings.DynamicDeNoise != 0;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int instances = inOrder ? 1 : (options.threads > 0 ? options.threads : cores);
    const int perLane = IsInterlaced(output.fieldOrder()) ? 2 : 1;  // an instance per field
    std::vector<std::unique_ptr<FrameFilter>> filters;
    for (int i = 0; i < instances * perLane; ++i) {
        std::unique_ptr<FrameFilter> filter = job.makeFilter(error);
        if (!filter) return MediaResult::Failed;
        filters.push_back(std::move(filter));
    }

    ProgressReport progress(stderr, ProgressReport::StyleForStderr(options.quiet), input.ExpectedFrames());
    if (!options.progress.empty()) progress.SetMachineOutput(progressFile ? progressFile.get() : stdout);
    Pipeline pipeline(input, output, job, std::move(filters), progress);
    const auto start = std::chrono::steady_clock::now();
    const MediaResult result = pipeline.Run(error);
    progress.Finish();
    if (result != MediaResult::Done) {
        if (job.out == "-") __fpurge(stdout);  // the rest would go to a reader that may have stalled
        return result;
    }
    if (job.out == "-") {
        if (std::fflush(stdout) != 0) {
            error = "cannot write standard output: " + std::string(std::strerror(errno));
            return MediaResult::Failed;
        }
    } else if (!writer.Commit(error)) {
        return MediaResult::Failed;
    }
    // Damage is worth a line even in a quiet run: OUT is not what a whole IN would give.
    const int64_t frames = pipeline.frames();
    const std::string warning = TroubleWarning(input, pipeline.trouble(), frames, WholeInput(options.trim));
    if (!warning.empty()) std::fprintf(stderr, "corvane denoise: warning: %s\n", warning.c_str());
    if (options.quiet) return MediaResult::Done;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const AVCodecContext& encoder = *output.encoder();
    std::fprintf(stderr, "corvane denoise: %lld frame%s of %dx%d in %.2f s (%.1f frames/s, %.2fx real time) into %s (%s)\n",
                 (long long)frames, frames == 1 ? "" : "s", encoder.width, encoder.height, seconds,
                 seconds > 0 ? double(frames) / seconds : 0.0, seconds > 0 ? pipeline.mediaSeconds() / seconds : 0.0,
                 DisplayName(job.out, true).c_str(), output.encoderSettings().c_str());
    return MediaResult::Done;
}

}  // namespace corvane::app
