// AVX2 forms of the fast shrinkage kernels: sixteen 16-bit lanes (or sixteen
// parents) per step with the same lane operations as the Lane16_c kernels, so every
// stored value is bit-identical to it; whatever does not fill a step goes
// through the SSE2 form. The 128-bit halves of most AVX2 instructions work
// apart, so results are put back in order with a cross-half permute where a
// pack or an unpack mixed them. Every function here is compiled for AVX2 on
// its own and runs only where DetectSimdLevel() found it.
#include "engine/kernels/shrink_kernels.h"

#if CORVANE_HAVE_AVX2
#include "engine/kernels/avx2_ops.h"
#include "engine/kernels/summed_rows.h"

#include <algorithm>
#include <cstddef>

namespace corvane {

using namespace avx2;

namespace {

constexpr int32_t kStep = 16;
constexpr int32_t kMmxGroup = 4;

// Sixteen lanes of all ones or all zeros as sixteen bytes, in order.
CORVANE_AVX2 inline __m128i LaneBytes(__m256i lanes) {
    return _mm_packs_epi16(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
}

// Sets the mask bytes of the sixteen lanes that are all ones to 0xFF, the
// fast form's kept value; the other bytes keep what they hold.
CORVANE_AVX2 inline void MarkSixteen(uint8_t* mask, __m256i lanes) {
    Store16Bytes(mask, _mm_or_si128(Load16Bytes(mask), LaneBytes(lanes)));
}

// Mask bytes set to `value` where `selected` has all ones, kept elsewhere.
CORVANE_AVX2 inline __m128i Select16(__m128i selected, __m128i value, __m128i old) {
    return _mm_or_si128(_mm_andnot_si128(selected, old), _mm_and_si128(selected, value));
}

// Box sums over table rows (0, rowDistance] and columns (c, c + width] of
// eight outputs starting at c.
CORVANE_AVX2 inline __m256i BoxSums(const int32_t* table, ptrdiff_t rowDistance, int32_t c, int32_t width) {
    const int32_t* below = table + rowDistance;
    const __m256i a = _mm256_sub_epi32(Load(below + c + width), Load(table + c + width));
    return _mm256_add_epi32(_mm256_sub_epi32(a, Load(below + c)), Load(table + c));
}

// The low 16 bits of each of sixteen 32-bit values, as lanes in order.
CORVANE_AVX2 inline __m256i LowHalves(__m256i lo, __m256i hi) {
    const __m256i a = _mm256_srai_epi32(_mm256_slli_epi32(lo, 16), 16);
    const __m256i b = _mm256_srai_epi32(_mm256_slli_epi32(hi, 16), 16);
    return InOrder(_mm256_packs_epi32(a, b));
}

// Means of the boxes of sixteen outputs starting at c: the sums' low 16 bits
// times the scale, high half.
CORVANE_AVX2 inline __m256i BoxMeans(const int32_t* table, ptrdiff_t rowDistance, int32_t c, int32_t width) {
    const __m256i sums = LowHalves(BoxSums(table, rowDistance, c, width), BoxSums(table, rowDistance, c + 8, width));
    return _mm256_mulhi_epi16(sums, Splat(kBoxMeanScale));
}

// HighBit of eight unsigned 32-bit values below 2^24: the exponent of their
// exact float conversion.
CORVANE_AVX2 inline __m256i HighBit8(__m256i v) {
    const __m256i bits = _mm256_castps_si256(_mm256_cvtepi32_ps(v));
    return _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
}

// A summed-area row (summed_rows.h), eight running sums per step: a prefix
// sum within each 128-bit half, the low half's total carried into the high
// half, and the running total carried from step to step.
template <bool kSubtract>
CORVANE_AVX2 void AccumulateRow(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance) {
    if (n <= 0) return;
    const int32_t* old = tableRow - rowDistance;
    summed::AccumulateHead<kSubtract>(samples, tableRow, old);
    __m256i running = _mm256_setzero_si256();
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256i sums = _mm256_cvtepi16_epi32(Load16Bytes(reinterpret_cast<const uint8_t*>(samples + k)));
        sums = _mm256_add_epi32(sums, _mm256_slli_si256(sums, 4));
        sums = _mm256_add_epi32(sums, _mm256_slli_si256(sums, 8));
        const __m256i lowTotal = _mm256_shuffle_epi32(sums, 0xFF);
        sums = _mm256_add_epi32(sums, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
        sums = _mm256_add_epi32(sums, running);
        const __m256i base = Load(old + 3 + k);
        Store(tableRow + 3 + k, kSubtract ? _mm256_sub_epi32(base, sums) : _mm256_add_epi32(base, sums));
        running = _mm256_permutevar8x32_epi32(sums, _mm256_set1_epi32(7));
    }
    summed::AccumulateTail<kSubtract>(samples, tableRow, old, n, k, uint32_t(_mm256_cvtsi256_si32(running)));
}

}  // namespace

CORVANE_AVX2 void SumRowDownLane16_avx2(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance) {
    AccumulateRow<false>(samples, tableRow, n, rowDistance);
}

CORVANE_AVX2 void SumRowUpLane16_avx2(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance) {
    AccumulateRow<true>(samples, tableRow, n, rowDistance);
}

CORVANE_AVX2 void ApplyGainLane16_avx2(int16_t* coef, const uint8_t* mask, int32_t n, int32_t e, int32_t m) {
    const __m256i kept = Splat(int32_t(uint32_t(m) << 9));
    const __m256i unkept = Splat(int32_t(uint32_t(e) << 4));
    int32_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m256i isUnkept = _mm256_cmpeq_epi16(_mm256_cvtepu8_epi16(Load16Bytes(mask + i)), _mm256_setzero_si256());
        const __m256i factor = _mm256_blendv_epi8(kept, unkept, isUnkept);
        Store(coef + i, _mm256_mulhi_epi16(_mm256_slli_epi16(Load(coef + i), 2), factor));
    }
    if (i < n) ApplyGainLane16_sse2(coef + i, mask + i, n - i, e, m);
}

// Whole groups of four compare signed; the SSE2 form finishes the row, and
// since every step is a multiple of four the unsigned tail stays the last
// n mod 4 elements.
CORVANE_AVX2 void MarkPairsLane16_avx2(const int16_t* coef, uint8_t* mask, int32_t n, int32_t partner, int32_t limit,
                                       const int16_t* contrast) {
    const __m256i lim = Splat(limit);
    const int32_t groupEnd = n - n % kMmxGroup;
    int32_t i = 0;
    for (; i + kStep <= groupEnd; i += kStep) {
        const __m256i sum = _mm256_add_epi16(Abs(Load(coef + i)), Abs(Load(coef + i + partner)));
        const __m256i over = _mm256_cmpgt_epi16(_mm256_mullo_epi16(sum, Load(contrast + i)), lim);
        MarkSixteen(mask + i, over);
        MarkSixteen(mask + i + partner, over);
    }
    if (i < n) MarkPairsLane16_sse2(coef + i, mask + i, n - i, partner, limit, contrast + i);
}

// The three bands' bytes of sixteen positions per step, stored whole.
CORVANE_AVX2 void MarkColourLane16_avx2(const int16_t* coef, uint8_t* mask, int32_t n, int32_t bandSize,
                                        int32_t threshold) {
    const __m256i t = Splat(threshold);
    int32_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m256i diagonal =
            _mm256_andnot_si256(_mm256_cmpgt_epi16(t, Abs(Load(coef + i + 2 * bandSize))), Ones());
        const __m256i first = _mm256_andnot_si256(_mm256_cmpgt_epi16(t, Abs(Load(coef + i))), Ones());
        const __m256i second = _mm256_andnot_si256(_mm256_cmpgt_epi16(t, Abs(Load(coef + i + bandSize))), Ones());
        Store16Bytes(mask + i, LaneBytes(_mm256_or_si256(first, diagonal)));
        Store16Bytes(mask + i + bandSize, LaneBytes(_mm256_or_si256(second, diagonal)));
        Store16Bytes(mask + i + 2 * bandSize, LaneBytes(diagonal));
    }
    if (i < n) MarkColourLane16_sse2(coef + i, mask + i, n - i, bandSize, threshold);
}

// Sixteen parents to thirty-two children per step: widening each parent byte
// to a 16-bit lane and copying it into the high byte doubles it in order.
CORVANE_AVX2 void SpreadToChildrenLane16_avx2(const uint8_t* parentMask, uint8_t* childMask, int32_t n) {
    const __m256i kept = _mm256_set1_epi8(7);
    int32_t i = 0;
    for (; i + kStep <= n; i += kStep) {
        const __m128i unkept = _mm_cmpeq_epi8(Load16Bytes(parentMask + i), _mm_setzero_si128());
        const __m256i parents = _mm256_cvtepu8_epi16(_mm_andnot_si128(unkept, _mm_set1_epi32(-1)));
        const __m256i both = _mm256_or_si256(parents, _mm256_slli_epi16(parents, 8));
        Store(childMask + 2 * i, _mm256_blendv_epi8(Load(childMask + 2 * i), kept, both));
    }
    if (i < n) SpreadToChildrenLane16_sse2(parentMask + i, childMask + 2 * i, n - i);
}

// Sixteen parents per step. A 16-bit lane of the child mask holds both mask
// bytes of one parent's children; a 32-bit lane of child signs holds both
// children's signs, compared with the parent's sign doubled.
CORVANE_AVX2 void RaiseParentsLane16_avx2(const int16_t* childCoef, const int16_t* parentCoef, int32_t n,
                                          const uint8_t* childMask, uint8_t* parentMask) {
    const __m256i zero = _mm256_setzero_si256();
    const __m128i raisedValue = _mm_set1_epi8(7);
    int32_t j = 0;
    for (; j + kStep <= n; j += kStep) {
        const __m256i noneKept = _mm256_cmpeq_epi16(Load(childMask + 2 * j), zero);
        // Parents 0-3, 8-11 | 4-7, 12-15, so that the in-half unpacks pair
        // parents 0-7 with children 0-15 and parents 8-15 with 16-31.
        const __m256i parentSign = InOrder(_mm256_srai_epi16(Load(parentCoef + j), 15));
        const __m256i signsLo = _mm256_xor_si256(_mm256_srai_epi16(Load(childCoef + 2 * j), 15),
                                                 _mm256_unpacklo_epi16(parentSign, parentSign));
        const __m256i signsHi = _mm256_xor_si256(_mm256_srai_epi16(Load(childCoef + 2 * j + kStep), 15),
                                                 _mm256_unpackhi_epi16(parentSign, parentSign));
        const __m256i sameSigns =
            InOrder(_mm256_packs_epi32(_mm256_cmpeq_epi32(signsLo, zero), _mm256_cmpeq_epi32(signsHi, zero)));
        const __m256i raise = _mm256_andnot_si256(_mm256_or_si256(noneKept, sameSigns), Ones());
        Store16Bytes(parentMask + j, Select16(LaneBytes(raise), raisedValue, Load16Bytes(parentMask + j)));
    }
    if (j < n) RaiseParentsLane16_sse2(childCoef + 2 * j, parentCoef + j, n - j, childMask + 2 * j, parentMask + j);
}

// HighBit(abs(a - (mean1 + mean2) div 2) + 2) of sixteen lanes, the
// deviation read as unsigned.
CORVANE_AVX2 inline __m256i Contrast(__m256i approx, __m256i mean1, __m256i mean2) {
    const __m256i mean = _mm256_srai_epi16(_mm256_add_epi16(mean1, mean2), 1);
    const __m256i deviation = _mm256_add_epi16(Abs(_mm256_sub_epi16(approx, mean)), _mm256_set1_epi16(2));
    const __m256i lo = HighBit8(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(deviation)));
    const __m256i hi = HighBit8(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(deviation, 1)));
    return InOrder(_mm256_packs_epi32(lo, hi));
}

// Sixteen outputs of both rows per step; the last step overlaps the one
// before it, as in the SSE2 form, which takes rows shorter than a step.
CORVANE_AVX2 void ContrastRowsLane16_avx2(const int32_t* table, int32_t rowLength, const int16_t* approx,
                                          int16_t* contrastH, int16_t* contrastV, int32_t n) {
    if (n < kStep) {
        ContrastRowsLane16_sse2(table, rowLength, approx, contrastH, contrastV, n);
        return;
    }
    const ptrdiff_t wide = ptrdiff_t(kWideBoxRows) * rowLength, tall = ptrdiff_t(kTallBoxRows) * rowLength;
    const int32_t* lower = table + ptrdiff_t(kBelowBoxRow) * rowLength;
    for (int32_t c = 0;; c += kStep) {
        c = std::min(c, n - kStep);
        const __m256i above = BoxMeans(table, wide, c, kWideBoxColumns);
        const __m256i below = BoxMeans(lower, wide, c, kWideBoxColumns);
        const __m256i left = BoxMeans(table, tall, c, kTallBoxColumns);
        const __m256i right = BoxMeans(table, tall, c + kRightBoxColumn, kTallBoxColumns);
        const __m256i a = Load(approx + c);
        Store(contrastV + c, Contrast(a, above, below));
        Store(contrastH + c, Contrast(a, left, right));
        if (c + kStep >= n) break;
    }
}

void InitShrinkKernels_avx2(ShrinkKernels& k, KernelFamily family) {
    if (family == KernelFamily::Exact) return;
    k.ApplyGain = ApplyGainLane16_avx2;
    k.MarkPairs = MarkPairsLane16_avx2;
    k.MarkColour = MarkColourLane16_avx2;
    k.SpreadToChildren = SpreadToChildrenLane16_avx2;
    k.SumRowDown = SumRowDownLane16_avx2;
    k.SumRowUp = SumRowUpLane16_avx2;
    k.ContrastRows = ContrastRowsLane16_avx2;
    if (family == KernelFamily::Lane16) k.RaiseParents = RaiseParentsLane16_avx2;
}

}  // namespace corvane

#endif  // CORVANE_HAVE_AVX2
