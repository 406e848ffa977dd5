// AVX2 forms of the fast lifting kernels: sixteen 16-bit lanes with the same
// wrap-around sums and arithmetic shifts as corvane::fast, so every stored
// value is bit-identical to it. Vertical passes lift sixteen columns at a
// time; horizontal passes lift sixteen pairs of a row at a time. Whatever
// does not fill a group is finished by the scalar reference lifting. Every
// function here is compiled for AVX2 on its own and runs only where
// DetectSimdLevel() found it.
#include "engine/kernels/simd.h"

#if CORVANE_HAVE_AVX2

#include "engine/kernels/avx2_ops.h"

#include <cstddef>

#include "engine/kernels/wavelet_kernels.h"
#include "engine/kernels/wavelet_lifting.h"

namespace corvane::avx2 {

namespace {

using lifting::FastDivisions;

constexpr int32_t kLanes = 16;

// Lanes moved up by one (lane 0 := first) or down by one (lane 15 := last).
CORVANE_AVX2 inline __m256i ShiftUp(__m256i v, int16_t first) {
    const __m256i carry = _mm256_permute2x128_si256(v, v, 0x08);  // low half zero, high half = v's low half
    return _mm256_insert_epi16(_mm256_alignr_epi8(v, carry, 14), first, 0);
}
CORVANE_AVX2 inline __m256i ShiftDown(__m256i v, int16_t last) {
    const __m256i carry = _mm256_permute2x128_si256(v, v, 0x81);  // low half = v's high half, high half zero
    return _mm256_insert_epi16(_mm256_alignr_epi8(carry, v, 2), last, 15);
}

CORVANE_AVX2 inline int16_t Lane0(__m256i v) { return int16_t(_mm256_cvtsi256_si32(v)); }

// Thirty-two consecutive samples split into the sixteen even and the sixteen
// odd ones; the 32-bit packs cannot saturate on sign-extended 16-bit values.
// The packs work within 128-bit halves, so the quarters are put back in order.
CORVANE_AVX2 inline __m256i Evens(__m256i a, __m256i b) {
    const __m256i packed = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16),
                                              _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16));
    return _mm256_permute4x64_epi64(packed, 0xD8);
}
CORVANE_AVX2 inline __m256i Odds(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16)), 0xD8);
}

// One row: the group computes its even samples, then the odd samples that
// follow them, which need the first even sample of the next group.
CORVANE_AVX2 void LiftRowInverse(const int16_t* low, const int16_t* high, int16_t* x, int32_t m) {
    int32_t k = 0;
    for (; k + kLanes < m; k += kLanes) {
        const __m256i h = Load(high + k);
        __m256i even = _mm256_sub_epi16(Load(low + k), Quarter(ShiftUp(h, k > 0 ? high[k - 1] : 0), h));
        if (k == 0) even = _mm256_insert_epi16(even, lanes::Sub(low[0], FastDivisions::Half(high[0])), 0);
        const int16_t nextEven =
            lanes::Sub(low[k + kLanes], FastDivisions::Quarter(high[k + kLanes - 1], high[k + kLanes]));
        const __m256i odd = _mm256_add_epi16(h, Mean(even, ShiftDown(even, nextEven)));
        const __m256i lo = _mm256_unpacklo_epi16(even, odd);  // pairs 0-3 and 8-11
        const __m256i hi = _mm256_unpackhi_epi16(even, odd);  // pairs 4-7 and 12-15
        Store(x + 2 * k, _mm256_permute2x128_si256(lo, hi, 0x20));
        Store(x + 2 * k + kLanes, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    lifting::LiftInverse<FastDivisions>(low, high, 1, x, 1, m, 1, k);
}

CORVANE_AVX2 void LiftPairInverse(const int16_t* low, const int16_t* high, const int16_t* highPrev,
                                  const int16_t* prevEven, int16_t* even, int16_t* odd, int32_t count) {
    const int32_t grouped = count - count % kLanes;
    for (int32_t c = 0; c < grouped; c += kLanes) {
        if (highPrev == nullptr) {
            Store(even + c, _mm256_sub_epi16(Load(low + c), _mm256_srai_epi16(Load(high + c), 1)));
            continue;
        }
        const __m256i hPrev = Load(highPrev + c);
        const __m256i e = _mm256_sub_epi16(Load(low + c), Quarter(hPrev, Load(high + c)));
        Store(even + c, e);
        Store(odd + c, _mm256_add_epi16(hPrev, Mean(Load(prevEven + c), e)));
    }
    lifting::LiftPairInverse<FastDivisions>(low + grouped, high + grouped, highPrev ? highPrev + grouped : nullptr,
                                            prevEven ? prevEven + grouped : nullptr, even + grouped,
                                            odd ? odd + grouped : nullptr, count - grouped);
}

}  // namespace

// One row: groups of sixteen pairs while every pair of the group has a next
// even sample (k + 16 < m), so the last pair's special rule is left to the
// tail.
CORVANE_AVX2 void LiftRowForward(const int16_t* x, int16_t* low, int16_t* high, int32_t m) {
    int32_t k = 0;
    for (; k + kLanes < m; k += kLanes) {
        const __m256i first = Load(x + 2 * k), second = Load(x + 2 * k + kLanes);
        const __m256i even = Evens(first, second), odd = Odds(first, second);
        const __m256i h = _mm256_sub_epi16(odd, Mean(even, ShiftDown(even, x[2 * k + 2 * kLanes])));
        __m256i l = _mm256_add_epi16(even, Quarter(ShiftUp(h, k > 0 ? high[k - 1] : 0), h));
        if (k == 0) l = _mm256_insert_epi16(l, lanes::Add(x[0], FastDivisions::Half(Lane0(h))), 0);
        Store(high + k, h);
        Store(low + k, l);
    }
    lifting::LiftForward<FastDivisions>(x, 1, low, high, 1, m, 1, k);
}

CORVANE_AVX2 void ForwardHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                              int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    lifting::ForwardRows(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes, bandSize,
                         LiftRowForward);
}

CORVANE_AVX2 void InverseHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                              int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    lifting::InverseRows(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes, bandSize,
                         LiftRowInverse);
}

// Sixteen columns at a time; the last count % 16 columns by the reference
// (columns are independent).
CORVANE_AVX2 void LiftPairForward(const int16_t* even, const int16_t* odd, const int16_t* nextEven,
                                  const int16_t* highPrev, int16_t* low, int16_t* high, int32_t count) {
    const int32_t grouped = count - count % kLanes;
    for (int32_t c = 0; c < grouped; c += kLanes) {
        const __m256i e = Load(even + c), o = Load(odd + c);
        const __m256i h = _mm256_sub_epi16(o, nextEven != nullptr ? Mean(e, Load(nextEven + c)) : e);
        const __m256i update = highPrev != nullptr ? Quarter(Load(highPrev + c), h) : _mm256_srai_epi16(h, 1);
        Store(high + c, h);
        Store(low + c, _mm256_add_epi16(e, update));
    }
    lifting::LiftPairForward<FastDivisions>(even + grouped, odd + grouped, nextEven ? nextEven + grouped : nullptr,
                                            highPrev ? highPrev + grouped : nullptr, low + grouped, high + grouped,
                                            count - grouped);
}

CORVANE_AVX2 void ForwardVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                              int32_t levelRowBytes, int32_t, int32_t) {
    lifting::ForwardColumns(image, workLow, workHigh, width, height, levelRowBytes, LiftPairForward);
}

CORVANE_AVX2 void InverseVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                              int32_t levelRowBytes, int32_t, int32_t) {
    lifting::InverseColumns(image, workLow, workHigh, width, height, levelRowBytes, LiftPairInverse);
}

}  // namespace corvane::avx2

#endif  // CORVANE_HAVE_AVX2
