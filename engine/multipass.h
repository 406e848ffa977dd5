// Denoising in several passes: a single-pass filter runs on shifted copies of
// the frame and the results, shifted back, are averaged. A decimated wavelet
// is not shift-invariant, so each shift places the pixels differently on its
// grid and the average ("cycle spinning") removes much of the blocking and
// ringing that one pass leaves.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/cpu.h"
#include "engine/denoiser_options.h"
#include "engine/frame_pass.h"
#include "engine/multipass_rows.h"

namespace corvane {

// How a shifted copy gets the pixels that the shift brings in at its edges.
enum class PassBorder {
    Mirror,  // every pass sees the frame padded by reflection to a common size
    Wrap,    // the frame is shifted round, the far edge coming in at the near one
};

struct MultiPassOptions {
    int32_t passes = 1;             // 1, 4 or 16
    int32_t threads = 1;            // worker threads, the calling one included
    bool temporal = false;          // passes keep state between frames (dynamic reduction)
    PassBorder border = PassBorder::Mirror;
    SimdLevel simd = kHighestSimdLevel;  // cap for the averaging rows (never changes their result)
};

class MultiPass final : public FramePass {
public:
    using PassFactory = std::function<std::unique_ptr<FramePass>()>;

    // Makes the filters: one per pass when they keep state between frames (a
    // pass always sees the same shift), else one per thread, reused for
    // every pass that thread runs. The parameters' dynamic reduction says
    // which from then on.
    MultiPass(const PassFactory& make, const MultiPassOptions& options);
    ~MultiPass();
    MultiPass(const MultiPass&) = delete;
    MultiPass& operator=(const MultiPass&) = delete;

    // Sizes the filters and every buffer for frames of this geometry; an
    // unchanged geometry keeps them. False when a filter cannot hold it.
    bool Resize(const FrameGeometry& geometry) override;

    // Every filter takes the parameters; with dynamic reduction switched,
    // the filters may be made afresh (which allocates and may throw).
    void SetParameters(const FilterParameters& parameters) override;

    // Denoises `source` into `destination` (the geometry given to Resize).
    // One pass filters straight into the destination; more write the
    // 4 x width bytes of each row and leave any bytes beyond them alone. The
    // shifts are the picture's, whatever its row order, so that both orders
    // give the same picture.
    void Process(ConstPicture source, Picture destination) override;

    const MultiPassOptions& Options() const { return options_; }

private:
    struct Slot;  // the buffers of one thread
    // What the threads do together: the padded frame, the passes, then the
    // average; each job ends before the next starts.
    enum class Job { Pad, Passes, Average };
    void RunOnAllThreads(Job job);
    void RunJob(int32_t slot);
    void RunSlot(int32_t slot);
    // Picture row y (0 the bottom line) of the frame being processed.
    const uint8_t* SourceRow(int32_t y) const;
    uint8_t* DestinationRow(int32_t y) const;

    void PadRows(int32_t from, int32_t to);
    const uint8_t* PassSource(int32_t pass) const;
    const uint8_t* PassRow(const uint8_t* out, int32_t pass, int32_t y, uint8_t* scratch) const;
    void AddHeldRow(const Slot& s, int32_t y, uint16_t* total, bool first, Slot& scratch) const;
    void FoldHeld(Slot& slot);
    void AverageRows(int32_t from, int32_t to, Slot& scratch);
    void WorkerLoop(int32_t slot);
    void StopWorkers();
    int32_t FilterCount(bool temporal) const;

    MultiPassOptions options_;
    PassFactory make_;
    int32_t side_ = 1;  // shifts per axis
    const PassRowKernels* rows_ = nullptr;
    std::vector<std::unique_ptr<FramePass>> filters_;
    std::vector<std::unique_ptr<Slot>> slots_;
    int32_t width_ = 0, height_ = 0, rowBytes_ = 0;
    int32_t passWidth_ = 0, passHeight_ = 0;  // of the shifted frames
    FrameGeometry passGeometry_;              // what the filters are sized for
    // The frame once, bottom-up, with a border wide enough for every shift:
    // each pass reads its shifted frame as a window of it.
    std::vector<uint8_t> padded_;
    int32_t paddedWidth_ = 0, paddedHeight_ = 0, paddedRowBytes_ = 0;
    int32_t lead_ = 0;  // border columns (and rows) before the frame's first
    bool sized_ = false;
    ConstPicture src_;  // the frame being processed
    Picture dst_;

    // Worker threads run slots 1 and up; the calling thread runs slot 0.
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    Job job_ = Job::Passes;
    uint64_t generation_ = 0;
    int32_t busy_ = 0;
    bool quit_ = false;
};

}  // namespace corvane
