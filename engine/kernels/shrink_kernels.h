// Row kernels of the coefficient shrinkage: gains, mask marking, the
// parent/child rules between levels, summed-area rows and contrast rows.
// Held in ShrinkKernels (see kernels.h).
//
// Mask bytes are only ever set, never cleared; readers test them for zero
// or non-zero. The exact kernels store 7, the lane marking kernels store
// 0xFF (a full lane compare result).
#pragma once

#include <bit>
#include <cstdint>

#include "engine/cpu.h"
#include "engine/simd.h"

namespace corvane {

// mask != 0: v = v*m/32; mask == 0: v = v*e/1024.
using ApplyGainKernel = void (*)(int16_t* coef, const uint8_t* mask, int32_t n, int32_t e, int32_t m);
// Pair test of c[i] and c[i+partner] weighted by contrast[i].
using MarkPairsKernel = void (*)(const int16_t* coef, uint8_t* mask, int32_t n, int32_t partner, int32_t limit,
                                 const int16_t* contrast);
// Colour marking of a row of the three bands (bandSize apart) in one pass:
// band k's byte is kept where abs(band k) or abs(band 2) >= threshold, else
// stored as 0. The other kernels only ever set bytes.
using MarkColourKernel = void (*)(const int16_t* coef, uint8_t* mask, int32_t n, int32_t bandSize,
                                  int32_t threshold);
// A kept parent keeps both horizontal children.
using SpreadToChildrenKernel = void (*)(const uint8_t* parentMask, uint8_t* childMask, int32_t n);
// Children with kept detail of another sign raise their parent.
using RaiseParentsKernel = void (*)(const int16_t* childCoef, const int16_t* parentCoef, int32_t n,
                                    const uint8_t* childMask, uint8_t* parentMask);
// One summed-area table row from the row rowDistance entries away.
using SumRowKernel = void (*)(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance);
// Both contrast rows of a band row, read from the summed-area table that
// serves it: `table` is the row's base table row, rowLength the table pitch.
// Per sample i the four 10-sample box means around it (5 wide and 2 high
// above and below, 2 wide and 5 high left and right) give
//   contrastV[i] = HighBit(abs(a[i] - (above + below) / 2) + 2),
//   contrastH[i] = HighBit(abs(a[i] - (left + right) / 2) + 2).
using ContrastRowsKernel = void (*)(const int32_t* table, int32_t rowLength, const int16_t* approx,
                                    int16_t* contrastH, int16_t* contrastV, int32_t n);

// The shrinkage's kernels of one family at one level.
struct ShrinkKernels {
    ApplyGainKernel ApplyGain = nullptr;
    MarkPairsKernel MarkPairs = nullptr;
    MarkColourKernel MarkColour = nullptr;
    SpreadToChildrenKernel SpreadToChildren = nullptr;
    RaiseParentsKernel RaiseParents = nullptr;
    SumRowKernel SumRowDown = nullptr;
    SumRowKernel SumRowUp = nullptr;
    ContrastRowsKernel ContrastRows = nullptr;
};

// Fills every kernel of `family` at `level` (cascade.h): the C init, then
// the init of each level up to `level`, defined in the area's level files.
void InitShrinkKernels(ShrinkKernels& k, KernelFamily family, SimdLevel level);
void InitShrinkKernels_c(ShrinkKernels& k, KernelFamily family);
void InitShrinkKernels_sse2(ShrinkKernels& k, KernelFamily family);
void InitShrinkKernels_avx2(ShrinkKernels& k, KernelFamily family);

// Index of the highest set bit of x; -1 for 0.
inline int32_t HighBit(uint32_t x) { return int32_t(std::bit_width(x)) - 1; }

// Scale of the 10-sample box means: (65536 + 10 - 1) / 10, so that
// (sum * scale) >> 16 is the mean.
constexpr int32_t kBoxMeanScale = 6554;

// Table rows and columns of the contrast boxes, from the base table row b
// and column c of output c: above spans rows (b, b + 2], below (b + 3,
// b + 5], left and right (b, b + 5]; the wide boxes span columns
// (c, c + 5], left (c, c + 2] and right (c + 3, c + 5].
constexpr int32_t kWideBoxRows = 2, kTallBoxRows = 5, kBelowBoxRow = 3;
constexpr int32_t kWideBoxColumns = 5, kTallBoxColumns = 2, kRightBoxColumn = 3;

void ApplyGainExact_c(int16_t* coef, const uint8_t* mask, int32_t n, int32_t e, int32_t m);
void MarkPairsExact_c(const int16_t* coef, uint8_t* mask, int32_t n, int32_t partner, int32_t limit,
                      const int16_t* contrast);
void MarkColourExact_c(const int16_t* coef, uint8_t* mask, int32_t n, int32_t bandSize, int32_t threshold);
void SpreadToChildrenExact_c(const uint8_t* parentMask, uint8_t* childMask, int32_t n);
void RaiseParentsExact_c(const int16_t* childCoef, const int16_t* parentCoef, int32_t n, const uint8_t* childMask,
                         uint8_t* parentMask);
void SumRowDownExact_c(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance);
void SumRowUpExact_c(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance);
void ContrastRowsExact_c(const int32_t* table, int32_t rowLength, const int16_t* approx, int16_t* contrastH,
                         int16_t* contrastV, int32_t n);

// Portable C++ that reproduces the 16-bit lane arithmetic exactly. The
// summed-area rows and the parent/child rules give the plain results.
void ApplyGainLane16_c(int16_t* coef, const uint8_t* mask, int32_t n, int32_t e, int32_t m);
void MarkPairsLane16_c(const int16_t* coef, uint8_t* mask, int32_t n, int32_t partner, int32_t limit,
                       const int16_t* contrast);
void MarkColourLane16_c(const int16_t* coef, uint8_t* mask, int32_t n, int32_t bandSize, int32_t threshold);
void SpreadToChildrenLane16_c(const uint8_t* parentMask, uint8_t* childMask, int32_t n);
// Lane16 only: Lane16Mixed raises parents exactly.
void RaiseParentsLane16_c(const int16_t* childCoef, const int16_t* parentCoef, int32_t n, const uint8_t* childMask,
                          uint8_t* parentMask);
void SumRowDownLane16_c(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance);
void SumRowUpLane16_c(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance);
void ContrastRowsLane16_c(const int32_t* table, int32_t rowLength, const int16_t* approx, int16_t* contrastH,
                          int16_t* contrastV, int32_t n);

}  // namespace corvane
