// SSE2 forms of the fast lifting kernels: eight 16-bit lanes with the same
// wrap-around sums and arithmetic shifts as the Lane16_c kernels, so every stored
// value is bit-identical to it. Vertical passes lift eight columns at a time,
// the last count mod 8 columns by the scalar reference lifting; horizontal
// passes lift eight pairs of a row at a time, splitting sixteen samples into
// their even and odd halves, and end a row on an overlapping group.
#include "engine/kernels/simd.h"

#if CORVANE_HAVE_SSE2

#include "engine/kernels/sse2_ops.h"

#include <cstddef>

#include "engine/kernels/wavelet_kernels.h"
#include "engine/kernels/wavelet_lifting.h"

namespace corvane {

using namespace sse2;

namespace {

using lifting::Lane16Divisions;

constexpr int32_t kLanes = 8;

// Lanes moved up by one (lane 0 := first) or down by one (lane 7 := last).
inline __m128i ShiftUp(__m128i v, int16_t first) { return _mm_insert_epi16(_mm_slli_si128(v, 2), first, 0); }
inline __m128i ShiftDown(__m128i v, int16_t last) { return _mm_insert_epi16(_mm_srli_si128(v, 2), last, 7); }

// [v1 .. v7, next0] and [prev7, v0 .. v6]: lanes moved down or up by one,
// the lane moved in taken from the neighbouring group.
inline __m128i NextLanes(__m128i v, __m128i next) { return _mm_or_si128(_mm_srli_si128(v, 2), _mm_slli_si128(next, 14)); }
inline __m128i PreviousLanes(__m128i v, __m128i prev) {
    return _mm_or_si128(_mm_slli_si128(v, 2), _mm_srli_si128(prev, 14));
}

// Lane 0 or lane 7 of b, the other lanes of a.
inline __m128i WithLanes(__m128i a, __m128i b, __m128i lanes) {
    return _mm_or_si128(_mm_andnot_si128(lanes, a), _mm_and_si128(lanes, b));
}
inline __m128i WithFirstLane(__m128i a, __m128i b) { return WithLanes(a, b, _mm_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0)); }
inline __m128i WithLastLane(__m128i a, __m128i b) { return WithLanes(a, b, _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1)); }

// Sixteen consecutive samples as their eight even and eight odd ones; the
// 32-bit packs cannot saturate on sign-extended 16-bit values.
struct Pairs {
    __m128i even, odd;
};
inline Pairs SplitPairs(const int16_t* x) {
    const __m128i a = Load(x), b = Load(x + kLanes);
    return {_mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16)),
            _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16))};
}

// The eight pairs of even and odd samples back as sixteen samples.
inline void StorePairs(int16_t* x, __m128i even, __m128i odd) {
    Store(x, _mm_unpacklo_epi16(even, odd));
    Store(x + kLanes, _mm_unpackhi_epi16(even, odd));
}

// The even samples of the inverse group at `low` (only lane 7 of highPrev
// counts); the first one of a line is L[0] - H[0] div 2.
inline __m128i InverseEvens(const int16_t* low, __m128i h, __m128i highPrev, bool first) {
    const __m128i l = Load(low);
    const __m128i even = _mm_sub_epi16(l, Quarter(PreviousLanes(h, highPrev), h));
    return first ? WithFirstLane(even, _mm_sub_epi16(l, _mm_srai_epi16(h, 1))) : even;
}

void LiftPairInverse(const int16_t* low, const int16_t* high, const int16_t* highPrev, const int16_t* prevEven,
                     int16_t* even, int16_t* odd, int32_t count) {
    const int32_t grouped = count - count % kLanes;
    for (int32_t c = 0; c < grouped; c += kLanes) {
        if (highPrev == nullptr) {
            Store(even + c, _mm_sub_epi16(Load(low + c), _mm_srai_epi16(Load(high + c), 1)));
            continue;
        }
        const __m128i hPrev = Load(highPrev + c);
        const __m128i e = _mm_sub_epi16(Load(low + c), Quarter(hPrev, Load(high + c)));
        Store(even + c, e);
        Store(odd + c, _mm_add_epi16(hPrev, Mean(Load(prevEven + c), e)));
    }
    lifting::LiftPairInverse<Lane16Divisions>(low + grouped, high + grouped, highPrev ? highPrev + grouped : nullptr,
                                              prevEven ? prevEven + grouped : nullptr, even + grouped,
                                              odd ? odd + grouped : nullptr, count - grouped);
}

}  // namespace

// One row, eight pairs per group. Each group takes the neighbouring lanes
// it needs from the groups next to it, computed one group ahead. Where the
// row does not end on a whole group, the last group overlaps the one before
// it and lifts some pairs a second time, with the same results. Rows of
// fewer than eight pairs go through the reference.
void LiftRowInverseLane16_sse2(const int16_t* low, const int16_t* high, int16_t* x, int32_t m) {
    if (m < kLanes) {
        lifting::LiftInverse<Lane16Divisions>(low, high, 1, x, 1, m, 1);
        return;
    }
    const __m128i none = _mm_setzero_si128();
    __m128i h = Load(high);
    __m128i even = InverseEvens(low, h, none, true);
    int32_t k = 0;
    for (; k + 2 * kLanes <= m; k += kLanes) {
        const __m128i hNext = Load(high + k + kLanes);
        const __m128i evenNext = InverseEvens(low + k + kLanes, hNext, h, false);
        StorePairs(x + 2 * k, even, _mm_add_epi16(h, Mean(even, NextLanes(even, evenNext))));
        h = hNext;
        even = evenNext;
    }
    const int32_t last = m - kLanes;
    if (k < last) {
        const int16_t nextEven =
            lanes::Sub(low[k + kLanes], Lane16Divisions::Quarter(high[k + kLanes - 1], high[k + kLanes]));
        StorePairs(x + 2 * k, even, _mm_add_epi16(h, Mean(even, NextLanes(even, _mm_set1_epi16(nextEven)))));
        h = Load(high + last);
        even = InverseEvens(low + last, h, _mm_set1_epi16(high[last - 1]), false);
    }
    // The last odd sample is H[m-1] + x[2m-2].
    const __m128i odd = _mm_add_epi16(h, Mean(even, NextLanes(even, even)));
    StorePairs(x + 2 * last, even, WithLastLane(odd, _mm_add_epi16(h, even)));
}

// One row, eight pairs per group. A single SSE2 instruction inserts a lane
// from memory, so each group takes its next even sample from the row and
// the high value before it as stored by the group before. Where the row
// does not end on a whole group, the last group overlaps the one before it
// and lifts some pairs a second time, with the same results. Rows of fewer
// than eight pairs go through the reference.
void LiftRowForwardLane16_sse2(const int16_t* x, int16_t* low, int16_t* high, int32_t m) {
    if (m < kLanes) {
        lifting::LiftForward<Lane16Divisions>(x, 1, low, high, 1, m, 1);
        return;
    }
    int32_t k = 0;
    for (; k + kLanes < m; k += kLanes) {
        const Pairs cur = SplitPairs(x + 2 * k);
        const __m128i h = _mm_sub_epi16(cur.odd, Mean(cur.even, ShiftDown(cur.even, x[2 * (k + kLanes)])));
        __m128i l = _mm_add_epi16(cur.even, Quarter(ShiftUp(h, k > 0 ? high[k - 1] : 0), h));
        if (k == 0) l = WithFirstLane(l, _mm_add_epi16(cur.even, _mm_srai_epi16(h, 1)));
        Store(high + k, h);
        Store(low + k, l);
    }
    // The last pair has no next even sample: H[m-1] = x[2m-1] - x[2m-2].
    const int32_t last = m - kLanes;
    const Pairs cur = SplitPairs(x + 2 * last);
    const __m128i h = WithLastLane(_mm_sub_epi16(cur.odd, Mean(cur.even, ShiftDown(cur.even, 0))),
                                   _mm_sub_epi16(cur.odd, cur.even));
    __m128i l = _mm_add_epi16(cur.even, Quarter(ShiftUp(h, last > 0 ? high[last - 1] : 0), h));
    if (last == 0) l = WithFirstLane(l, _mm_add_epi16(cur.even, _mm_srai_epi16(h, 1)));
    Store(high + last, h);
    Store(low + last, l);
}

void ForwardHorzLane16_sse2(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                            int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    lifting::ForwardRows(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes, bandSize,
                         LiftRowForwardLane16_sse2);
}

void InverseHorzLane16_sse2(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                            int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    lifting::InverseRows(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes, bandSize,
                         LiftRowInverseLane16_sse2);
}

// Eight columns at a time; the last count % 8 columns by the reference
// (columns are independent).
void LiftPairForwardLane16_sse2(const int16_t* even, const int16_t* odd, const int16_t* nextEven,
                                const int16_t* highPrev, int16_t* low, int16_t* high, int32_t count) {
    const int32_t grouped = count - count % kLanes;
    for (int32_t c = 0; c < grouped; c += kLanes) {
        const __m128i e = Load(even + c), o = Load(odd + c);
        const __m128i h = _mm_sub_epi16(o, nextEven != nullptr ? Mean(e, Load(nextEven + c)) : e);
        const __m128i update = highPrev != nullptr ? Quarter(Load(highPrev + c), h) : _mm_srai_epi16(h, 1);
        Store(high + c, h);
        Store(low + c, _mm_add_epi16(e, update));
    }
    lifting::LiftPairForward<Lane16Divisions>(even + grouped, odd + grouped, nextEven ? nextEven + grouped : nullptr,
                                              highPrev ? highPrev + grouped : nullptr, low + grouped, high + grouped,
                                              count - grouped);
}

void ForwardVertLane16_sse2(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                            int32_t levelRowBytes, int32_t, int32_t) {
    lifting::ForwardColumns(image, workLow, workHigh, width, height, levelRowBytes, LiftPairForwardLane16_sse2);
}

void InverseVertLane16_sse2(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                            int32_t levelRowBytes, int32_t, int32_t) {
    lifting::InverseColumns(image, workLow, workHigh, width, height, levelRowBytes, LiftPairInverse);
}

void InitWaveletKernels_sse2(WaveletKernels& k, KernelFamily family) {
    if (family == KernelFamily::Exact) return;
    k.ForwardHorz = ForwardHorzLane16_sse2;
    k.ForwardVert = ForwardVertLane16_sse2;
    k.InverseHorz = InverseHorzLane16_sse2;
    k.InverseVert = InverseVertLane16_sse2;
    k.LiftRowForward = LiftRowForwardLane16_sse2;
    k.LiftPairForward = LiftPairForwardLane16_sse2;
    k.LiftRowInverse = LiftRowInverseLane16_sse2;
}

}  // namespace corvane

#endif  // CORVANE_HAVE_SSE2
