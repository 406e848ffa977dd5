// Row routines of the motion-compensated temporal stage: sums of absolute
// differences for block matching, half-pixel interpolation, and the two
// weighted sums that blend compensated blocks into a frame. All integer, so
// every level gives the same bytes; each level only goes faster.
#pragma once

#include <cstdint>

#include "engine/cpu.h"
#include "engine/simd.h"

namespace corvane {

// Sum of |a - b| over a block 8 bytes wide and `rows` rows high.
using BlockSadKernel = uint32_t (*)(const uint8_t* a, int32_t aStride, const uint8_t* b, int32_t bStride,
                                    int32_t rows);
// The sums of |a - b| over the four 4 x 4 quarters of an 8 x 8 block: top
// left, top right, bottom left, bottom right.
using QuarterSadKernel = void (*)(const uint8_t* a, int32_t aStride, const uint8_t* b, int32_t bStride,
                                  uint32_t sums[4]);
// dst[i] = avg(avg(s[i], s[i + right]), avg(s[i + below], s[i + below + right]))
// with avg(x, y) = (x + y + 1) >> 1; right and below may be 0 (no step).
using HalfPelRowKernel = void (*)(const uint8_t* src, int32_t right, int32_t below, uint8_t* dst, int32_t count);
// acc[i] += src[i] * weight; weight at most 256 and the sums of one block
// stay within 16 bits (the weights of a block add up to 256 at most).
using WeightRowKernel = void (*)(uint16_t* acc, const uint8_t* src, int32_t weight, int32_t count);
// acc[i] += src[i] * window[i], 32-bit sums of 16-bit products.
using WindowRowKernel = void (*)(uint32_t* acc, const uint16_t* src, const uint16_t* window, int32_t count);

struct MotionKernels {
    BlockSadKernel BlockSad = nullptr;
    QuarterSadKernel QuarterSad = nullptr;
    HalfPelRowKernel HalfPelRow = nullptr;
    WeightRowKernel WeightRow = nullptr;
    WindowRowKernel WindowRow = nullptr;
};

// The area's cascade: the C init fills every kernel (both families share
// them: the arithmetic is exact), each level up to `level` overrides those it
// has a form of.
void InitMotionKernels(MotionKernels& k, KernelFamily family, SimdLevel level);
void InitMotionKernels_c(MotionKernels& k, KernelFamily family);
#if CORVANE_HAVE_SSE2
void InitMotionKernels_sse2(MotionKernels& k, KernelFamily family);
#endif
#if CORVANE_HAVE_AVX2
void InitMotionKernels_avx2(MotionKernels& k, KernelFamily family);
#endif

uint32_t BlockSad_c(const uint8_t* a, int32_t aStride, const uint8_t* b, int32_t bStride, int32_t rows);
void QuarterSad_c(const uint8_t* a, int32_t aStride, const uint8_t* b, int32_t bStride, uint32_t sums[4]);
void HalfPelRow_c(const uint8_t* src, int32_t right, int32_t below, uint8_t* dst, int32_t count);
void WeightRow_c(uint16_t* acc, const uint8_t* src, int32_t weight, int32_t count);
void WindowRow_c(uint32_t* acc, const uint16_t* src, const uint16_t* window, int32_t count);

#if CORVANE_HAVE_SSE2
uint32_t BlockSad_sse2(const uint8_t* a, int32_t aStride, const uint8_t* b, int32_t bStride, int32_t rows);
void QuarterSad_sse2(const uint8_t* a, int32_t aStride, const uint8_t* b, int32_t bStride, uint32_t sums[4]);
void HalfPelRow_sse2(const uint8_t* src, int32_t right, int32_t below, uint8_t* dst, int32_t count);
void WeightRow_sse2(uint16_t* acc, const uint8_t* src, int32_t weight, int32_t count);
void WindowRow_sse2(uint32_t* acc, const uint16_t* src, const uint16_t* window, int32_t count);
#endif

#if CORVANE_HAVE_AVX2
void HalfPelRow_avx2(const uint8_t* src, int32_t right, int32_t below, uint8_t* dst, int32_t count);
void WeightRow_avx2(uint16_t* acc, const uint8_t* src, int32_t weight, int32_t count);
void WindowRow_avx2(uint32_t* acc, const uint16_t* src, const uint16_t* window, int32_t count);
#endif

}  // namespace corvane
