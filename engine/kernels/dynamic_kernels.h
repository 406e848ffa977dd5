// Row routines of the dynamic (cross-frame) reduction. A level-image row of
// samples maps onto a row of mask bytes, one byte per pair of samples (the
// 2 x 2 block whose detail coefficients sit at that byte in the three bands).
// DynamicKernels holds the forms the family asks for: the lane blend in
// both lane families, the lane motion test only in Lane16.
#pragma once

#include <cstdint>

#include "engine/cpu.h"
#include "engine/simd.h"

namespace corvane {

// Marks moving blocks of a level row in MaskAll.
using MotionRowKernel = void (*)(const int16_t* cur, const int16_t* prev, uint8_t* mask, int32_t planeDistance,
                                 int32_t historyDistance, int32_t count, int32_t limit);
// Blends the still samples of a level row.
using BlendRowKernel = void (*)(int16_t* cur, const int16_t* prev, const uint8_t* mask, const uint8_t* maskAll,
                                int32_t bandSize, int32_t count, int32_t limit);

// The dynamic reduction's kernels of one family at one level.
struct DynamicKernels {
    MotionRowKernel MotionRow = nullptr;
    BlendRowKernel BlendRow = nullptr;
};

// Fills every kernel of `family` at `level` (cascade.h): the C init, then
// the init of each level up to `level`, defined in the area's level files.
void InitDynamicKernels(DynamicKernels& k, KernelFamily family, SimdLevel level);
void InitDynamicKernels_c(DynamicKernels& k, KernelFamily family);
void InitDynamicKernels_sse2(DynamicKernels& k, KernelFamily family);
void InitDynamicKernels_avx2(DynamicKernels& k, KernelFamily family);

// Marks moving blocks: d = |Y - Y'| + |I - I'| + |Q - Q'| >= limit sets the
// sample's block byte to 7. `cur` is the luma row, the I and Q rows lie
// planeDistance and 2 * planeDistance elements further; `prev` is the luma
// history row, with I and Q historyDistance apart. `mask` is the band-0 row of
// MaskAll.
void MotionRowExact_c(const int16_t* cur, const int16_t* prev, uint8_t* mask, int32_t planeDistance,
                      int32_t historyDistance, int32_t count, int32_t limit);

// The same over 16-bit lanes, four samples (two blocks) per step: the sum of
// absolute differences wraps around in 16 bits and is compared with limit - 1
// as a signed 16-bit value; a moving pair ORs 127 into its block byte. The
// last count mod 4 samples go through MotionRowExact_c.
void MotionRowLane16_c(const int16_t* cur, const int16_t* prev, uint8_t* mask, int32_t planeDistance,
                       int32_t historyDistance, int32_t count, int32_t limit);

// Blends still samples of one channel toward the previous frame: where
// |cur - prev| < limit and the block's three bytes in `mask` (the channel's
// own mask) and in `maskAll` (bands bandSize apart) are all zero,
// cur = (5 * cur + 3 * prev) / 8, truncating toward zero.
void BlendRowExact_c(int16_t* cur, const int16_t* prev, const uint8_t* mask, const uint8_t* maskAll, int32_t bandSize,
                     int32_t count, int32_t limit);

// The same four samples per step, with the weighted sum formed in 16 bits
// (wrap-around) and shifted right arithmetically by 3 (rounding toward minus
// infinity). The difference test is exact, as in BlendRowExact_c. The last count
// mod 4 samples go through BlendRowExact_c.
void BlendRowLane16_c(int16_t* cur, const int16_t* prev, const uint8_t* mask, const uint8_t* maskAll, int32_t bandSize,
                      int32_t count, int32_t limit);

}  // namespace corvane
