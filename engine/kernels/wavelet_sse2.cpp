// SSE2 forms of the fast lifting kernels: eight 16-bit lanes with the same
// wrap-around sums and arithmetic shifts as the Lane16_c kernels, so every stored
// value is bit-identical to it. Vertical passes lift eight columns at a time;
// horizontal passes lift eight pairs of a row at a time, splitting sixteen
// samples into their even and odd halves. Whatever does not fill a group is
// finished by the scalar reference lifting.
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

inline int16_t Lane0(__m128i v) { return int16_t(_mm_cvtsi128_si32(v)); }

// Sixteen consecutive samples split into the eight even and the eight odd
// ones; the 32-bit packs cannot saturate on sign-extended 16-bit values.
inline __m128i Evens(__m128i a, __m128i b) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}
inline __m128i Odds(__m128i a, __m128i b) { return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)); }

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

// One row: the group computes its even samples, then the odd samples that
// follow them, which need the first even sample of the next group.
void LiftRowInverseLane16_sse2(const int16_t* low, const int16_t* high, int16_t* x, int32_t m) {
    int32_t k = 0;
    for (; k + kLanes < m; k += kLanes) {
        const __m128i h = Load(high + k);
        __m128i even = _mm_sub_epi16(Load(low + k), Quarter(ShiftUp(h, k > 0 ? high[k - 1] : 0), h));
        if (k == 0) even = _mm_insert_epi16(even, lanes::Sub(low[0], Lane16Divisions::Half(high[0])), 0);
        const int16_t nextEven =
            lanes::Sub(low[k + kLanes], Lane16Divisions::Quarter(high[k + kLanes - 1], high[k + kLanes]));
        const __m128i odd = _mm_add_epi16(h, Mean(even, ShiftDown(even, nextEven)));
        Store(x + 2 * k, _mm_unpacklo_epi16(even, odd));
        Store(x + 2 * k + kLanes, _mm_unpackhi_epi16(even, odd));
    }
    lifting::LiftInverse<Lane16Divisions>(low, high, 1, x, 1, m, 1, k);
}

// One row: groups of eight pairs while every pair of the group has a next even
// sample (k + 8 < m), so the last pair's special rule is left to the tail.
void LiftRowForwardLane16_sse2(const int16_t* x, int16_t* low, int16_t* high, int32_t m) {
    int32_t k = 0;
    for (; k + kLanes < m; k += kLanes) {
        const __m128i first = Load(x + 2 * k), second = Load(x + 2 * k + kLanes);
        const __m128i even = Evens(first, second), odd = Odds(first, second);
        const __m128i h = _mm_sub_epi16(odd, Mean(even, ShiftDown(even, x[2 * k + 2 * kLanes])));
        __m128i l = _mm_add_epi16(even, Quarter(ShiftUp(h, k > 0 ? high[k - 1] : 0), h));
        if (k == 0) l = _mm_insert_epi16(l, lanes::Add(x[0], Lane16Divisions::Half(Lane0(h))), 0);
        Store(high + k, h);
        Store(low + k, l);
    }
    lifting::LiftForward<Lane16Divisions>(x, 1, low, high, 1, m, 1, k);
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
