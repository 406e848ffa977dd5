// AVX2 forms of the temporal stage's wide rows (interpolation and the two
// weighted sums), bit-identical to the C forms; the rest of a row goes
// through the SSE2 forms. Compiled for AVX2 function by function.
#include "engine/kernels/motion_kernels.h"

#if CORVANE_HAVE_AVX2
#include <immintrin.h>

namespace corvane {

namespace {

// Unaligned load and store, so rows and accumulators need no 32-byte alignment.
CORVANE_AVX2 inline __m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
CORVANE_AVX2 inline void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

}  // namespace

// 32 bytes per step. _mm256_avg_epu8 rounds up like Avg, so the nested averages match HalfPelRow_c
// bit for bit.
CORVANE_AVX2 void HalfPelRow_avx2(const uint8_t* src, int32_t right, int32_t below, uint8_t* dst, int32_t count) {
    int32_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const uint8_t* s = src + i;
        const __m256i top = _mm256_avg_epu8(Load(s), Load(s + right));
        const __m256i bottom = _mm256_avg_epu8(Load(s + below), Load(s + below + right));
        Store(dst + i, _mm256_avg_epu8(top, bottom));
    }
    // The SSE2 form takes the rest in steps of 16, then 8, then C. For example, count 45 runs 32
    // here, one 8-byte step there, and 5 in C.
    HalfPelRow_sse2(src + i, right, below, dst + i, count - i);
}

CORVANE_AVX2 void WeightRow_avx2(uint16_t* acc, const uint8_t* src, int32_t weight, int32_t count) {
    // Only the weight's low 16 bits are broadcast. mullo and add_epi16 keep products and sums
    // modulo 2^16, as WeightRow_c does.
    const __m256i w = _mm256_set1_epi16(int16_t(uint16_t(uint32_t(weight))));
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i s = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        Store(acc + i, _mm256_add_epi16(Load(acc + i), _mm256_mullo_epi16(s, w)));
    }
    WeightRow_sse2(acc + i, src + i, weight, count - i);
}

CORVANE_AVX2 void WindowRow_avx2(uint32_t* acc, const uint16_t* src, const uint16_t* window, int32_t count) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // Both 16-bit inputs are zero-extended to 32 bits, so _mm256_mullo_epi32 yields the exact
        // unsigned product.
        const __m256i s = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        const __m256i w = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(window + i)));
        Store(acc + i, _mm256_add_epi32(Load(acc + i), _mm256_mullo_epi32(s, w)));
    }
    WindowRow_sse2(acc + i, src + i, window + i, count - i);
}

// BlockSad and QuarterSad are not replaced, so they keep the forms that the lower levels
// installed.
void InitMotionKernels_avx2(MotionKernels& k, KernelFamily) {
    k.HalfPelRow = HalfPelRow_avx2;
    k.WeightRow = WeightRow_avx2;
    k.WindowRow = WindowRow_avx2;
}

}  // namespace corvane

#endif
