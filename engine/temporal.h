// The motion-compensated temporal stage: averages each frame with its
// neighbours (up to `radius` frames before and after), each neighbour moved
// block by block onto the frame and weighted by how well the block matches.
//
// Frames go in in order (Submit) and come out in order (Receive) once the
// frames after them are in; Flush ends a clip (the last frames use the frames
// there are), Restart forgets every frame (a seek). The stage holds the
// frames of its window and allocates nothing after Configure.
//
// Per block (8 x 8 pixels, half-block overlap; see engine/motion.h) each
// neighbour gets the weight 256 (th^2 - sad^2) / (th^2 + sad^2), clipped at
// 0, from its luma SAD: a threshold th above the SAD that noise alone gives
// keeps matching blocks near full weight and drops blocks that moved
// differently. The frame itself has weight 256; the weights are normalised
// to add up to 256. Overlapping blocks are blended with the window
// (1 3 5 7 7 5 3 1) in each direction, whose copies four pixels apart add up
// to a constant, so that no block edge shows. A neighbour most of whose
// blocks fail to match (a cut) is not used, nor any frame beyond it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cpu.h"
#include "engine/kernels/kernels.h"
#include "engine/motion.h"
#include "engine/picture.h"

namespace corvane {

struct TemporalOptions {
    // Neighbours on each side: 1 to 3.
    int32_t radius = 1;
    // Past frames only (a host that gives no future frames); no look-ahead.
    bool pastOnly = false;
    // The SAD of an 8 x 8 luma block at which a neighbour's weight reaches
    // 0; 0 measures it from each frame's best matches.
    int32_t threshold = 0;
};

// What the average of one frame did.
struct TemporalReport {
    // The noise left relative to the frame's own: sqrt(sum of squared
    // weights) / 256 over the blocks, 1 when no neighbour helped.
    double residual = 1.0;
    int32_t threshold = 0;   // the SAD threshold used
    int32_t neighbours = 0;  // neighbours used (after cuts)
};

class TemporalStage {
public:
    explicit TemporalStage(const CpuFeatures& cpu);

    // Sizes the window for frames of width x height; bad_alloc when the
    // memory is not there. Forgets every frame.
    void Configure(int32_t width, int32_t height, const TemporalOptions& options);
    const TemporalOptions& Options() const { return options_; }
    // The frames a frame waits for before it comes out.
    int32_t Delay() const { return options_.pastOnly ? 0 : options_.radius; }

    // Takes the next frame (of the configured size); false, taking nothing,
    // while a frame is due and not yet received.
    bool Submit(ConstPicture source);
    // Writes the next due frame's average into `out` (rows in the memory order
    // the frames came in); false when no frame is due.
    bool Receive(Picture out, TemporalReport* report = nullptr);
    // No frames follow: the frames still waiting become due.
    void Flush() { flushing_ = true; }
    // Forgets every frame (a seek); the next frame starts a new clip.
    void Restart();
    // Frames submitted and not yet received.
    int64_t Pending() const { return submitted_ - emitted_; }

private:
    struct Slot {
        PaddedPlane bgra;
        LumaPyramid luma;
        uint32_t spatialNoise = 0;  // SpatialNoiseSad of the luma
    };
    // A neighbour in use: its slot, its motion field.
    struct Neighbour {
        const Slot* slot = nullptr;
        MotionField* field = nullptr;
    };

    Slot& SlotOf(int64_t frame) { return slots_[size_t(frame % int64_t(slots_.size()))]; }
    void FindNeighbours(int64_t frame);
    int32_t MeasureThreshold(const Slot& current);
    void DropCuts(int32_t threshold);
    void Average(const Slot& current, int32_t threshold, Picture out, TemporalReport& report);
    static constexpr int32_t kMaxNeighbours = 6;
    void QuarterWeights(int32_t i, int32_t k, int32_t x0, int32_t y0, const Slot& current, int32_t threshold,
                        int32_t weights[4][kMaxNeighbours + 1]);
    void BlendBlockRow(const Slot& current, int32_t k, int32_t threshold, uint64_t& squaredWeights);
    void FinishRows(const Slot& current, int32_t first, int32_t last, Picture out);

    const EngineKernels& kernels_;
    TemporalOptions options_;
    int32_t width_ = 0, height_ = 0;
    std::vector<Slot> slots_;
    std::vector<MotionField> fields_;  // one per neighbour: past ones first
    std::vector<Neighbour> neighbours_;
    std::vector<int32_t> neighbourDistance_;  // signed frame distance, per neighbour in use
    std::vector<uint32_t> sads_;              // scratch for the threshold
    std::vector<uint32_t> accumulator_;       // 8 rows of BGRA sums, indexed by row mod 8
    std::vector<uint16_t> blockSums_;         // one block's weighted BGRA sums
    std::vector<uint8_t> compensated_;        // one neighbour's block, moved
    int64_t submitted_ = 0, emitted_ = 0;
    bool flushing_ = false;
};

}  // namespace corvane
