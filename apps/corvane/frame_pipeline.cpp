#include "apps/corvane/frame_pipeline.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>
#include <system_error>
#include <utility>

namespace corvane::app {

namespace {

// How often a stopped run wakes a writer that is still blocked: the wake
// may come just before the writer enters its system call.
constexpr long kWakeAgainNanoseconds = 100'000'000;

// An interrupt's wake-up: the main thread looks at the flag.
void PostEvent(void* events) { sem_post(static_cast<sem_t*>(events)); }

// Field `field` of `fields` of a bottom-up frame: every fields-th row, a
// picture of its own whose rows lie `fields` times as far apart.
Picture FieldOf(uint8_t* frame, const FrameGeometry& g, int field, int fields) {
    // Field f holds the top-down rows f, f + fields, ...; bottom-up, its
    // bottom line is the lowest of them.
    const int rows = g.height / fields;
    const int bottom = g.height - 1 - field - fields * (rows - 1);
    uint8_t* bottomLine = frame + size_t(bottom) * size_t(g.rowBytes);
    return {g.width, rows, int64_t(g.rowBytes) * fields, RowOrder::BottomUp, bottomLine};
}

}  // namespace

int FilterLanes(const TFilterSettings& settings, int threads) {
    if (settings.DynamicDeNoise != 0) return 1;
    return threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
}

bool MakeFilters(PipelineSetup& setup, int lanes, std::string& error) {
    for (int i = 0; i < lanes * setup.fields; ++i) {
        std::unique_ptr<FrameFilter> filter = setup.makeFilter(error);
        if (!filter) return false;
        if (filter->Delay() > 0) lanes = 1;
        setup.filters.push_back(std::move(filter));
    }
    return true;
}

size_t PipelineSlots(const PipelineSetup& setup) {
    const size_t lanes = setup.filters.size() / size_t(setup.fields);
    const size_t lookAhead = setup.filters.empty() ? 0 : size_t(setup.filters.front()->Delay());
    return lanes + 2 + lookAhead;
}

// A slot: a frame's pictures and the signal that its filtering is done.
struct FramePipeline::Slot {
    TBufferBlock source, result;
    PipelineFrame frame;
    BoundedQueue<bool> filtered{1};
};

FramePipeline::FramePipeline(PipelineSetup setup)
    : setup_(std::move(setup)),
      lanes_(setup_.filters.size() / size_t(setup_.fields)),
      lookAhead_(PipelineSlots(setup_) - lanes_ - 2),
      // Two frames in hand per instance keep every instance busy while the
      // writer waits for the oldest.
      free_(slotCount()),
      work_(slotCount()),
      out_(4 * slotCount() + 64) {
    sem_init(&events_, 0, 0);
}

FramePipeline::~FramePipeline() { sem_destroy(&events_); }

bool FramePipeline::AllocateSlots(std::string& error) {
    const FrameGeometry& g = setup_.geometry;
    const size_t bytes = size_t(g.rowBytes) * size_t(g.height) + setup_.tailRoom;
    try {
        for (size_t i = 0; i < slotCount(); ++i) {
            auto slot = std::make_unique<Slot>();
            slot->source = TBufferBlock(bytes);  // zeroed: padding past 4 x width stays zero
            slot->result = TBufferBlock(bytes);
            slot->frame.slot = i;
            slot->frame.source = slot->source.data();
            slot->frame.result = slot->result.data();
            free_.Push(&slot->frame);
            slots_.push_back(std::move(slot));
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory for frames of " + std::to_string(g.width) + "x" + std::to_string(g.height);
        return false;
    }
    return true;
}

PipelineFrame* FramePipeline::Take() {
    PipelineFrame* frame = nullptr;
    return free_.Pop(frame) && !stop_ ? frame : nullptr;
}

bool FramePipeline::Send(PipelineFrame& frame) {
    OutputItem item;
    item.frame = &frame;
    return out_.Push(std::move(item)) && work_.Push(&frame);
}

bool FramePipeline::Pass(std::unique_ptr<PassedItem> passed) {
    OutputItem item;
    item.item = std::move(passed);
    return out_.Push(std::move(item));
}

void FramePipeline::Fail(const std::string& message, bool interrupted) {
    {
        std::lock_guard<std::mutex> lock(errorMutex_);
        if (!stop_) {
            error_ = message;
            // What breaks once an interrupt cut the input short (a packet
            // ended early, a picture half read) is the interrupt's doing.
            interrupted_ = interrupted || InterruptRequested();
        }
        stop_ = true;
    }
    if (source_ != nullptr) source_->Stop();
    free_.Close();
    work_.Close();
    out_.Close();
    for (const auto& slot : slots_) slot->filtered.Close();
}

bool FramePipeline::Start(const std::function<void()>& body) {
    if (stop_) return false;
    ++running_;
    try {
        threads_.emplace_back([this, body] {
            // Nothing may escape a thread: it would end the process and leave the temporary output.
            try {
                body();
            } catch (const std::bad_alloc&) {
                Fail("out of memory");
            } catch (const std::exception& e) {
                Fail(e.what());
            }
            --running_;
            sem_post(&events_);
        });
        return true;
    } catch (const std::system_error&) {
        --running_;
        Fail("out of memory: cannot start another thread");
        return false;
    }
}

// Sleeps until a thread ends or a signal asks for attention. An interrupt
// stops the run; a stopped run reads and writes nothing more, so a source
// blocked on a silent input and a writer blocked on a stalled output are
// woken until they give up.
void FramePipeline::WaitForThreads() {
    while (running_ > 0) {
        if (InterruptRequested() && !stop_) Fail("interrupted", true);
        if (!stop_) {
            while (sem_wait(&events_) != 0 && errno == EINTR) {
            }
            continue;
        }
        // A thread that has ended can still be signalled until it is joined.
        Interrupts::BreakBlockingCall(threads_.front());
        Interrupts::BreakBlockingCall(threads_.back());
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += kWakeAgainNanoseconds;
        if (until.tv_nsec >= 1'000'000'000) {
            until.tv_nsec -= 1'000'000'000;
            ++until.tv_sec;
        }
        sem_timedwait(&events_, &until);
    }
}

PipelineResult FramePipeline::Run(FrameSource& source, FrameSink& sink, std::string& error) {
    if (!AllocateSlots(error)) return PipelineResult::Failed;
    source_ = &source;
    sink_ = &sink;
    const Interrupts::Waker waker{&PostEvent, &events_};
    if (setup_.interrupts != nullptr) setup_.interrupts->SetWaker(&waker);
    threads_.reserve(lanes_ + 2);
    Start([this] {
        source_->Run(*this);
        // The end of the input: the filters and the writer finish what is queued.
        work_.Close();
        out_.Close();
    });
    if (lookAhead_ > 0) {
        Start([this] { FilterInOrder(); });
    } else {
        for (size_t lane = 0; lane < lanes_; ++lane) Start([this, lane] { Filter(lane); });
    }
    Start([this] { Write(); });
    WaitForThreads();
    for (std::thread& t : threads_) t.join();
    if (setup_.interrupts != nullptr) setup_.interrupts->SetWaker(nullptr);
    if (!stop_) return PipelineResult::Done;
    error = error_;
    return interrupted_ ? PipelineResult::Interrupted : PipelineResult::Failed;
}

// A filtering thread: its filter instances (one per field of an interlaced
// picture, each with its own memory of the previous fields), frames in the
// order it takes them. A field is every other row, filtered as a picture of
// its own, half as high, whose rows lie twice as far apart.
void FramePipeline::Filter(size_t lane) {
    const int fields = setup_.fields;
    std::string error;
    PipelineFrame* frame = nullptr;
    while (work_.Pop(frame) && !stop_) {
        for (int field = 0; field < fields; ++field) {
            std::unique_ptr<FrameFilter>& filter = setup_.filters[lane * size_t(fields) + size_t(field)];
            if (frame->restart) {
                filter.reset();
                filter = setup_.makeFilter(error);
                if (!filter) return Fail(error);
            }
            const Picture source = FieldOf(frame->source, setup_.geometry, field, fields);
            const Picture result = FieldOf(frame->result, setup_.geometry, field, fields);
            if (!filter->Render(source, result, setup_.settings, error)) {
                return Fail("frame " + std::to_string(frame->number) + ": " + error);
            }
        }
        slots_[frame->slot]->filtered.Push(true);
    }
}

// The one filtering thread of filters that look ahead: each frame goes in
// (field by field), and every frame that has become due comes out into its
// slot, oldest first; the end of the input, and a frame that restarts the
// filters, first flush the frames held back.
void FramePipeline::FilterInOrder() {
    const int fields = setup_.fields;
    std::string error;
    std::vector<PipelineFrame*> held;  // in order; at most the look-ahead and one
    held.reserve(lookAhead_ + 1);
    // Hands out the frames that are due; false after a failure.
    auto giveBack = [&](bool flush) {
        if (flush) {
            for (const auto& filter : setup_.filters) filter->Flush();
        }
        while (!held.empty()) {
            bool received = false;
            for (int field = 0; field < fields; ++field) {
                const Picture result = FieldOf(held.front()->result, setup_.geometry, field, fields);
                if (!setup_.filters[size_t(field)]->Receive(result, received, error)) return false;
            }
            if (!received) break;
            slots_[held.front()->slot]->filtered.Push(true);
            held.erase(held.begin());
        }
        return true;
    };
    PipelineFrame* frame = nullptr;
    while (work_.Pop(frame) && !stop_) {
        if (frame->restart) {
            if (!giveBack(true)) return Fail(error);
            for (auto& filter : setup_.filters) {
                filter.reset();
                filter = setup_.makeFilter(error);
                if (!filter) return Fail(error);
            }
        }
        for (int field = 0; field < fields; ++field) {
            const Picture source = FieldOf(frame->source, setup_.geometry, field, fields);
            if (!setup_.filters[size_t(field)]->Submit(source, setup_.settings, error)) {
                return Fail("frame " + std::to_string(frame->number) + ": " + error);
            }
        }
        held.push_back(frame);
        if (!giveBack(false)) return Fail(error);
    }
    if (!stop_ && !giveBack(true)) Fail(error);
}

// The writer thread: takes frames and passed items in the input's order and
// hands them to the sink, each frame once it is filtered.
void FramePipeline::Write() {
    std::string error;
    OutputItem item;
    while (out_.Pop(item) && !stop_) {
        if (item.item) {
            if (!sink_->WritePassed(*item.item, error)) return Fail(error);
            continue;
        }
        bool filtered = false;
        if (!slots_[item.frame->slot]->filtered.Pop(filtered) || stop_) return;
        if (!sink_->Write(*item.frame, error)) return Fail(error);
        ++written_;
        free_.Push(item.frame);
    }
    if (stop_) return;
    if (written_ > 0 && !sink_->Finish(error)) Fail(error);
}

}  // namespace corvane::app
