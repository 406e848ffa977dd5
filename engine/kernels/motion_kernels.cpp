/*
 * C reference forms of the motion area's five kernels and the area's cascade. InitMotionKernels_c
 * installs all five for either family. InitMotionKernels hands it and the SSE2 and AVX2 inits to
 * InitLevels, which runs the levels up to `level`. Every faster form must give the same bytes as
 * these loops, including the wrap of the 16-bit sums.
 */
#include "engine/kernels/motion_kernels.h"

#include "engine/kernels/cascade.h"

#include <cstdlib>

namespace corvane {

namespace {

// Halves round up, as pavgb does: Avg(3, 4) = (3 + 4 + 1) >> 1 = 4.
inline uint8_t Avg(uint8_t a, uint8_t b) { return uint8_t((a + b + 1) >> 1); }

}  // namespace

uint32_t BlockSad_c(const uint8_t* a, int32_t aStride, const uint8_t* b, int32_t bStride, int32_t rows) {
    uint32_t sum = 0;
    for (int32_t y = 0; y < rows; ++y, a += aStride, b += bStride) {
        // The bytes are promoted to int, so each difference lies in [-255, 255] before std::abs.
        // The width is fixed at 8 columns.
        for (int32_t x = 0; x < 8; ++x) sum += uint32_t(std::abs(a[x] - b[x]));
    }
    return sum;
}

void QuarterSad_c(const uint8_t* a, int32_t aStride, const uint8_t* b, int32_t bStride, uint32_t sums[4]) {
    for (int32_t q = 0; q < 4; ++q) {
        // q = 0, 1, 2, 3 gives origins (0,0), (4,0), (0,4), (4,4): top left, top right, bottom
        // left, bottom right, the order of sums[].
        const int32_t x0 = (q & 1) * 4, y0 = (q >> 1) * 4;
        uint32_t sum = 0;
        for (int32_t y = y0; y < y0 + 4; ++y) {
            for (int32_t x = x0; x < x0 + 4; ++x) sum += uint32_t(std::abs(a[y * aStride + x] - b[y * bStride + x]));
        }
        sums[q] = sum;
    }
}

void HalfPelRow_c(const uint8_t* src, int32_t right, int32_t below, uint8_t* dst, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // Reads src up to i + below + right. With right = below = 0 every Avg is Avg(x, x) = x, so
        // the row is copied.
        dst[i] = Avg(Avg(src[i], src[i + right]), Avg(src[i + below], src[i + below + right]));
    }
}

void WeightRow_c(uint16_t* acc, const uint8_t* src, int32_t weight, int32_t count) {
    // The sum is truncated to 16 bits, so the SIMD forms' wrap-around 16-bit adds give the same
    // value.
    for (int32_t i = 0; i < count; ++i) acc[i] = uint16_t(acc[i] + src[i] * weight);
}

void WindowRow_c(uint32_t* acc, const uint16_t* src, const uint16_t* window, int32_t count) {
    // A 16 x 16 unsigned product is at most 65535 * 65535, which fits in uint32_t. Only the
    // running sum can wrap.
    for (int32_t i = 0; i < count; ++i) acc[i] += uint32_t(src[i]) * window[i];
}

void InitMotionKernels_c(MotionKernels& k, KernelFamily) {
    k.BlockSad = BlockSad_c;
    k.QuarterSad = QuarterSad_c;
    k.HalfPelRow = HalfPelRow_c;
    k.WeightRow = WeightRow_c;
    k.WindowRow = WindowRow_c;
}

void InitMotionKernels(MotionKernels& k, KernelFamily family, SimdLevel level) {
    InitLevels(k, family, level, InitMotionKernels_c, CORVANE_SSE2_INIT(InitMotionKernels_sse2),
               CORVANE_AVX2_INIT(InitMotionKernels_avx2));
}

}  // namespace corvane
