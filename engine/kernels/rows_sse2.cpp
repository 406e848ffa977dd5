// SSE2 forms of the tape filter's lane row and of the dynamic reduction's
// motion and blend rows: eight samples per step with the lane arithmetic of
// VHSRowLane16_c, MotionRowLane16_c and BlendRowLane16_c, bit-identical to them; the rest
// of a row goes through those references (which keep the plain arithmetic for
// the last count mod 4 samples).
#include "engine/kernels/dynamic_kernels.h"
#include "engine/kernels/simd.h"
#include "engine/kernels/tape_kernels.h"

#if CORVANE_HAVE_SSE2
#include "engine/kernels/sse2_ops.h"

#include <cstddef>

namespace corvane {

using namespace sse2;

namespace {

constexpr int32_t kStep = 8;

// |a - b| of 16-bit lanes after a wrap-around difference; -32768 stays.
inline __m128i LaneAbsDiff(__m128i a, __m128i b) { return Abs(_mm_sub_epi16(a, b)); }

// The exact |a - b| < limit of 16-bit lanes, whatever the 32-bit limit.
struct DifferenceBound {
    explicit DifferenceBound(int32_t limit)
        : never(limit <= 0), always(limit > 65535), biased(_mm_set1_epi16(int16_t(uint16_t(limit) ^ 0x8000u))) {}
    __m128i Below(__m128i a, __m128i b) const {
        if (never) return _mm_setzero_si128();
        if (always) return _mm_set1_epi32(-1);
        // max - min is the unsigned distance; biasing turns the unsigned
        // compare into a signed one.
        const __m128i distance = _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b));
        return _mm_cmpgt_epi16(biased, _mm_xor_si128(distance, _mm_set1_epi16(int16_t(0x8000))));
    }
    bool never, always;
    __m128i biased;
};

}  // namespace

void VHSRowLane16_sse2(const int16_t* src, int16_t* dst, int32_t count, int32_t pitch) {
    const int16_t* above = src - pitch;
    const int16_t* below = src + pitch;
    int32_t x = 0;
    for (; x + kStep <= (count & ~3); x += kStep) {
        const __m128i a = Load(above + x), b = Load(src + x), d = Load(below + x);
        const __m128i maximum = _mm_and_si128(_mm_cmpgt_epi16(b, a), _mm_cmpgt_epi16(b, d));
        const __m128i minimum = _mm_and_si128(_mm_cmpgt_epi16(a, b), _mm_cmpgt_epi16(d, b));
        const __m128i extreme = _mm_or_si128(maximum, minimum);
        const __m128i average = _mm_srai_epi16(_mm_add_epi16(a, b), 1);
        Store(dst + x, _mm_or_si128(_mm_and_si128(extreme, average), _mm_andnot_si128(extreme, b)));
    }
    VHSRowLane16_c(src + x, dst + x, count - x, pitch);
}

// Eight samples (four blocks) per step: a block moves when either of its two
// samples' summed difference exceeds limit - 1.
void MotionRowLane16_sse2(const int16_t* cur, const int16_t* prev, uint8_t* mask, int32_t planeDistance,
                          int32_t historyDistance, int32_t count, int32_t limit) {
    const ptrdiff_t p = planeDistance, h = historyDistance;
    const __m128i bound = _mm_set1_epi16(int16_t(uint16_t(uint32_t(limit) - 1u)));
    const __m128i mark = _mm_set1_epi8(127), zero = _mm_setzero_si128();
    int32_t j = 0;
    for (; j + kStep <= (count & ~3); j += kStep) {
        __m128i d = LaneAbsDiff(Load(cur + j), Load(prev + j));
        d = _mm_add_epi16(d, LaneAbsDiff(Load(cur + j + p), Load(prev + j + h)));
        d = _mm_add_epi16(d, LaneAbsDiff(Load(cur + j + 2 * p), Load(prev + j + 2 * h)));
        const __m128i still = _mm_cmpeq_epi32(_mm_cmpgt_epi16(d, bound), zero);  // per block of two lanes
        const __m128i moving = _mm_andnot_si128(still, _mm_set1_epi32(-1));
        const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(moving, zero), zero);
        Store4Bytes(mask + j / 2, _mm_or_si128(Load4Bytes(mask + j / 2), _mm_and_si128(bytes, mark)));
    }
    MotionRowLane16_c(cur + j, prev + j, mask + j / 2, planeDistance, historyDistance, count - j, limit);
}

// Eight samples (four blocks) per step: the six mask bytes of each block
// decide whether its two lanes may blend.
void BlendRowLane16_sse2(int16_t* cur, const int16_t* prev, const uint8_t* mask, const uint8_t* maskAll,
                         int32_t bandSize, int32_t count, int32_t limit) {
    const ptrdiff_t band = bandSize;
    const DifferenceBound below(limit);
    const __m128i five = _mm_set1_epi16(5), three = _mm_set1_epi16(3), zero = _mm_setzero_si128();
    int32_t j = 0;
    for (; j + kStep <= (count & ~3); j += kStep) {
        const ptrdiff_t v = j / 2;
        __m128i any = _mm_or_si128(Load4Bytes(mask + v), Load4Bytes(mask + v + band));
        any = _mm_or_si128(any, _mm_or_si128(Load4Bytes(mask + v + 2 * band), Load4Bytes(maskAll + v)));
        any = _mm_or_si128(any, _mm_or_si128(Load4Bytes(maskAll + v + band), Load4Bytes(maskAll + v + 2 * band)));
        const __m128i stillBytes = _mm_cmpeq_epi8(any, zero);
        const __m128i stillLanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(stillBytes, stillBytes),
                                                      _mm_unpacklo_epi8(stillBytes, stillBytes));
        const __m128i c = Load(cur + j), pr = Load(prev + j);
        const __m128i blend = _mm_and_si128(stillLanes, below.Below(c, pr));
        const __m128i mixed = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(c, five), _mm_mullo_epi16(pr, three)), 3);
        Store(cur + j, _mm_or_si128(_mm_and_si128(blend, mixed), _mm_andnot_si128(blend, c)));
    }
    BlendRowLane16_c(cur + j, prev + j, mask + j / 2, maskAll + j / 2, bandSize, count - j, limit);
}

void InitTapeKernels_sse2(TapeKernels& k, KernelFamily family) {
    if (family != KernelFamily::Exact) k.VHSRow = VHSRowLane16_sse2;
}

void InitDynamicKernels_sse2(DynamicKernels& k, KernelFamily family) {
    if (family == KernelFamily::Exact) return;
    if (family == KernelFamily::Lane16) k.MotionRow = MotionRowLane16_sse2;
    k.BlendRow = BlendRowLane16_sse2;
}

}  // namespace corvane

#endif  // CORVANE_HAVE_SSE2
