// AVX2 forms of the tape filter's lane row and of the dynamic reduction's
// motion and blend rows: sixteen samples per step with the lane arithmetic of
// VHSRowLane16_c, MotionRowLane16_c and BlendRowLane16_c, bit-identical to them; the rest of
// a row goes through the SSE2 forms. Every function here is compiled for AVX2
// on its own and runs only where DetectSimdLevel() found it.
#include "engine/kernels/dynamic_kernels.h"
#include "engine/kernels/simd.h"
#include "engine/kernels/tape_kernels.h"

#if CORVANE_HAVE_AVX2
#include "engine/kernels/avx2_ops.h"

#include <cstddef>

namespace corvane {

using namespace avx2;

namespace {

constexpr int32_t kStep = 16;

// |a - b| of 16-bit lanes after a wrap-around difference; -32768 stays
// -32768, as in the reference (vpabsw gives the same bits).
CORVANE_AVX2 inline __m256i LaneAbsDiff(__m256i a, __m256i b) { return Abs(_mm256_sub_epi16(a, b)); }

// The exact |a - b| < limit of 16-bit lanes, whatever the 32-bit limit.
struct DifferenceBound {
    CORVANE_AVX2 explicit DifferenceBound(int32_t limit)
        : never(limit <= 0), always(limit > 65535), bound(_mm256_set1_epi16(int16_t(uint16_t(limit - 1)))) {}
    // max - min is the unsigned distance; below the limit when the unsigned
    // minimum with limit - 1 leaves it unchanged.
    CORVANE_AVX2 __m256i Below(__m256i a, __m256i b) const {
        if (never) return _mm256_setzero_si256();
        if (always) return _mm256_set1_epi32(-1);
        const __m256i distance = _mm256_sub_epi16(_mm256_max_epi16(a, b), _mm256_min_epi16(a, b));
        return _mm256_cmpeq_epi16(_mm256_min_epu16(distance, bound), distance);
    }
    bool never, always;
    __m256i bound;
};

}  // namespace

CORVANE_AVX2 void VHSRowLane16_avx2(const int16_t* src, int16_t* dst, int32_t count, int32_t pitch) {
    const int16_t* above = src - pitch;
    const int16_t* below = src + pitch;
    int32_t x = 0;
    for (; x + kStep <= (count & ~3); x += kStep) {
        const __m256i a = Load(above + x), b = Load(src + x), d = Load(below + x);
        const __m256i maximum = _mm256_and_si256(_mm256_cmpgt_epi16(b, a), _mm256_cmpgt_epi16(b, d));
        const __m256i minimum = _mm256_and_si256(_mm256_cmpgt_epi16(a, b), _mm256_cmpgt_epi16(d, b));
        const __m256i average = _mm256_srai_epi16(_mm256_add_epi16(a, b), 1);
        Store(dst + x, _mm256_blendv_epi8(b, average, _mm256_or_si256(maximum, minimum)));
    }
    VHSRowLane16_sse2(src + x, dst + x, count - x, pitch);
}

// Sixteen samples (eight blocks) per step: a block moves when either of its
// two samples' summed difference exceeds limit - 1.
CORVANE_AVX2 void MotionRowLane16_avx2(const int16_t* cur, const int16_t* prev, uint8_t* mask, int32_t planeDistance,
                                       int32_t historyDistance, int32_t count, int32_t limit) {
    const ptrdiff_t p = planeDistance, h = historyDistance;
    const __m256i bound = _mm256_set1_epi16(int16_t(uint16_t(uint32_t(limit) - 1u)));
    const __m128i mark = _mm_set1_epi8(127);
    int32_t j = 0;
    for (; j + kStep <= (count & ~3); j += kStep) {
        __m256i d = LaneAbsDiff(Load(cur + j), Load(prev + j));
        d = _mm256_add_epi16(d, LaneAbsDiff(Load(cur + j + p), Load(prev + j + h)));
        d = _mm256_add_epi16(d, LaneAbsDiff(Load(cur + j + 2 * p), Load(prev + j + 2 * h)));
        // A block's two lanes as one 32-bit lane: moving when not both zero.
        const __m256i still = _mm256_cmpeq_epi32(_mm256_cmpgt_epi16(d, bound), _mm256_setzero_si256());
        const __m128i halves = _mm_packs_epi32(_mm256_castsi256_si128(still), _mm256_extracti128_si256(still, 1));
        const __m128i moving = _mm_andnot_si128(_mm_packs_epi16(halves, halves), mark);
        Store8Bytes(mask + j / 2, _mm_or_si128(Load8Bytes(mask + j / 2), moving));
    }
    MotionRowLane16_sse2(cur + j, prev + j, mask + j / 2, planeDistance, historyDistance, count - j, limit);
}

// Sixteen samples (eight blocks) per step: the six mask bytes of each block
// decide whether its two lanes may blend.
CORVANE_AVX2 void BlendRowLane16_avx2(int16_t* cur, const int16_t* prev, const uint8_t* mask, const uint8_t* maskAll,
                                      int32_t bandSize, int32_t count, int32_t limit) {
    const ptrdiff_t band = bandSize;
    const DifferenceBound below(limit);
    const __m256i five = _mm256_set1_epi16(5), three = _mm256_set1_epi16(3);
    int32_t j = 0;
    for (; j + kStep <= (count & ~3); j += kStep) {
        const ptrdiff_t v = j / 2;
        __m128i any = _mm_or_si128(Load8Bytes(mask + v), Load8Bytes(mask + v + band));
        any = _mm_or_si128(any, _mm_or_si128(Load8Bytes(mask + v + 2 * band), Load8Bytes(maskAll + v)));
        any = _mm_or_si128(any, _mm_or_si128(Load8Bytes(maskAll + v + band), Load8Bytes(maskAll + v + 2 * band)));
        // Each block's byte widened to a 16-bit lane, then doubled into both
        // of its samples' lanes.
        const __m256i blocks = _mm256_cvtepu8_epi32(any);
        const __m256i stillLanes = _mm256_cmpeq_epi32(blocks, _mm256_setzero_si256());
        const __m256i c = Load(cur + j), pr = Load(prev + j);
        const __m256i blend = _mm256_and_si256(stillLanes, below.Below(c, pr));
        const __m256i mixed =
            _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(c, five), _mm256_mullo_epi16(pr, three)), 3);
        Store(cur + j, _mm256_blendv_epi8(c, mixed, blend));
    }
    BlendRowLane16_sse2(cur + j, prev + j, mask + j / 2, maskAll + j / 2, bandSize, count - j, limit);
}

void InitTapeKernels_avx2(TapeKernels& k, KernelFamily family) {
    if (family != KernelFamily::Exact) k.VHSRow = VHSRowLane16_avx2;
}

void InitDynamicKernels_avx2(DynamicKernels& k, KernelFamily family) {
    if (family == KernelFamily::Exact) return;
    if (family == KernelFamily::Lane16) k.MotionRow = MotionRowLane16_avx2;
    k.BlendRow = BlendRowLane16_avx2;
}

}  // namespace corvane

#endif  // CORVANE_HAVE_AVX2
