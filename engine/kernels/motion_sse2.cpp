// SSE2 forms of the temporal stage's rows, bit-identical to the C forms:
// psadbw for the block sums, pavgb for the half-pixel average (the same
// rounding up), 16-bit products for the weights.
#include "engine/kernels/motion_kernels.h"

#if CORVANE_HAVE_SSE2
#include "engine/kernels/sse2_ops.h"

namespace corvane {

using Ops = sse2::Ops;

// Two 8-byte rows share one register, the first in the low 64 bits and the second in the high 64
// bits. psadbw then yields one 64-bit sum per half, and these accumulate in sum.
uint32_t BlockSad_sse2(const uint8_t* a, int32_t aStride, const uint8_t* b, int32_t bStride, int32_t rows) {
    __m128i sum = _mm_setzero_si128();
    int32_t y = 0;
    for (; y + 2 <= rows; y += 2, a += 2 * aStride, b += 2 * bStride) {
        const __m128i va = _mm_unpacklo_epi64(Ops::Load8Bytes(a), Ops::Load8Bytes(a + aStride));
        const __m128i vb = _mm_unpacklo_epi64(Ops::Load8Bytes(b), Ops::Load8Bytes(b + bStride));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(va, vb));
    }
    // With an odd row count the last row is taken alone. For rows = 5, two steps cover rows 0 to 3
    // and this line adds row 4.
    if (y < rows) sum = _mm_add_epi64(sum, _mm_sad_epu8(Ops::Load8Bytes(a), Ops::Load8Bytes(b)));
    // Adds the low 32 bits of the two halves' totals.
    return uint32_t(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
}

// Two rows' left halves in the low 8 bytes, their right halves in the high 8.
inline __m128i Halves(const uint8_t* p, int32_t stride) {
    // The 32-bit interleave puts row 0 bytes 0 to 3 and row 1 bytes 0 to 3 in the low half, and
    // bytes 4 to 7 of both rows in the high half. psadbw's low sum is then the left quarter's two
    // rows and its high sum the right quarter's.
    return _mm_unpacklo_epi32(Ops::Load8Bytes(p), Ops::Load8Bytes(p + stride));
}

void QuarterSad_sse2(const uint8_t* a, int32_t aStride, const uint8_t* b, int32_t bStride, uint32_t sums[4]) {
    // Each pass covers four rows. Pass 0 fills sums[0] and sums[1], pass 1 fills sums[2] and
    // sums[3].
    for (int32_t half = 0; half < 2; ++half, a += 4 * aStride, b += 4 * bStride) {
        const __m128i top = _mm_sad_epu8(Halves(a, aStride), Halves(b, bStride));
        // Rows 2 and 3 of the four, added to rows 0 and 1 to give the quarter totals.
        const __m128i bottom = _mm_sad_epu8(Halves(a + 2 * aStride, aStride), Halves(b + 2 * bStride, bStride));
        const __m128i sum = _mm_add_epi64(top, bottom);
        sums[2 * half] = uint32_t(_mm_cvtsi128_si32(sum));
        sums[2 * half + 1] = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
    }
}

// 16 bytes per step, then one 8-byte step, then C for fewer than 8. pavgb rounds up like Avg.
void HalfPelRow_sse2(const uint8_t* src, int32_t right, int32_t below, uint8_t* dst, int32_t count) {
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const uint8_t* s = src + i;
        const __m128i top = _mm_avg_epu8(Ops::Load(s), Ops::Load(s + right));
        const __m128i bottom = _mm_avg_epu8(Ops::Load(s + below), Ops::Load(s + below + right));
        Ops::Store(dst + i, _mm_avg_epu8(top, bottom));
    }
    // A luma block row is 8 bytes.
    for (; i + 8 <= count; i += 8) {
        const uint8_t* s = src + i;
        const __m128i top = _mm_avg_epu8(Ops::Load8Bytes(s), Ops::Load8Bytes(s + right));
        const __m128i bottom = _mm_avg_epu8(Ops::Load8Bytes(s + below), Ops::Load8Bytes(s + below + right));
        Ops::Store8Bytes(dst + i, _mm_avg_epu8(top, bottom));
    }
    HalfPelRow_c(src + i, right, below, dst + i, count - i);
}

void WeightRow_sse2(uint16_t* acc, const uint8_t* src, int32_t weight, int32_t count) {
    const __m128i w = Ops::Splat(weight), zero = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i s = Ops::Load(src + i);
        // The bytes are widened to 16 bits by unpacking with zero. mullo_epi16 and add_epi16 keep
        // the low 16 bits, which equals WeightRow_c's truncation.
        const __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), w);
        const __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), w);
        Ops::Store(acc + i, _mm_add_epi16(Ops::Load(acc + i), lo));
        Ops::Store(acc + i + 8, _mm_add_epi16(Ops::Load(acc + i + 8), hi));
    }
    WeightRow_c(acc + i, src + i, weight, count - i);
}

void WindowRow_sse2(uint32_t* acc, const uint16_t* src, const uint16_t* window, int32_t count) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i s = Ops::Load(src + i), w = Ops::Load(window + i);
        // mullo gives each product's low 16 bits and mulhi_epu16 its unsigned high 16 bits. The
        // unpacks interleave them into full 32-bit products for lanes 0 to 3 and 4 to 7. A signed
        // high half would be wrong for inputs of 32768 or more.
        const __m128i low = _mm_mullo_epi16(s, w), high = _mm_mulhi_epu16(s, w);
        Ops::Store(acc + i, _mm_add_epi32(Ops::Load(acc + i), _mm_unpacklo_epi16(low, high)));
        Ops::Store(acc + i + 4, _mm_add_epi32(Ops::Load(acc + i + 4), _mm_unpackhi_epi16(low, high)));
    }
    WindowRow_c(acc + i, src + i, window + i, count - i);
}

// Replaces all five kernels regardless of family, since the arithmetic is identical in both.
void InitMotionKernels_sse2(MotionKernels& k, KernelFamily) {
    k.BlockSad = BlockSad_sse2;
    k.QuarterSad = QuarterSad_sse2;
    k.HalfPelRow = HalfPelRow_sse2;
    k.WeightRow = WeightRow_sse2;
    k.WindowRow = WindowRow_sse2;
}

}  // namespace corvane

#endif
