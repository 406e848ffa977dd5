// AVX2 forms of the fast lifting kernels: sixteen 16-bit lanes with the same
// wrap-around sums and arithmetic shifts as the Lane16_c kernels, so every stored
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

namespace corvane {

using namespace avx2;

namespace {

using lifting::Lane16Divisions;

constexpr int32_t kLanes = 16;

// [v1 .. v15, next0] and [prev15, v0 .. v14]: lanes moved down or up by
// one, the lane moved in taken from the neighbouring group.
CORVANE_AVX2 inline __m256i NextLanes(__m256i v, __m256i next) {
    return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, next, 0x21), v, 2);
}
CORVANE_AVX2 inline __m256i PreviousLanes(__m256i v, __m256i prev) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(prev, v, 0x21), 14);
}

// Lane 0 or lane 15 of b, the other lanes of a.
CORVANE_AVX2 inline __m256i WithFirstLane(__m256i a, __m256i b) {
    return _mm256_blendv_epi8(a, b, _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}
CORVANE_AVX2 inline __m256i WithLastLane(__m256i a, __m256i b) {
    return _mm256_blendv_epi8(a, b, _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1));
}

// Thirty-two consecutive samples as their sixteen even and sixteen odd ones:
// each 128-bit half is ordered evens first, the halves' quarters are
// gathered, and the quarters are put back in order.
struct Pairs {
    __m256i even, odd;
};
CORVANE_AVX2 inline Pairs SplitPairs(const int16_t* x) {
    const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,  //
                                           0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    const __m256i a = _mm256_shuffle_epi8(Load(x), order), b = _mm256_shuffle_epi8(Load(x + kLanes), order);
    return {InOrder(_mm256_unpacklo_epi64(a, b)), InOrder(_mm256_unpackhi_epi64(a, b))};
}

// The sixteen pairs of even and odd samples back as thirty-two samples.
CORVANE_AVX2 inline void StorePairs(int16_t* x, __m256i even, __m256i odd) {
    const __m256i lo = _mm256_unpacklo_epi16(even, odd);  // pairs 0-3 and 8-11
    const __m256i hi = _mm256_unpackhi_epi16(even, odd);  // pairs 4-7 and 12-15
    Store(x, _mm256_permute2x128_si256(lo, hi, 0x20));
    Store(x + kLanes, _mm256_permute2x128_si256(lo, hi, 0x31));
}

// One group of sixteen forward pairs, given the even samples of the next
// group (only its lane 0 counts) and the high values of the previous one
// (only lane 15). The first pair of a line updates with H[0] div 2, the last
// one has no next even sample. Stores and returns the high values.
CORVANE_AVX2 inline __m256i ForwardGroup(const Pairs& cur, __m256i nextEven, __m256i highPrev, bool first,
                                         bool last, int16_t* low, int16_t* high) {
    __m256i h = _mm256_sub_epi16(cur.odd, Mean(cur.even, NextLanes(cur.even, nextEven)));
    if (last) h = WithLastLane(h, _mm256_sub_epi16(cur.odd, cur.even));
    __m256i l = _mm256_add_epi16(cur.even, Quarter(PreviousLanes(h, highPrev), h));
    if (first) l = WithFirstLane(l, _mm256_add_epi16(cur.even, _mm256_srai_epi16(h, 1)));
    Store(high, h);
    Store(low, l);
    return h;
}

// The even samples of the inverse group at `k` (only lane 15 of highPrev
// counts); the first one of a line is L[0] - H[0] div 2.
CORVANE_AVX2 inline __m256i InverseEvens(const int16_t* low, __m256i h, __m256i highPrev, bool first) {
    const __m256i l = Load(low);
    const __m256i even = _mm256_sub_epi16(l, Quarter(PreviousLanes(h, highPrev), h));
    return first ? WithFirstLane(even, _mm256_sub_epi16(l, _mm256_srai_epi16(h, 1))) : even;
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
    lifting::LiftPairInverse<Lane16Divisions>(low + grouped, high + grouped, highPrev ? highPrev + grouped : nullptr,
                                              prevEven ? prevEven + grouped : nullptr, even + grouped,
                                              odd ? odd + grouped : nullptr, count - grouped);
}

}  // namespace

// One row, sixteen pairs per group. Each group takes the neighbouring lanes
// it needs from the groups next to it, computed one group ahead. Where the
// row does not end on a whole group, the last group overlaps the one before
// it and lifts some pairs a second time, with the same results. Rows of
// fewer than sixteen pairs go through the reference.
CORVANE_AVX2 void LiftRowInverseLane16_avx2(const int16_t* low, const int16_t* high, int16_t* x, int32_t m) {
    if (m < kLanes) {
        lifting::LiftInverse<Lane16Divisions>(low, high, 1, x, 1, m, 1);
        return;
    }
    const __m256i none = _mm256_setzero_si256();
    __m256i h = Load(high);
    __m256i even = InverseEvens(low, h, none, true);
    int32_t k = 0;
    for (; k + 2 * kLanes <= m; k += kLanes) {
        const __m256i hNext = Load(high + k + kLanes);
        const __m256i evenNext = InverseEvens(low + k + kLanes, hNext, h, false);
        StorePairs(x + 2 * k, even, _mm256_add_epi16(h, Mean(even, NextLanes(even, evenNext))));
        h = hNext;
        even = evenNext;
    }
    const int32_t last = m - kLanes;
    if (k < last) {
        const int16_t nextEven =
            lanes::Sub(low[k + kLanes], Lane16Divisions::Quarter(high[k + kLanes - 1], high[k + kLanes]));
        StorePairs(x + 2 * k, even, _mm256_add_epi16(h, Mean(even, NextLanes(even, _mm256_set1_epi16(nextEven)))));
        h = Load(high + last);
        even = InverseEvens(low + last, h, _mm256_set1_epi16(high[last - 1]), false);
    }
    // The last odd sample is H[m-1] + x[2m-2].
    const __m256i odd = _mm256_add_epi16(h, Mean(even, NextLanes(even, even)));
    StorePairs(x + 2 * last, even, WithLastLane(odd, _mm256_add_epi16(h, even)));
}

// One row, as LiftRowInverseLane16_avx2.
CORVANE_AVX2 void LiftRowForwardLane16_avx2(const int16_t* x, int16_t* low, int16_t* high, int32_t m) {
    if (m < kLanes) {
        lifting::LiftForward<Lane16Divisions>(x, 1, low, high, 1, m, 1);
        return;
    }
    Pairs cur = SplitPairs(x);
    __m256i h = _mm256_setzero_si256();
    int32_t k = 0;
    for (; k + 2 * kLanes <= m; k += kLanes) {
        const Pairs next = SplitPairs(x + 2 * (k + kLanes));
        h = ForwardGroup(cur, next.even, h, k == 0, false, low + k, high + k);
        cur = next;
    }
    const int32_t last = m - kLanes;
    if (k < last) {
        h = ForwardGroup(cur, _mm256_set1_epi16(x[2 * (k + kLanes)]), h, k == 0, false, low + k, high + k);
        cur = SplitPairs(x + 2 * last);
        h = _mm256_set1_epi16(high[last - 1]);
    }
    ForwardGroup(cur, cur.even, h, last == 0, true, low + last, high + last);
}

CORVANE_AVX2 void ForwardHorzLane16_avx2(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width,
                                         int32_t height, int32_t levelRowBytes, int32_t nextLevelRowBytes,
                                         int32_t bandSize) {
    lifting::ForwardRows(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes, bandSize,
                         LiftRowForwardLane16_avx2);
}

CORVANE_AVX2 void InverseHorzLane16_avx2(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width,
                                         int32_t height, int32_t levelRowBytes, int32_t nextLevelRowBytes,
                                         int32_t bandSize) {
    lifting::InverseRows(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes, bandSize,
                         LiftRowInverseLane16_avx2);
}

// Sixteen columns at a time; the last count % 16 columns by the reference
// (columns are independent).
CORVANE_AVX2 void LiftPairForwardLane16_avx2(const int16_t* even, const int16_t* odd, const int16_t* nextEven,
                                             const int16_t* highPrev, int16_t* low, int16_t* high, int32_t count) {
    const int32_t grouped = count - count % kLanes;
    for (int32_t c = 0; c < grouped; c += kLanes) {
        const __m256i e = Load(even + c), o = Load(odd + c);
        const __m256i h = _mm256_sub_epi16(o, nextEven != nullptr ? Mean(e, Load(nextEven + c)) : e);
        const __m256i update = highPrev != nullptr ? Quarter(Load(highPrev + c), h) : _mm256_srai_epi16(h, 1);
        Store(high + c, h);
        Store(low + c, _mm256_add_epi16(e, update));
    }
    lifting::LiftPairForward<Lane16Divisions>(even + grouped, odd + grouped, nextEven ? nextEven + grouped : nullptr,
                                              highPrev ? highPrev + grouped : nullptr, low + grouped, high + grouped,
                                              count - grouped);
}

CORVANE_AVX2 void ForwardVertLane16_avx2(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width,
                                         int32_t height, int32_t levelRowBytes, int32_t, int32_t) {
    lifting::ForwardColumns(image, workLow, workHigh, width, height, levelRowBytes, LiftPairForwardLane16_avx2);
}

CORVANE_AVX2 void InverseVertLane16_avx2(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width,
                                         int32_t height, int32_t levelRowBytes, int32_t, int32_t) {
    lifting::InverseColumns(image, workLow, workHigh, width, height, levelRowBytes, LiftPairInverse);
}

void InitWaveletKernels_avx2(WaveletKernels& k, KernelFamily family) {
    if (family == KernelFamily::Exact) return;
    k.ForwardHorz = ForwardHorzLane16_avx2;
    k.ForwardVert = ForwardVertLane16_avx2;
    k.InverseHorz = InverseHorzLane16_avx2;
    k.InverseVert = InverseVertLane16_avx2;
    k.LiftRowForward = LiftRowForwardLane16_avx2;
    k.LiftPairForward = LiftPairForwardLane16_avx2;
    k.LiftRowInverse = LiftRowInverseLane16_avx2;
}

}  // namespace corvane

#endif  // CORVANE_HAVE_AVX2
