// The tool's one frame pipeline: a source thread reads frames (raw BGRA from
// a file or pipe, or decoded video), filtering threads run them through
// filter instances (the Denoiser, or the plug-in with --plugin), and a
// writer thread hands them in order to a sink. A filter that looks ahead
// (temporal denoising) runs on one filtering thread that gives each frame
// back once the frames after it are in; the frames it holds take slots of
// their own.
//
//   source ──► work queue ──► filter lane 1..N ──┐ (a frame's "filtered" signal)
//      └─────► out queue (frames and other items, in the input's order) ──► sink
//
// Frames live in a fixed set of slots that go round: free queue → source →
// filter → writer → free queue. Frames are BGRA stored bottom-up, as the
// plug-in interface keeps them, so nothing is turned over on the way.
// Failure and shutdown travel by closing the queues: whoever fails (or an
// interrupt of the owner the caller gives) closes every queue, which wakes
// every thread that waits on one.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "abi/filter_settings.h"
#include "apps/corvane/bounded_queue.h"
#include "apps/corvane/frame_filter.h"
#include "engine/buffers.h"
#include "platform/interrupts.h"

namespace corvane::app {

// One frame on its way through the pipeline.
struct PipelineFrame {
    size_t slot = 0;          // which of the pipeline's slots (for a source's or sink's own data per frame)
    uint8_t* source = nullptr;  // the picture as read, bottom-up in the pipeline's geometry
    uint8_t* result = nullptr;  // the filtered picture
    int64_t number = 0;       // 1 for the first frame
    int64_t time = 0;         // the source's timestamp, for the sink
    bool restart = false;     // the filters start afresh (the source's picture changed its nature)
};

// Something a source hands on in order with its frames without filtering
// (a packet of a copied stream); the sink that goes with the source knows
// its kind.
struct PassedItem {
    virtual ~PassedItem() = default;
};

class FramePipeline;

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Runs on the source thread: takes free frames from the pipeline, fills
    // them and sends them on, until the input ends (a plain return) or the
    // pipeline stops. Failures go to pipeline.Fail.
    virtual void Run(FramePipeline& pipeline) = 0;
    // Asks a source blocked in reading to give up; callable from any thread.
    virtual void Stop() {}
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Called on the writer thread, in the input's order. False with `error`
    // set ends the run.
    virtual bool Write(const PipelineFrame& frame, std::string& error) = 0;
    virtual bool WritePassed(PassedItem& item, std::string& error) = 0;
    // After the last frame of a run that wrote at least one.
    virtual bool Finish(std::string& error) = 0;
};

struct PipelineSetup {
    FrameGeometry geometry;  // of every frame; taken as bottom-up
    int fields = 1;          // 2: each frame is filtered field by field (interlaced video)
    TFilterSettings settings{};
    // Makes one filter instance; used again for a frame that restarts.
    std::function<std::unique_ptr<FrameFilter>(std::string& error)> makeFilter;
    // lanes x fields instances made beforehand (one per field of each lane).
    std::vector<std::unique_ptr<FrameFilter>> filters;
    size_t tailRoom = 0;  // bytes past each picture's end that a source or sink may touch
    // Whose interrupt ends the run as interrupted; the pipeline is its
    // waker while it runs. Null: none.
    Interrupts* interrupts = nullptr;
};

// Filtering threads side by side: one when the settings need every frame in
// order through one instance (dynamic reduction), else `threads` (0: one
// per core).
int FilterLanes(const TFilterSettings& settings, int threads);
// Fills setup.filters with `lanes` x setup.fields instances made by
// setup.makeFilter (one lane when the filter looks ahead: its frames go
// through it in order); false with `error` set when one cannot be made.
bool MakeFilters(PipelineSetup& setup, int lanes, std::string& error);
// The frames a pipeline with these filters keeps in hand: two per lane, and
// the frames a filter that looks ahead holds back.
size_t PipelineSlots(const PipelineSetup& setup);

enum class PipelineResult { Done, Failed, Interrupted };

class FramePipeline {
public:
    explicit FramePipeline(PipelineSetup setup);
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // Runs every frame of `source` through into `sink`; `error` says why a
    // run failed. Once only.
    PipelineResult Run(FrameSource& source, FrameSink& sink, std::string& error);
    int64_t framesWritten() const { return written_; }  // after Run
    size_t slotCount() const { return lanes_ + 2 + lookAhead_; }

    // For sources. A free frame of the pipeline's geometry, or null once the
    // run stops.
    PipelineFrame* Take();
    // Sends a filled frame to the filters and, in order, to the sink; false
    // once the run stops.
    bool Send(PipelineFrame& frame);
    // Hands an item to the sink in order with the frames; false once the run stops.
    bool Pass(std::unique_ptr<PassedItem> item);
    // Ends the run with `message` (the first failure's is kept).
    void Fail(const std::string& message, bool interrupted = false);
    const std::atomic<bool>& stopping() const { return stop_; }
    // Whether the run is to end as interrupted.
    bool InterruptRequested() const { return setup_.interrupts != nullptr && setup_.interrupts->Interrupted(); }

private:
    struct Slot;
    struct OutputItem {
        PipelineFrame* frame = nullptr;
        std::unique_ptr<PassedItem> item;
    };

    bool AllocateSlots(std::string& error);
    bool Start(const std::function<void()>& body);
    void WaitForThreads();
    void Filter(size_t lane);
    void FilterInOrder();
    void Write();

    FrameSource* source_ = nullptr;  // during Run
    FrameSink* sink_ = nullptr;
    PipelineSetup setup_;
    size_t lanes_;
    size_t lookAhead_;  // frames the filters hold back
    std::vector<std::unique_ptr<Slot>> slots_;
    BoundedQueue<PipelineFrame*> free_, work_;
    BoundedQueue<OutputItem> out_;

    std::vector<std::thread> threads_;
    std::atomic<int> running_{0};
    sem_t events_;  // posted when a thread ends and when an interrupt wants attention
    std::atomic<bool> stop_{false};
    std::mutex errorMutex_;  // guards error_ and interrupted_, which only the first failure sets
    std::string error_;
    bool interrupted_ = false;
    int64_t written_ = 0;  // writer thread; read after the join
};

}  // namespace corvane::app
