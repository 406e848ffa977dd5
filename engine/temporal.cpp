#include "engine/temporal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane {

namespace {

constexpr int32_t kBlockBytes = kMotionBlock * 4;  // one BGRA block row
// The window in one direction; copies four pixels apart add up to 8.
constexpr uint16_t kWindow[kMotionBlock] = {1, 3, 5, 7, 7, 5, 3, 1};
// Weights of a block add up to 256, windows of a pixel to 8 x 8.
constexpr int32_t kSumShift = 14;
// The threshold is this many sixteenths of the SAD quantile below (the
// quantile of best matches lies well under the SAD of two noisy copies).
// Measured on footage with the spatial filter after it (a static and a
// moving camera, sigma 10): 2.5 to 7.5 times the quantile tried.
constexpr int64_t kThresholdSixteenths = 56;
// The quantile of the best-match SADs taken as the SAD of noise alone.
constexpr size_t kNoiseQuantileDivisor = 4;
// The lowest threshold: about one level per pixel of a clean picture.
constexpr int32_t kMinThreshold = 64;
// A neighbour with more blocks that match badly than this share of the frame's is a cut.
constexpr int64_t kCutNumerator = 2, kCutDenominator = 3;

// The window of a block as 16-bit factors per BGRA byte, row after row.
struct BlockWindow {
    uint16_t factor[kMotionBlock][kBlockBytes];
    constexpr BlockWindow() : factor{} {
        for (int32_t r = 0; r < kMotionBlock; ++r) {
            for (int32_t b = 0; b < kBlockBytes; ++b) factor[r][b] = uint16_t(kWindow[r] * kWindow[b / 4]);
        }
    }
};
constexpr BlockWindow kBlockWindow;

// 256 (th^2 - sad^2) / (th^2 + sad^2), at least 0.
int32_t MatchWeight(uint32_t sad, int32_t threshold) {
    const int64_t t2 = int64_t(threshold) * threshold, s2 = int64_t(sad) * sad;
    return s2 >= t2 ? 0 : int32_t(256 * (t2 - s2) / (t2 + s2));
}

}  // namespace

TemporalStage::TemporalStage(const CpuFeatures& cpu) : kernels_(KernelsFor(cpu)) {}

void TemporalStage::Configure(int32_t width, int32_t height, const TemporalOptions& options) {
    options_ = options;
    options_.radius = std::clamp(options.radius, 1, 3);
    width_ = width;
    height_ = height;
    const int32_t r = options_.radius;
    slots_.resize(size_t(options_.pastOnly ? r + 1 : 2 * r + 1));
    for (Slot& s : slots_) {
        s.bgra.Size(width, height, kMotionBorder, 4);
        s.luma.Size(width, height);
    }
    fields_.resize(size_t(2 * r));
    for (MotionField& f : fields_) f.Size(width, height);
    neighbours_.reserve(fields_.size());
    neighbourDistance_.reserve(fields_.size());
    sads_.assign(std::max(fields_[0].Blocks().blocks.size(), SpatialNoiseBlocks(width, height)), 0);
    accumulator_.assign(size_t(kMotionBlock) * size_t(width) * 4, 0);
    blockSums_.assign(size_t(kMotionBlock) * kBlockBytes, 0);
    compensated_.assign(size_t(kMotionBlock) * kBlockBytes, 0);
    Restart();
}

void TemporalStage::Restart() {
    submitted_ = emitted_ = 0;
    flushing_ = false;
}

bool TemporalStage::Submit(ConstPicture source) {
    if (flushing_ && Pending() == 0) Restart();
    if (flushing_ || Pending() > Delay()) return false;
    Slot& slot = SlotOf(submitted_);
    for (int32_t y = 0; y < height_; ++y) std::memcpy(slot.bgra.At(0, y), source.Row(y), size_t(width_) * 4);
    slot.bgra.ExtendEdges();
    slot.luma.Build(slot.bgra, kernels_.Motion);
    slot.spatialNoise = SpatialNoiseSad(slot.luma.level[0], sads_);
    ++submitted_;
    return true;
}

bool TemporalStage::Receive(Picture out, TemporalReport* report) {
    const bool due = emitted_ < submitted_ && (flushing_ || submitted_ - emitted_ > Delay());
    if (!due) return false;
    const int64_t frame = emitted_++;
    FindNeighbours(frame);
    TemporalReport r;
    r.threshold = options_.threshold > 0 ? options_.threshold : MeasureThreshold(SlotOf(frame));
    DropCuts(r.threshold);
    r.neighbours = int32_t(neighbours_.size());
    Average(SlotOf(frame), r.threshold, out, r);
    if (report != nullptr) *report = r;
    return true;
}

// Every neighbour there is, nearest first on each side, with its motion.
void TemporalStage::FindNeighbours(int64_t frame) {
    neighbours_.clear();
    neighbourDistance_.clear();
    const LumaPyramid& current = SlotOf(frame).luma;
    const int32_t radius = options_.radius;
    for (int32_t side : {-1, 1}) {
        if (side > 0 && options_.pastOnly) break;
        for (int32_t d = 1; d <= radius; ++d) {
            const int64_t other = frame + side * d;
            if (other < 0 || other >= submitted_) break;
            MotionField& field = fields_[size_t((side < 0 ? 0 : radius) + d - 1)];
            EstimateMotion(current, SlotOf(other).luma, kernels_.Motion, field);
            neighbours_.push_back({&SlotOf(other), &field});
            neighbourDistance_.push_back(side * d);
        }
    }
}

// A low quantile of the nearest neighbours' best-match SADs is what noise
// alone gives (most blocks of most frames match); the threshold sits above
// it. The side with the lower quantile counts, so a cut on one side does not
// raise it, and the frame's own spatial reading caps it, so that a cut on
// both sides does not either.
int32_t TemporalStage::MeasureThreshold(const Slot& current) {
    int64_t noise = current.spatialNoise != UINT32_MAX ? int64_t(current.spatialNoise) : -1;
    for (size_t n = 0; n < neighbours_.size(); ++n) {
        if (std::abs(neighbourDistance_[n]) != 1) continue;
        const std::vector<BlockMotion>& blocks = neighbours_[n].field->Blocks().blocks;
        for (size_t b = 0; b < blocks.size(); ++b) sads_[b] = blocks[b].sad;
        const auto q = sads_.begin() + ptrdiff_t(blocks.size() / kNoiseQuantileDivisor);
        std::nth_element(sads_.begin(), q, sads_.begin() + ptrdiff_t(blocks.size()));
        noise = noise < 0 ? int64_t(*q) : std::min(noise, int64_t(*q));
    }
    if (noise < 0) return kMinThreshold;
    return int32_t(std::max<int64_t>(kMinThreshold, noise * kThresholdSixteenths / 16));
}

// Keeps, on each side, the neighbours before the first cut: a neighbour
// most of whose blocks lie above half the threshold (where a block's weight
// falls below 0.6) belongs to another scene.
void TemporalStage::DropCuts(int32_t threshold) {
    size_t kept = 0;
    int32_t cutSide = 0;
    for (size_t n = 0; n < neighbours_.size(); ++n) {
        const int32_t side = neighbourDistance_[n] < 0 ? -1 : 1;
        if (side == cutSide) continue;
        const std::vector<BlockMotion>& blocks = neighbours_[n].field->Blocks().blocks;
        const int64_t failed = std::count_if(blocks.begin(), blocks.end(),
                                             [&](const BlockMotion& b) { return 2 * int64_t(b.sad) > threshold; });
        if (failed * kCutDenominator > int64_t(blocks.size()) * kCutNumerator) {
            cutSide = side;
            continue;
        }
        neighbours_[kept] = neighbours_[n];
        neighbourDistance_[kept] = neighbourDistance_[n];
        ++kept;
    }
    neighbours_.resize(kept);
    neighbourDistance_.resize(kept);
}

void TemporalStage::Average(const Slot& current, int32_t threshold, Picture out, TemporalReport& report) {
    std::fill(accumulator_.begin(), accumulator_.end(), 0u);
    const BlockGrid& grid = fields_[0].Blocks();
    uint64_t squaredWeights = 0;
    for (int32_t k = 0; k < grid.rows; ++k) {
        BlendBlockRow(current, k, threshold, squaredWeights);
        const int32_t top = -kMotionStep + kMotionStep * k;
        FinishRows(current, std::max(0, top), std::min(height_, top + kMotionStep), out);
    }
    const double blocks = double(grid.rows) * double(grid.columns);
    report.residual = std::sqrt(double(squaredWeights) / (4 * blocks)) / 256.0;
}

// Weights of one quarter of a block (4 x 4 pixels) for the frame itself
// and each neighbour, normalised to add up to 256: each neighbour's is the
// smaller of its block's and its quarter's own, so that a block that matches
// as a whole but not in one corner (an edge that moved differently) leaves
// that corner out.
void TemporalStage::QuarterWeights(int32_t i, int32_t k, int32_t x0, int32_t y0, const Slot& current,
                                   int32_t threshold, int32_t weights[4][kMaxNeighbours + 1]) {
    for (int32_t q = 0; q < 4; ++q) weights[q][0] = 256;
    for (size_t n = 0; n < neighbours_.size(); ++n) {
        const BlockMotion& v = neighbours_[n].field->Blocks().At(i, k);
        const int32_t block = MatchWeight(v.sad, threshold);
        if (block == 0) {
            for (int32_t q = 0; q < 4; ++q) weights[q][n + 1] = 0;
            continue;
        }
        const uint8_t* luma = neighbours_[n].slot->luma.BlockAt(x0, y0, v.x, v.y);
        const int64_t lumaStride = current.luma.level[0].stride;
        uint32_t sads[4];
        kernels_.Motion.QuarterSad(current.luma.level[0].At(x0, y0), int32_t(lumaStride), luma, int32_t(lumaStride),
                                   sads);
        for (int32_t q = 0; q < 4; ++q) weights[q][n + 1] = std::min(block, MatchWeight(4 * sads[q], threshold));
    }
    for (int32_t q = 0; q < 4; ++q) {
        int64_t total = 0;
        for (size_t n = 0; n <= neighbours_.size(); ++n) total += weights[q][n];
        int32_t own = 256;
        for (size_t n = 1; n <= neighbours_.size(); ++n) {
            weights[q][n] = int32_t(weights[q][n] * 256 / total);
            own -= weights[q][n];
        }
        weights[q][0] = own;
    }
}

// Adds one row of blocks, each the weighted sum of the frame and its moved
// neighbours, windowed, to the accumulator.
void TemporalStage::BlendBlockRow(const Slot& current, int32_t k, int32_t threshold, uint64_t& squaredWeights) {
    const BlockGrid& grid = fields_[0].Blocks();
    const int32_t y0 = -kMotionStep + kMotionStep * k;
    const int32_t rowFirst = std::max(0, y0), rowEnd = std::min(height_, y0 + kMotionBlock);
    const size_t accRow = size_t(width_) * 4;
    constexpr int32_t kHalfBytes = kBlockBytes / 2;
    int32_t weights[4][kMaxNeighbours + 1];
    for (int32_t i = 0; i < grid.columns; ++i) {
        const int32_t x0 = -kMotionStep + kMotionStep * i;
        QuarterWeights(i, k, x0, y0, current, threshold, weights);
        for (int32_t q = 0; q < 4; ++q) {
            for (size_t n = 0; n <= neighbours_.size(); ++n) squaredWeights += uint64_t(weights[q][n] * weights[q][n]);
        }
        std::fill(blockSums_.begin(), blockSums_.end(), uint16_t(0));
        // Adds a block of `source` (rows `stride` apart) with the weights of entry n.
        auto add = [&](const uint8_t* source, int64_t stride, size_t n) {
            for (int32_t r = 0; r < kMotionBlock; ++r) {
                const int32_t q = (r >> 2) * 2;
                uint16_t* sums = &blockSums_[size_t(r) * kBlockBytes];
                const uint8_t* row = source + r * stride;
                if (weights[q][n] != 0) kernels_.Motion.WeightRow(sums, row, weights[q][n], kHalfBytes);
                if (weights[q + 1][n] != 0) {
                    kernels_.Motion.WeightRow(sums + kHalfBytes, row + kHalfBytes, weights[q + 1][n], kHalfBytes);
                }
            }
        };
        add(current.bgra.At(x0, y0), current.bgra.stride, 0);
        for (size_t n = 0; n < neighbours_.size(); ++n) {
            if ((weights[0][n + 1] | weights[1][n + 1] | weights[2][n + 1] | weights[3][n + 1]) == 0) continue;
            const BlockMotion& v = neighbours_[n].field->Blocks().At(i, k);
            InterpolateBlock(neighbours_[n].slot->bgra, x0, y0, v.x, v.y, kernels_.Motion, compensated_.data(),
                             kBlockBytes);
            add(compensated_.data(), kBlockBytes, n + 1);
        }
        const int32_t colFirst = std::max(0, x0), colEnd = std::min(width_, x0 + kMotionBlock);
        const int32_t skip = (colFirst - x0) * 4, count = (colEnd - colFirst) * 4;
        for (int32_t y = rowFirst; y < rowEnd; ++y) {
            const int32_t r = y - y0;
            kernels_.Motion.WindowRow(&accumulator_[size_t(y & (kMotionBlock - 1)) * accRow + size_t(colFirst) * 4],
                                      &blockSums_[size_t(r) * kBlockBytes + size_t(skip)],
                                      &kBlockWindow.factor[r][skip], count);
        }
    }
}

// Rows [first, last) have all their blocks: out = the sums scaled back, the
// frame's own alpha; their accumulator rows are cleared for reuse.
void TemporalStage::FinishRows(const Slot& current, int32_t first, int32_t last, Picture out) {
    constexpr uint32_t kHalf = 1u << (kSumShift - 1);
    for (int32_t y = first; y < last; ++y) {
        uint32_t* acc = &accumulator_[size_t(y & (kMotionBlock - 1)) * size_t(width_) * 4];
        const uint8_t* own = current.bgra.At(0, y);
        uint8_t* dst = out.Row(y);
        for (int32_t x = 0; x < width_ * 4; x += 4) {
            dst[x] = uint8_t((acc[x] + kHalf) >> kSumShift);
            dst[x + 1] = uint8_t((acc[x + 1] + kHalf) >> kSumShift);
            dst[x + 2] = uint8_t((acc[x + 2] + kHalf) >> kSumShift);
            dst[x + 3] = own[x + 3];
        }
        std::fill(acc, acc + size_t(width_) * 4, 0u);
    }
}

}  // namespace corvane
