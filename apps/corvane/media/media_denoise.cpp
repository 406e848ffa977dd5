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
    int64_t pts = 0;
    int64_t number = 0;             // 1 for the first frame
    bool filtered = false;          // guarded by Pipeline::doneMutex_
};

// What the writer takes next, in the input's order: a decoded frame (its
// slot) or a packet of a copied stream.
struct OutputItem {
    int slot = -1;
    PacketPtr packet;
};

class Pipeline {
public:
    Pipeline(MediaInput& input, MediaOutput& output, std::vector<std::unique_ptr<FrameFilter>> filters,
             const TFilterSettings& settings, ProgressReport& progress);

    MediaResult Run(std::string& error);
    int64_t frames() const { return written_; }
    double mediaSeconds() const { return mediaSeconds_; }

private:
    void Decode();
    bool DecodePacket(const AVPacket* packet, AVFrame& frame);
    bool Emit(const AVFrame& frame);
    void Filter(FrameFilter& filter);
    void Write();
    bool WriteFrame(Slot& slot, AVFrame& picture);
    bool WaitFiltered(const Slot& slot);
    void Fail(const std::string& message, bool interrupted = false);
    // Starts a thread of the run; false (the run failed) when it cannot.
    bool Start(std::vector<std::thread>& threads, const std::function<void()>& body);
    void ThreadDone();

    MediaInput& input_;
    MediaOutput& output_;
    std::vector<std::unique_ptr<FrameFilter>> filters_;
    const TFilterSettings settings_;
    ProgressReport& progress_;
    FrameGeometry geometry_;
    AVRational timeBase_;
    int64_t frameTicks_;  // one frame's duration in timeBase_ units
    PictureConverter toBgra_;    // used by the decoder thread only
    PictureConverter fromBgra_;  // used by the writer thread only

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

    int64_t decoded_ = 0;         // decoder thread only
    int64_t lastPts_ = AV_NOPTS_VALUE;
    int64_t written_ = 0;         // writer thread; read after the join
    int64_t firstPts_ = AV_NOPTS_VALUE;
    double mediaSeconds_ = 0;
    std::chrono::steady_clock::time_point start_;
};

Pipeline::Pipeline(MediaInput& input, MediaOutput& output, std::vector<std::unique_ptr<FrameFilter>> filters,
                   const TFilterSettings& settings, ProgressReport& progress)
    : input_(input),
      output_(output),
      filters_(std::move(filters)),
      settings_(settings),
      progress_(progress),
      toBgra_(input.colourTags(), output.colourTags(), input.decoder()->width, input.decoder()->height),
      fromBgra_(input.colourTags(), output.colourTags(), input.decoder()->width, input.decoder()->height),
      // Two frames in hand per instance keep every instance busy while the
      // writer waits for the oldest.
      slots_(filters_.size() + 2),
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
        if (!slots_[i].source || !slots_[i].result) {
            error = "out of memory for frames of " + std::to_string(geometry_.width) + "x" +
                    std::to_string(geometry_.height);
            return MediaResult::Failed;
        }
        free_.Push(int(i));
    }
    start_ = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    threads.reserve(filters_.size() + 2);
    Start(threads, [this] { Decode(); });
    for (auto& filter : filters_) Start(threads, [this, &filter] { Filter(*filter); });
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
        error = input_.name() + " holds no video frame";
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
    while (!stop_) {
        const int r = av_read_frame(input_.format(), packet.get());
        if (r == AVERROR_EOF) break;
        if (r < 0) {
            if (interruptRequested) return Fail("interrupted", true);
            if (!stop_) Fail("cannot read " + input_.name() + " after frame " + std::to_string(decoded_) + ": " + AvError(r));
            return;
        }
        if (packet->stream_index == input_.videoIndex()) {
            const bool ok = DecodePacket(packet.get(), *frame);
            av_packet_unref(packet.get());
            if (!ok) return;
            continue;
        }
        OutputItem item;
        item.packet.reset(av_packet_alloc());
        if (!item.packet) return Fail("out of memory");
        av_packet_move_ref(item.packet.get(), packet.get());
        if (!out_.Push(std::move(item))) return;
    }
    if (stop_ || !DecodePacket(nullptr, *frame)) return;  // drain the decoder
    work_.Close();
    out_.Close();
}

bool Pipeline::DecodePacket(const AVPacket* packet, AVFrame& frame) {
    std::string problem;
    if (input_.Decode(packet, frame, [this](const AVFrame& picture) { return Emit(picture); }, problem)) return true;
    if (!problem.empty()) {
        Fail("cannot decode " + input_.name() + " at frame " + std::to_string(decoded_ + 1) + ": " + problem);
    }
    return false;
}

// Converts a decoded picture into a free slot and queues it for a plug-in
// instance and, in order, for the writer.
bool Pipeline::Emit(const AVFrame& frame) {
    if (frame.width != geometry_.width || frame.height != geometry_.height) {
        Fail(input_.name() + ": the picture size changes at frame " + std::to_string(decoded_ + 1) + " (from " +
             std::to_string(geometry_.width) + "x" + std::to_string(geometry_.height) + " to " +
             std::to_string(frame.width) + "x" + std::to_string(frame.height) + ")");
        return false;
    }
    int index = -1;
    if (!free_.Pop(index)) return false;
    Slot& slot = slots_[size_t(index)];
    if (!toBgra_.ToBgra(frame, slot.source.get(), geometry_.rowBytes)) {
        const char* format = av_get_pix_fmt_name(AVPixelFormat(frame.format));
        Fail(input_.name() + ": cannot convert pictures of the format " + (format ? format : "unknown") + " to BGRA");
        return false;
    }
    int64_t pts = frame.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = lastPts_ == AV_NOPTS_VALUE ? 0 : lastPts_ + frameTicks_;
    lastPts_ = pts;
    slot.pts = pts;
    slot.number = ++decoded_;
    {
        std::lock_guard<std::mutex> lock(doneMutex_);
        slot.filtered = false;
    }
    OutputItem item;
    item.slot = index;
    return out_.Push(std::move(item)) && work_.Push(index);
}

// A filtering thread: one plug-in instance, frames in the order it takes them.
void Pipeline::Filter(FrameFilter& filter) {
    int index = -1;
    std::string error;
    while (work_.Pop(index) && !stop_) {
        Slot& slot = slots_[size_t(index)];
        if (!filter.Render(geometry_, settings_, slot.source.get(), slot.result.get(), error)) {
            return Fail("frame " + std::to_string(slot.number) + ": " + error);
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
    const ColourTags& tags = output_.colourTags();
    picture.pts = slot.pts;
    picture.pict_type = AV_PICTURE_TYPE_NONE;
    picture.colorspace = tags.space;
    picture.color_range = tags.range;
    picture.color_primaries = tags.primaries;
    picture.color_trc = tags.transfer;
    picture.chroma_location = tags.chromaLocation;
    picture.sample_aspect_ratio = output_.encoder()->sample_aspect_ratio;
    if (!output_.Encode(picture, error)) {
        Fail(error);
        return false;
    }
    if (firstPts_ == AV_NOPTS_VALUE) firstPts_ = slot.pts;
    ++written_;
    mediaSeconds_ = double(slot.pts - firstPts_ + frameTicks_) * av_q2d(timeBase_);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    progress_.Update(written_, mediaSeconds_, elapsed);
    return true;
}

}  // namespace

MediaResult DenoiseMedia(const MediaJob& job, std::string& error) {
    QuietLibraryLog();
    InterruptGuard interruptGuard;
    const auto failed = [] { return interruptRequested ? MediaResult::Interrupted : MediaResult::Failed; };
    MediaInput input;
    if (!input.Open(job.in, &interruptRequested, error)) return failed();
    AtomicFileWriter writer;
    std::FILE* file = stdout;
    if (job.out != "-") {
        if (!writer.Open(job.out, error)) return MediaResult::Failed;
        file = writer.Stream();
    }
    MediaOutput output;
    if (!output.Open(job.out, file, job.options.encode, input, error)) return failed();
    for (const std::string& note : output.notes()) std::fprintf(stderr, "corvane denoise: note: %s\n", note.c_str());

    // Dynamic reduction needs every frame in order through one instance.
    const bool inOrder = job.settings.DynamicDeNoise != 0;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int instances = inOrder ? 1 : (job.options.threads > 0 ? job.options.threads : cores);
    std::vector<std::unique_ptr<FrameFilter>> filters;
    for (int i = 0; i < instances; ++i) {
        std::unique_ptr<FrameFilter> filter = job.makeFilter(error);
        if (!filter) return MediaResult::Failed;
        filters.push_back(std::move(filter));
    }

    ProgressReport progress(stderr, ProgressReport::StyleForStderr(job.options.quiet), input.ExpectedFrames());
    Pipeline pipeline(input, output, std::move(filters), job.settings, progress);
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
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int64_t frames = pipeline.frames();
    const AVCodecContext& encoder = *output.encoder();
    std::fprintf(stderr, "corvane denoise: %lld frame%s of %dx%d in %.2f s (%.1f frames/s, %.2fx real time) into %s (%s)\n",
                 (long long)frames, frames == 1 ? "" : "s", encoder.width, encoder.height, seconds,
                 seconds > 0 ? double(frames) / seconds : 0.0, seconds > 0 ? pipeline.mediaSeconds() / seconds : 0.0,
                 DisplayName(job.out, true).c_str(), encoder.codec->name);
    return MediaResult::Done;
}

}  // namespace corvane::app
