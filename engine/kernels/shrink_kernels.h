// Row kernels of the coefficient shrinkage: gains, mask marking, the
// parent/child rules between levels, summed-area rows and contrast rows.
// Signatures match slots 4-14 of the kernel table (see table.h).
//
// Mask bytes are only ever set, never cleared; readers test them for zero
// or non-zero. The plain kernels store 7, the fast marking kernels store
// 0xFF (a full lane compare result).
#pragma once

#include <bit>
#include <cstdint>

#include "engine/kernels/simd.h"

namespace corvane {

// Index of the highest set bit of x; -1 for 0.
inline int32_t HighBit(uint32_t x) { return int32_t(std::bit_width(x)) - 1; }

// Scale of the 10-sample box means: (65536 + 10 - 1) / 10, so that
// (sum * scale) >> 16 is the mean.
constexpr int32_t kBoxMeanScale = 6554;

namespace plain {
void ApplyGain(int16_t* coef, const uint8_t* mask, int32_t n, int32_t e, int32_t m);
void MarkPairs(const int16_t* coef, uint8_t* mask, int32_t n, int32_t partner, int32_t limit,
               const int16_t* contrast);
void MarkSingle(const int16_t* coef, uint8_t* mask, int32_t n, int32_t threshold);
void MarkTriple(const int16_t* coef, uint8_t* mask, int32_t n, int32_t bandSize, int32_t threshold);
void SpreadToChildren(const uint8_t* parentMask, uint8_t* childMask, int32_t n);
void RaiseParents(const int16_t* childCoef, const int16_t* parentCoef, int32_t n, const uint8_t* childMask,
                  uint8_t* parentMask);
void SumRowDown(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance);
void SumRowUp(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance);
void BoxMeanWide(const int32_t* table, int16_t* out, int32_t rowDistance, int32_t n, int32_t scale);
void BoxMeanTall(const int32_t* table, int16_t* out, int32_t rowDistance, int32_t n, int32_t scale);
void ContrastRow(const int16_t* mean1, const int16_t* mean2, const int16_t* approx, int16_t* out, int32_t n);
}  // namespace plain

// Portable C++ that reproduces the 16-bit lane arithmetic exactly. The
// summed-area rows and the parent/child rules give the plain results.
namespace fast {
void ApplyGain(int16_t* coef, const uint8_t* mask, int32_t n, int32_t e, int32_t m);
void MarkPairs(const int16_t* coef, uint8_t* mask, int32_t n, int32_t partner, int32_t limit,
               const int16_t* contrast);
void MarkSingle(const int16_t* coef, uint8_t* mask, int32_t n, int32_t threshold);
void MarkTriple(const int16_t* coef, uint8_t* mask, int32_t n, int32_t bandSize, int32_t threshold);
void SpreadToChildren(const uint8_t* parentMask, uint8_t* childMask, int32_t n);
// The SSE-only form of slot 9.
void RaiseParents(const int16_t* childCoef, const int16_t* parentCoef, int32_t n, const uint8_t* childMask,
                  uint8_t* parentMask);
void SumRowDown(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance);
void SumRowUp(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance);
void BoxMeanWide(const int32_t* table, int16_t* out, int32_t rowDistance, int32_t n, int32_t scale);
void BoxMeanTall(const int32_t* table, int16_t* out, int32_t rowDistance, int32_t n, int32_t scale);
void ContrastRow(const int16_t* mean1, const int16_t* mean2, const int16_t* approx, int16_t* out, int32_t n);
}  // namespace fast

#if CORVANE_HAVE_SSE2
// SSE2 forms of the fast kernels, bit-identical to corvane::fast. The
// summed-area rows have none: the fast reference serves both.
namespace sse2 {
void ApplyGain(int16_t* coef, const uint8_t* mask, int32_t n, int32_t e, int32_t m);
void MarkPairs(const int16_t* coef, uint8_t* mask, int32_t n, int32_t partner, int32_t limit,
               const int16_t* contrast);
void MarkSingle(const int16_t* coef, uint8_t* mask, int32_t n, int32_t threshold);
void MarkTriple(const int16_t* coef, uint8_t* mask, int32_t n, int32_t bandSize, int32_t threshold);
void SpreadToChildren(const uint8_t* parentMask, uint8_t* childMask, int32_t n);
void RaiseParents(const int16_t* childCoef, const int16_t* parentCoef, int32_t n, const uint8_t* childMask,
                  uint8_t* parentMask);
void BoxMeanWide(const int32_t* table, int16_t* out, int32_t rowDistance, int32_t n, int32_t scale);
void BoxMeanTall(const int32_t* table, int16_t* out, int32_t rowDistance, int32_t n, int32_t scale);
void ContrastRow(const int16_t* mean1, const int16_t* mean2, const int16_t* approx, int16_t* out, int32_t n);
}  // namespace sse2
#endif

#if CORVANE_HAVE_AVX2
// AVX2 forms of the same kernels, bit-identical to corvane::fast; run only
// where the processor has AVX2.
namespace avx2 {
void SumRowDown(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance);
void SumRowUp(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance);
void ApplyGain(int16_t* coef, const uint8_t* mask, int32_t n, int32_t e, int32_t m);
void MarkPairs(const int16_t* coef, uint8_t* mask, int32_t n, int32_t partner, int32_t limit,
               const int16_t* contrast);
void MarkSingle(const int16_t* coef, uint8_t* mask, int32_t n, int32_t threshold);
void MarkTriple(const int16_t* coef, uint8_t* mask, int32_t n, int32_t bandSize, int32_t threshold);
void SpreadToChildren(const uint8_t* parentMask, uint8_t* childMask, int32_t n);
void RaiseParents(const int16_t* childCoef, const int16_t* parentCoef, int32_t n, const uint8_t* childMask,
                  uint8_t* parentMask);
void BoxMeanWide(const int32_t* table, int16_t* out, int32_t rowDistance, int32_t n, int32_t scale);
void BoxMeanTall(const int32_t* table, int16_t* out, int32_t rowDistance, int32_t n, int32_t scale);
void ContrastRow(const int16_t* mean1, const int16_t* mean2, const int16_t* approx, int16_t* out, int32_t n);
}  // namespace avx2
#endif

}  // namespace corvane
