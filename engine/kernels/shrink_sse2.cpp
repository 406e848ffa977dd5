// SSE2 forms of the fast shrinkage kernels: eight 16-bit lanes (or eight
// parents) per step with the same lane operations as the Lane16_c kernels, so every
// stored value is bit-identical to it; whatever does not fill a step goes
// through the reference. The summed-area rows take four running sums per
// step.
#include "engine/kernels/shrink_kernels.h"

#if CORVANE_HAVE_SSE2
#include "engine/kernels/sse2_ops.h"
#include "engine/kernels/summed_rows.h"

#include <algorithm>
#include <cstddef>

namespace corvane {

using namespace sse2;

namespace {

constexpr int32_t kStep = 8;
constexpr int32_t kMmxGroup = 4;

// Sets the mask bytes of the eight lanes that are all ones to 0xFF, the
// fast form's kept value; the other bytes keep what they hold.
inline void MarkEight(uint8_t* mask, __m128i lanes) {
    Store8Bytes(mask, _mm_or_si128(Load8Bytes(mask), _mm_packs_epi16(lanes, lanes)));
}

// The low 16 bits of each of eight 32-bit values, as lanes.
inline __m128i LowHalves(__m128i lo, __m128i hi) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
}

// Box sums over table rows (0, rowDistance] and columns (c, c + width] of
// four outputs starting at c.
inline __m128i BoxSums(const int32_t* table, ptrdiff_t rowDistance, int32_t c, int32_t width) {
    const int32_t* below = table + rowDistance;
    const __m128i a = _mm_sub_epi32(Load(below + c + width), Load(table + c + width));
    return _mm_add_epi32(_mm_sub_epi32(a, Load(below + c)), Load(table + c));
}

// Means of the boxes of eight outputs starting at c: the sums' low 16 bits
// times the scale, high half.
inline __m128i BoxMeans(const int32_t* table, ptrdiff_t rowDistance, int32_t c, int32_t width) {
    const __m128i sums = LowHalves(BoxSums(table, rowDistance, c, width), BoxSums(table, rowDistance, c + 4, width));
    return _mm_mulhi_epi16(sums, Splat(kBoxMeanScale));
}

// A summed-area row (summed_rows.h), four running sums per step: a prefix
// sum within the step and the running total carried from step to step.
template <bool kSubtract>
void AccumulateRow(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance) {
    if (n <= 0) return;
    const int32_t* old = tableRow - rowDistance;
    summed::AccumulateHead<kSubtract>(samples, tableRow, old);
    __m128i running = _mm_setzero_si128();
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + k));
        __m128i sums = _mm_srai_epi32(_mm_unpacklo_epi16(four, four), 16);
        sums = _mm_add_epi32(sums, _mm_slli_si128(sums, 4));
        sums = _mm_add_epi32(sums, _mm_slli_si128(sums, 8));
        sums = _mm_add_epi32(sums, running);
        const __m128i base = Load(old + 3 + k);
        Store(tableRow + 3 + k, kSubtract ? _mm_sub_epi32(base, sums) : _mm_add_epi32(base, sums));
        running = _mm_shuffle_epi32(sums, 0xFF);
    }
    summed::AccumulateTail<kSubtract>(samples, tableRow, old, n, k, uint32_t(_mm_cvtsi128_si32(running)));
}

// HighBit of four unsigned 32-bit values below 2^24: the exponent of their
// exact float conversion.
inline __m128i HighBit4(__m128i v) {
    const __m128i bits = _mm_castps_si128(_mm_cvtepi32_ps(v));
    return _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
}

}  // namespace

void SumRowDownLane16_sse2(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance) {
    AccumulateRow<false>(samples, tableRow, n, rowDistance);
}

void SumRowUpLane16_sse2(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance) {
    AccumulateRow<true>(samples, tableRow, n, rowDistance);
}

void ApplyGainLane16_sse2(int16_t* coef, const uint8_t* mask, int32_t n, int32_t e, int32_t m) {
    const __m128i kept = Splat(int32_t(uint32_t(m) << 9));
    const __m128i unkept = Splat(int32_t(uint32_t(e) << 4));
    const __m128i zero = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m128i isUnkept = _mm_cmpeq_epi16(_mm_unpacklo_epi8(Load8Bytes(mask + i), zero), zero);
        const __m128i factor = _mm_or_si128(_mm_and_si128(isUnkept, unkept), _mm_andnot_si128(isUnkept, kept));
        Store(coef + i, _mm_mulhi_epi16(_mm_slli_epi16(Load(coef + i), 2), factor));
    }
    if (i < n) ApplyGainLane16_c(coef + i, mask + i, n - i, e, m);
}

// Whole groups of four compare signed; the reference finishes the row, and
// since every step is a multiple of four the unsigned tail stays the last
// n mod 4 elements.
void MarkPairsLane16_sse2(const int16_t* coef, uint8_t* mask, int32_t n, int32_t partner, int32_t limit,
                          const int16_t* contrast) {
    const __m128i lim = Splat(limit);
    const int32_t groupEnd = n - n % kMmxGroup;
    int32_t i = 0;
    for (; i + kStep <= groupEnd; i += kStep) {
        const __m128i sum = _mm_add_epi16(Abs(Load(coef + i)), Abs(Load(coef + i + partner)));
        const __m128i over = _mm_cmpgt_epi16(_mm_mullo_epi16(sum, Load(contrast + i)), lim);
        MarkEight(mask + i, over);
        MarkEight(mask + i + partner, over);
    }
    if (i < n) MarkPairsLane16_c(coef + i, mask + i, n - i, partner, limit, contrast + i);
}

// The three bands' bytes of eight positions per step, stored whole.
void MarkColourLane16_sse2(const int16_t* coef, uint8_t* mask, int32_t n, int32_t bandSize, int32_t threshold) {
    const __m128i t = Splat(threshold);
    const auto reached = [&](const int16_t* c) { return _mm_andnot_si128(_mm_cmpgt_epi16(t, Abs(Load(c))), Ones()); };
    int32_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m128i diagonal = reached(coef + i + 2 * bandSize);
        const __m128i first = _mm_or_si128(reached(coef + i), diagonal);
        const __m128i second = _mm_or_si128(reached(coef + i + bandSize), diagonal);
        Store8Bytes(mask + i, _mm_packs_epi16(first, first));
        Store8Bytes(mask + i + bandSize, _mm_packs_epi16(second, second));
        Store8Bytes(mask + i + 2 * bandSize, _mm_packs_epi16(diagonal, diagonal));
    }
    if (i < n) MarkColourLane16_c(coef + i, mask + i, n - i, bandSize, threshold);
}

// Eight parents to sixteen children per step.
void SpreadToChildrenLane16_sse2(const uint8_t* parentMask, uint8_t* childMask, int32_t n) {
    const __m128i kept = _mm_set1_epi8(7);
    int32_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m128i unkept = _mm_cmpeq_epi8(Load8Bytes(parentMask + i), _mm_setzero_si128());
        const __m128i parents = _mm_andnot_si128(unkept, Ones());
        const __m128i both = _mm_unpacklo_epi8(parents, parents);
        const __m128i children = Load(childMask + 2 * i);
        Store(childMask + 2 * i, _mm_or_si128(_mm_andnot_si128(both, children), _mm_and_si128(both, kept)));
    }
    if (i < n) SpreadToChildrenLane16_c(parentMask + i, childMask + 2 * i, n - i);
}

// Eight parents per step. A 16-bit lane of the child mask holds both mask
// bytes of one parent's children; a 32-bit lane of child signs holds both
// children's signs, compared with the parent's sign doubled.
void RaiseParentsLane16_sse2(const int16_t* childCoef, const int16_t* parentCoef, int32_t n, const uint8_t* childMask,
                             uint8_t* parentMask) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i raisedValue = _mm_set1_epi8(7);
    int32_t j = 0;
    for (; j + kStep <= n; j += kStep) {
        const __m128i noneKept = _mm_cmpeq_epi16(Load(childMask + 2 * j), zero);
        const __m128i parentSign = _mm_srai_epi16(Load(parentCoef + j), 15);
        const __m128i signsLo = _mm_xor_si128(_mm_srai_epi16(Load(childCoef + 2 * j), 15),
                                              _mm_unpacklo_epi16(parentSign, parentSign));
        const __m128i signsHi = _mm_xor_si128(_mm_srai_epi16(Load(childCoef + 2 * j + kStep), 15),
                                              _mm_unpackhi_epi16(parentSign, parentSign));
        const __m128i sameSigns = _mm_packs_epi32(_mm_cmpeq_epi32(signsLo, zero), _mm_cmpeq_epi32(signsHi, zero));
        const __m128i raise = _mm_andnot_si128(_mm_or_si128(noneKept, sameSigns), Ones());
        const __m128i bytes = _mm_packs_epi16(raise, raise);
        const __m128i parents = Load8Bytes(parentMask + j);
        Store8Bytes(parentMask + j, _mm_or_si128(_mm_andnot_si128(bytes, parents), _mm_and_si128(bytes, raisedValue)));
    }
    if (j < n) RaiseParentsLane16_c(childCoef + 2 * j, parentCoef + j, n - j, childMask + 2 * j, parentMask + j);
}

// HighBit(abs(a - (mean1 + mean2) div 2) + 2) of eight lanes, the
// deviation read as unsigned.
inline __m128i Contrast(__m128i approx, __m128i mean1, __m128i mean2) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i mean = _mm_srai_epi16(_mm_add_epi16(mean1, mean2), 1);
    const __m128i deviation = _mm_add_epi16(Abs(_mm_sub_epi16(approx, mean)), _mm_set1_epi16(2));
    return _mm_packs_epi32(HighBit4(_mm_unpacklo_epi16(deviation, zero)), HighBit4(_mm_unpackhi_epi16(deviation, zero)));
}

// Eight outputs of both rows per step. The outputs depend on the inputs
// only, so a row that does not end on a whole step ends with a step that
// overlaps the one before it; rows shorter than a step go through the
// reference.
void ContrastRowsLane16_sse2(const int32_t* table, int32_t rowLength, const int16_t* approx, int16_t* contrastH,
                             int16_t* contrastV, int32_t n) {
    if (n < kStep) {
        ContrastRowsLane16_c(table, rowLength, approx, contrastH, contrastV, n);
        return;
    }
    const ptrdiff_t wide = ptrdiff_t(kWideBoxRows) * rowLength, tall = ptrdiff_t(kTallBoxRows) * rowLength;
    const int32_t* lower = table + ptrdiff_t(kBelowBoxRow) * rowLength;
    for (int32_t c = 0;; c += kStep) {
        c = std::min(c, n - kStep);
        const __m128i above = BoxMeans(table, wide, c, kWideBoxColumns);
        const __m128i below = BoxMeans(lower, wide, c, kWideBoxColumns);
        const __m128i left = BoxMeans(table, tall, c, kTallBoxColumns);
        const __m128i right = BoxMeans(table, tall, c + kRightBoxColumn, kTallBoxColumns);
        const __m128i a = Load(approx + c);
        Store(contrastV + c, Contrast(a, above, below));
        Store(contrastH + c, Contrast(a, left, right));
        if (c + kStep >= n) break;
    }
}

void InitShrinkKernels_sse2(ShrinkKernels& k, KernelFamily family) {
    if (family == KernelFamily::Exact) return;
    k.SumRowDown = SumRowDownLane16_sse2;
    k.SumRowUp = SumRowUpLane16_sse2;
    k.ApplyGain = ApplyGainLane16_sse2;
    k.MarkPairs = MarkPairsLane16_sse2;
    k.MarkColour = MarkColourLane16_sse2;
    k.SpreadToChildren = SpreadToChildrenLane16_sse2;
    k.ContrastRows = ContrastRowsLane16_sse2;
    if (family == KernelFamily::Lane16) k.RaiseParents = RaiseParentsLane16_sse2;
}

}  // namespace corvane

#endif  // CORVANE_HAVE_SSE2
