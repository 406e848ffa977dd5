// Block motion between two frames, estimated on their luma.
//
// Blocks are 8 x 8 pixels, one every 4 pixels in each direction (half-block
// overlap), laid so that the grid starts 4 pixels before the picture and every
// pixel lies in exactly four blocks. The search runs coarse to fine over a
// pyramid of three sizes (full, half, quarter): on the quarter size a full
// search around the zero vector and the neighbours' vectors, on each finer
// size the coarser vectors and the neighbours' as candidates refined by
// single steps, and on the full size a last half-pixel step. Planes carry a
// border of replicated edge pixels wide enough for every vector the search
// allows, so references are clamped at the picture's edges without a test
// per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/kernels/motion_kernels.h"

namespace corvane {

constexpr int32_t kMotionBlock = 8;
constexpr int32_t kMotionStep = 4;
constexpr int32_t kPyramidLevels = 3;
// The border of a full-size plane; each smaller size has half its parent's.
constexpr int32_t kMotionBorder = 96;
// The longest vector component in full pixels.
constexpr int32_t kMaxMotion = 56;

// Samples of `bytes` bytes each (1 for luma, 4 for BGRA) with a border of
// replicated edge samples.
struct PaddedPlane {
    int32_t width = 0, height = 0, border = 0, bytes = 1;
    int64_t stride = 0;
    std::vector<uint8_t> samples;

    void Size(int32_t w, int32_t h, int32_t border, int32_t bytesPerSample);
    uint8_t* At(int32_t x, int32_t y) { return samples.data() + (y + border) * stride + (x + border) * bytes; }
    const uint8_t* At(int32_t x, int32_t y) const {
        return samples.data() + (y + border) * stride + (x + border) * bytes;
    }
    // Fills the border from the picture's edge samples.
    void ExtendEdges();
};

// The luma of one frame at full, half and quarter size, and the full size
// moved by half a pixel right, down and both (as InterpolateBlock gives it),
// so that matching at half pixels reads blocks instead of making them.
struct LumaPyramid {
    PaddedPlane level[kPyramidLevels];
    PaddedPlane halves[3];  // right, down, both
    // The full-size plane for a vector of (hx, hy) half pixels, and where
    // the block at (x0, y0) lies in it.
    const uint8_t* BlockAt(int32_t x0, int32_t y0, int32_t hx, int32_t hy) const {
        const int32_t which = (hx & 1) + 2 * (hy & 1);
        const PaddedPlane& plane = which == 0 ? level[0] : halves[which - 1];
        return plane.At(x0 + (hx >> 1), y0 + (hy >> 1));
    }
    void Size(int32_t width, int32_t height);
    // From a BGRA plane of the pyramid's size.
    void Build(const PaddedPlane& bgra, const MotionKernels& kernels);
};

// A block's motion: the vector in half pixels (full size) and the sum of
// absolute luma differences at it.
struct BlockMotion {
    int16_t x = 0, y = 0;
    uint32_t sad = 0;
};

// Blocks of one size of the grid.
struct BlockGrid {
    int32_t columns = 0, rows = 0;
    std::vector<BlockMotion> blocks;
    void Size(int32_t width, int32_t height);
    BlockMotion& At(int32_t i, int32_t k) { return blocks[size_t(k) * columns + i]; }
    const BlockMotion& At(int32_t i, int32_t k) const { return blocks[size_t(k) * columns + i]; }
};

// The motion of every block of a frame toward one reference frame.
struct MotionField {
    BlockGrid level[kPyramidLevels];  // level 0 holds the result
    void Size(int32_t width, int32_t height);
    const BlockGrid& Blocks() const { return level[0]; }
};

// The noise of a luma plane as the SAD of two 8 x 8 blocks that differ by
// noise alone: a low quantile over the plane's 8 x 8 blocks of the sum of
// |second difference| (the 3 x 3 kernel 1 -2 1 / -2 4 -2 / 1 -2 1, which
// passes no plane or ramp), scaled so that white noise gives what two noisy
// copies of a block would; UINT32_MAX for a plane too small to tell.
// `scratch` holds a value per block.
uint32_t SpatialNoiseSad(const PaddedPlane& luma, std::vector<uint32_t>& scratch);
// Blocks SpatialNoiseSad looks at in a plane of this size.
size_t SpatialNoiseBlocks(int32_t width, int32_t height);

// The 8 x 8 block at (x0, y0) + (hx, hy) / 2 of a plane of any sample size
// (hx, hy in half pixels) into `out`, rows outStride bytes apart.
void InterpolateBlock(const PaddedPlane& plane, int32_t x0, int32_t y0, int32_t hx, int32_t hy,
                      const MotionKernels& k, uint8_t* out, int32_t outStride);

// Estimates `field` (sized for the frames) from `current` toward `reference`.
void EstimateMotion(const LumaPyramid& current, const LumaPyramid& reference, const MotionKernels& kernels,
                    MotionField& field);

}  // namespace corvane
