/*
 * Estimates block motion between two luma pyramids, coarse to fine. LumaPyramid::Build turns a
 * BGRA plane into padded luma levels and three half-pixel planes. EstimateMotion searches the
 * coarsest level in full and seeds each finer level with the doubled coarser vectors and the
 * block's already-searched neighbours. It then refines level 0 to half pixels. BlockMatcher keeps
 * the best vector and SAD for one block. PaddedPlane, BlockGrid and MotionField are sized by
 * halving the dimensions, rounding up, so grid l matches pyramid level l.
 */
#include "engine/motion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace corvane {

namespace {

// Block (i, k) of a size starts at (-4 + 4i, -4 + 4k) of that size.
constexpr int32_t kGridOrigin = -(kMotionBlock - kMotionStep);
// Full-search reach on the smallest size, in its pixels.
constexpr int32_t kCoarseReach = 4;
// Bounds the rounds of Refine, so a long descent stops after eight single steps.
constexpr int32_t kMaxRefineSteps = 8;

// With a step of 4, a side of 10 gives (10 + 3) / 4 + 1 = 4 blocks, counting the one at the
// negative grid origin.
int32_t GridCount(int32_t side) { return (side + kMotionStep - 1) / kMotionStep + 1; }

// Vector components in the pixels of one size: the full-size limit scaled.
int32_t LevelReach(int32_t level) { return kMaxMotion >> level; }

struct Candidate {
    int32_t x = 0, y = 0;
    // UINT32_MAX marks that no vector has been measured yet; Try relies on it before skipping a
    // repeat.
    uint32_t sad = UINT32_MAX;
};

// Matches one block of one size against displaced blocks of the reference.
class BlockMatcher {
public:
    BlockMatcher(const PaddedPlane& cur, const PaddedPlane& ref, const MotionKernels& k, int32_t level, int32_t i,
                 int32_t j)
        : cur_(cur), ref_(ref), k_(k), reach_(LevelReach(level)), x0_(kGridOrigin + kMotionStep * i),
          y0_(kGridOrigin + kMotionStep * j) {}

    // Tries one integer vector (clamped to the reach); keeps the better.
    void Try(int32_t vx, int32_t vy) {
        // Clamping first makes out-of-reach candidates collapse onto the boundary vector rather
        // than being dropped.
        vx = std::clamp(vx, -reach_, reach_);
        vy = std::clamp(vy, -reach_, reach_);
        // Only a repeat of the current best is skipped; other repeated vectors are measured again.
        if (vx == best_.x && vy == best_.y && best_.sad != UINT32_MAX) return;
        const uint32_t sad = k_.BlockSad(cur_.At(x0_, y0_), int32_t(cur_.stride), ref_.At(x0_ + vx, y0_ + vy),
                                         int32_t(ref_.stride), kMotionBlock);
        // The strict comparison keeps the earlier vector on a tie, so (0, 0), tried first in
        // SearchLevel, wins ties.
        if (sad < best_.sad) best_ = {vx, vy, sad};
    }
    // Single steps from the best vector while one improves it.
    void Refine() {
        for (int32_t step = 0; step < kMaxRefineSteps; ++step) {
            // All four trials step from the best at the start of the round, not from a best found
            // during it.
            const Candidate start = best_;
            Try(start.x - 1, start.y);
            Try(start.x + 1, start.y);
            Try(start.x, start.y - 1);
            Try(start.x, start.y + 1);
            if (best_.x == start.x && best_.y == start.y) return;
        }
    }
    // Every vector within `reach` of (cx, cy).
    void Search(int32_t cx, int32_t cy, int32_t reach) {
        // Covers (2 * reach + 1) squared vectors, e.g. 81 for reach 4; clamping can repeat
        // boundary vectors.
        for (int32_t vy = cy - reach; vy <= cy + reach; ++vy) {
            for (int32_t vx = cx - reach; vx <= cx + reach; ++vx) Try(vx, vy);
        }
    }
    // The eight half-pixel positions around the best integer vector; returns
    // the best in half pixels.
    BlockMotion HalfPixel(const LumaPyramid& reference) {
        // Starts from the integer best in half-pixel units with its measured SAD, so Try must have
        // run first; ties keep the integer position.
        BlockMotion result{int16_t(2 * best_.x), int16_t(2 * best_.y), best_.sad};
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0) continue;
                const int32_t hx = 2 * best_.x + dx, hy = 2 * best_.y + dy;
                // The half-pixel block is read with the stride of the level plane, which the half
                // planes share since they are sized alike.
                const uint32_t sad = k_.BlockSad(cur_.At(x0_, y0_), int32_t(cur_.stride),
                                                 reference.BlockAt(x0_, y0_, hx, hy), int32_t(ref_.stride), kMotionBlock);
                if (sad < result.sad) result = {int16_t(hx), int16_t(hy), sad};
            }
        }
        return result;
    }
    const Candidate& Best() const { return best_; }

private:
    const PaddedPlane& cur_;
    const PaddedPlane& ref_;
    const MotionKernels& k_;
    int32_t reach_, x0_, y0_;
    Candidate best_;
};

// The vectors of the blocks already searched beside (i, k) on the same size.
void TryNeighbours(BlockMatcher& m, const BlockGrid& grid, int32_t i, int32_t k) {
    // Raster order (k outer, i inner) means the left, above and above-right blocks are already
    // final.
    if (i > 0) m.Try(grid.At(i - 1, k).x, grid.At(i - 1, k).y);
    if (k > 0) {
        m.Try(grid.At(i, k - 1).x, grid.At(i, k - 1).y);
        if (i + 1 < grid.columns) m.Try(grid.At(i + 1, k - 1).x, grid.At(i + 1, k - 1).y);
    }
}

// The vectors of the two coarser blocks nearest to (i, k), doubled.
void TryCoarser(BlockMatcher& m, const BlockGrid& coarse, int32_t i, int32_t k) {
    // For i = 3, k = 2 this picks coarse blocks (1, 1) and (2, 1); both are clamped into the
    // coarser grid.
    const int32_t near[2][2] = {{i >> 1, k >> 1}, {(i + 1) >> 1, (k + 1) >> 1}};
    for (const auto& c : near) {
        const BlockMotion& v = coarse.At(std::min(c[0], coarse.columns - 1), std::min(c[1], coarse.rows - 1));
        // Doubled because the coarser size has half the resolution.
        m.Try(2 * v.x, 2 * v.y);
    }
}

void SearchLevel(const LumaPyramid& current, const LumaPyramid& reference, const MotionKernels& kernels,
                 MotionField& field, int32_t level) {
    BlockGrid& grid = field.level[level];
    // Every finer level reads field.level[level + 1], so levels must be searched from coarsest to
    // finest.
    const bool coarsest = level == kPyramidLevels - 1;
    for (int32_t k = 0; k < grid.rows; ++k) {
        for (int32_t i = 0; i < grid.columns; ++i) {
            BlockMatcher m(current.level[level], reference.level[level], kernels, level, i, k);
            m.Try(0, 0);
            if (coarsest) {
                m.Search(0, 0, kCoarseReach);
            } else {
                TryCoarser(m, field.level[level + 1], i, k);
            }
            TryNeighbours(m, grid, i, k);
            m.Refine();
            const Candidate& best = m.Best();
            // Stored in whole pixels of this level.
            grid.At(i, k) = {int16_t(best.x), int16_t(best.y), best.sad};
        }
    }
}

// Level 0 holds half pixels; the search on it ran in whole ones.
void RefineHalfPixels(const LumaPyramid& current, const LumaPyramid& reference, const MotionKernels& kernels,
                      BlockGrid& grid) {
    for (int32_t k = 0; k < grid.rows; ++k) {
        for (int32_t i = 0; i < grid.columns; ++i) {
            BlockMotion& b = grid.At(i, k);
            // Try measures the stored vector's SAD so HalfPixel has a valid starting best.
            BlockMatcher m(current.level[0], reference.level[0], kernels, 0, i, k);
            m.Try(b.x, b.y);
            b = m.HalfPixel(reference);
        }
    }
}

}  // namespace

void InterpolateBlock(const PaddedPlane& plane, int32_t x0, int32_t y0, int32_t hx, int32_t hy,
                      const MotionKernels& k, uint8_t* out, int32_t outStride) {
    // hx >> 1 floors, so hx = -3 starts one sample left of x0 - 1; the odd bit then adds the
    // sample to the right, giving -1.5.
    const uint8_t* src = plane.At(x0 + (hx >> 1), y0 + (hy >> 1));
    const int32_t right = (hx & 1) * plane.bytes;
    const int32_t below = (hy & 1) * int32_t(plane.stride);
    for (int32_t r = 0; r < kMotionBlock; ++r) {
        k.HalfPelRow(src + r * plane.stride, right, below, out + r * outStride, kMotionBlock * plane.bytes);
    }
}

void PaddedPlane::Size(int32_t w, int32_t h, int32_t b, int32_t bytesPerSample) {
    width = w;
    height = h;
    border = b;
    bytes = bytesPerSample;
    // Stride is in bytes, including the border on both sides; every sample starts zero.
    stride = int64_t(w + 2 * b) * bytesPerSample;
    samples.assign(size_t(stride) * size_t(h + 2 * b), 0);
}

void PaddedPlane::ExtendEdges() {
    // Each row is first extended sideways so that the whole-row copies below also fill the
    // corners.
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = At(0, y);
        for (int32_t x = 1; x <= border; ++x) {
            std::memcpy(row - x * bytes, row, size_t(bytes));
            std::memcpy(row + (width - 1 + x) * bytes, row + (width - 1) * bytes, size_t(bytes));
        }
    }
    const size_t rowBytes = size_t(stride);
    for (int32_t y = 1; y <= border; ++y) {
        std::memcpy(At(-border, -y), At(-border, 0), rowBytes);
        std::memcpy(At(-border, height - 1 + y), At(-border, height - 1), rowBytes);
    }
}

void LumaPyramid::Size(int32_t width, int32_t height) {
    // Half planes match level 0 in size and border; each coarser level halves the size rounding up
    // (101 × 75 becomes 51 × 38) and halves the border.
    for (PaddedPlane& half : halves) half.Size(width, height, kMotionBorder, 1);
    for (int32_t l = 0; l < kPyramidLevels; ++l) {
        level[l].Size(width, height, kMotionBorder >> l, 1);
        width = (width + 1) / 2;
        height = (height + 1) / 2;
    }
}

namespace {

// The three half-pixel planes of a padded plane, over all of it but the last
// row and column (which no vector reaches).
void BuildHalves(const PaddedPlane& full, PaddedPlane halves[3], const MotionKernels& k) {
    // The last padded row and column are left at their zero fill.
    const int32_t rows = full.height + 2 * full.border - 1;
    const int32_t count = int32_t(full.stride) - 1;
    const int32_t below = int32_t(full.stride);
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* src = full.samples.data() + size_t(r) * size_t(full.stride);
        const size_t at = size_t(r) * size_t(full.stride);
        // The half planes are written at the same byte offsets as the full plane, so one layout
        // serves all four; offsets give horizontal, vertical and diagonal halves.
        k.HalfPelRow(src, 1, 0, halves[0].samples.data() + at, count);
        k.HalfPelRow(src, 0, below, halves[1].samples.data() + at, count);
        k.HalfPelRow(src, 1, below, halves[2].samples.data() + at, count);
    }
}

}  // namespace

void LumaPyramid::Build(const PaddedPlane& bgra, const MotionKernels& kernels) {
    PaddedPlane& full = level[0];
    for (int32_t y = 0; y < full.height; ++y) {
        const uint8_t* p = bgra.At(0, y);
        uint8_t* out = full.At(0, y);
        // Weights on B, G, R sum to 256 and +128 rounds, so white (255, 255, 255) stays 255.
        for (int32_t x = 0; x < full.width; ++x, p += 4) out[x] = uint8_t((29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8);
    }
    full.ExtendEdges();
    for (int32_t l = 1; l < kPyramidLevels; ++l) {
        const PaddedPlane& src = level[l - 1];
        PaddedPlane& dst = level[l];
        for (int32_t y = 0; y < dst.height; ++y) {
            const uint8_t* a = src.At(0, 2 * y);
            // On an odd height or width the last row or column is averaged with itself.
            const uint8_t* b = src.At(0, std::min(2 * y + 1, src.height - 1));
            uint8_t* out = dst.At(0, y);
            for (int32_t x = 0; x < dst.width; ++x) {
                const int32_t x1 = std::min(2 * x + 1, src.width - 1);
                out[x] = uint8_t((a[2 * x] + a[x1] + b[2 * x] + b[x1] + 2) >> 2);
            }
        }
        // Each level is extended so the search can read displaced blocks in its border.
        dst.ExtendEdges();
    }
    BuildHalves(full, halves, kernels);
}

void BlockGrid::Size(int32_t width, int32_t height) {
    columns = GridCount(width);
    rows = GridCount(height);
    blocks.assign(size_t(columns) * size_t(rows), BlockMotion{});
}

void MotionField::Size(int32_t width, int32_t height) {
    for (int32_t l = 0; l < kPyramidLevels; ++l) {
        level[l].Size(width, height);
        width = (width + 1) / 2;
        height = (height + 1) / 2;
    }
}

size_t SpatialNoiseBlocks(int32_t width, int32_t height) {
    // SpatialNoiseSad writes this many values into scratch, so scratch needs at least this size.
    return size_t(std::max(0, (width - 2) / kMotionBlock)) * size_t(std::max(0, (height - 2) / kMotionBlock));
}

uint32_t SpatialNoiseSad(const PaddedPlane& luma, std::vector<uint32_t>& scratch) {
    // A one-pixel margin keeps the 3 × 3 neighbours of every sample inside the plane.
    const int32_t columns = (luma.width - 2) / kMotionBlock, rows = (luma.height - 2) / kMotionBlock;
    if (columns <= 0 || rows <= 0) return UINT32_MAX;
    const int64_t s = luma.stride;
    size_t n = 0;
    for (int32_t by = 0; by < rows; ++by) {
        for (int32_t bx = 0; bx < columns; ++bx) {
            uint32_t sum = 0;
            for (int32_t y = 1 + by * kMotionBlock; y < 1 + (by + 1) * kMotionBlock; ++y) {
                const uint8_t* p = luma.At(1 + bx * kMotionBlock, y);
                for (int32_t x = 0; x < kMotionBlock; ++x, ++p) {
                    const int32_t v = 4 * p[0] - 2 * (p[-1] + p[1] + p[-s] + p[s]) + p[-s - 1] + p[-s + 1] +
                                      p[s - 1] + p[s + 1];
                    sum += uint32_t(std::abs(v));
                }
            }
            scratch[n++] = sum;
        }
    }
    // The lower quartile favours flat blocks, where the kernel response is mostly noise.
    const auto q = scratch.begin() + ptrdiff_t(n / 4);
    std::nth_element(scratch.begin(), q, scratch.begin() + ptrdiff_t(n));
    // E|kernel * noise| = 6 sigma E|N(0,1)|; E|a - b| = sqrt(2) sigma E|N(0,1)|.
    return uint32_t(uint64_t(*q) * 1414 / 6000);
}

void EstimateMotion(const LumaPyramid& current, const LumaPyramid& reference, const MotionKernels& kernels,
                    MotionField& field) {
    // Coarsest first, as SearchLevel requires.
    for (int32_t l = kPyramidLevels - 1; l >= 0; --l) SearchLevel(current, reference, kernels, field, l);
    RefineHalfPixels(current, reference, kernels, field.level[0]);
}

}  // namespace corvane
