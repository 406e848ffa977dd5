// The AVX2 operation set of the kernel bodies (simd_body.h): sixteen
// 16-bit lanes per vector, each operation compiled for AVX2 like the kernels
// that use it. The twin of sse2::Ops, name for name; most AVX2 instructions
// work on their two 128-bit halves apart, so the operations that cross lanes
// (packs, lane moves, pixel shuffles) put their results back in order. Include
// only from AVX2 kernel files, inside their CORVANE_HAVE_AVX2 section.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "engine/simd.h"

namespace corvane::avx2 {

struct Ops {
    using V = __m256i;
    static constexpr int32_t kLanes = 16;

    // ---- memory ----
    CORVANE_AVX2 static V Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    CORVANE_AVX2 static void Store(void* p, V v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    CORVANE_AVX2 static __m128i Load8Bytes(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
    CORVANE_AVX2 static void Store8Bytes(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
    CORVANE_AVX2 static __m128i Load16Bytes(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    CORVANE_AVX2 static void Store16Bytes(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    CORVANE_AVX2 static __m128i LoadLaneBytes(const void* p) { return Load16Bytes(p); }
    CORVANE_AVX2 static void StoreLaneBytes(void* p, __m128i v) { Store16Bytes(p, v); }
    CORVANE_AVX2 static __m128i LoadBlockBytes(const void* p) { return Load8Bytes(p); }
    CORVANE_AVX2 static void StoreBlockBytes(void* p, __m128i v) { Store8Bytes(p, v); }

    // ---- constants ----
    CORVANE_AVX2 static V Zero() { return _mm256_setzero_si256(); }
    CORVANE_AVX2 static V Ones() { return _mm256_set1_epi32(-1); }
    CORVANE_AVX2 static V Set16(int16_t v) { return _mm256_set1_epi16(v); }
    CORVANE_AVX2 static V Set32(int32_t v) { return _mm256_set1_epi32(v); }
    CORVANE_AVX2 static V Splat(int32_t v) { return _mm256_set1_epi16(int16_t(uint16_t(uint32_t(v)))); }

    // ---- bitwise ----
    CORVANE_AVX2 static V And(V a, V b) { return _mm256_and_si256(a, b); }
    CORVANE_AVX2 static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    CORVANE_AVX2 static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
    CORVANE_AVX2 static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    CORVANE_AVX2 static V Select(V mask, V a, V b) { return _mm256_blendv_epi8(a, b, mask); }
    // The same on the 128-bit vectors of bytes that go with a vector.
    CORVANE_AVX2 static __m128i Or(__m128i a, __m128i b) { return _mm_or_si128(a, b); }
    CORVANE_AVX2 static __m128i AndNot(__m128i a, __m128i b) { return _mm_andnot_si128(a, b); }
    CORVANE_AVX2 static __m128i Select(__m128i mask, __m128i a, __m128i b) { return _mm_blendv_epi8(a, b, mask); }

    // ---- 16-bit lanes ----
    CORVANE_AVX2 static V Add(V a, V b) { return _mm256_add_epi16(a, b); }
    CORVANE_AVX2 static V Sub(V a, V b) { return _mm256_sub_epi16(a, b); }
    CORVANE_AVX2 static V Sar(V a, int s) { return _mm256_srai_epi16(a, s); }
    CORVANE_AVX2 static V Shl(V a, int s) { return _mm256_slli_epi16(a, s); }
    CORVANE_AVX2 static V Shr(V a, int s) { return _mm256_srli_epi16(a, s); }
    CORVANE_AVX2 static V MulHi(V a, V b) { return _mm256_mulhi_epi16(a, b); }
    CORVANE_AVX2 static V MulLo(V a, V b) { return _mm256_mullo_epi16(a, b); }
    CORVANE_AVX2 static V Max(V a, V b) { return _mm256_max_epi16(a, b); }
    CORVANE_AVX2 static V Min(V a, V b) { return _mm256_min_epi16(a, b); }
    CORVANE_AVX2 static V CmpGt(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
    CORVANE_AVX2 static V CmpEq(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
    // vpabsw keeps -32768 as -32768, as 0 - x wraps to itself.
    CORVANE_AVX2 static V Abs(V v) { return _mm256_abs_epi16(v); }
    // Unsigned a < limit: a is below when the unsigned minimum with
    // limit - 1 leaves it unchanged.
    CORVANE_AVX2 static V UnsignedLimit(int32_t limit) { return _mm256_set1_epi16(int16_t(uint16_t(limit - 1))); }
    CORVANE_AVX2 static V UnsignedBelow(V a, V limit) { return _mm256_cmpeq_epi16(_mm256_min_epu16(a, limit), a); }

    // ---- 32-bit lanes ----
    CORVANE_AVX2 static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    CORVANE_AVX2 static V Sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    CORVANE_AVX2 static V CmpEq32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
    CORVANE_AVX2 static V Pack32(V lo, V hi) { return InOrder(_mm256_packs_epi32(lo, hi)); }
    CORVANE_AVX2 static V LowHalf32(V v) { return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16); }
    CORVANE_AVX2 static V WidenLo16(V v) { return _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)); }
    CORVANE_AVX2 static V WidenHi16(V v) { return _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)); }
    CORVANE_AVX2 static V HighBit32(V v) {
        const __m256i bits = _mm256_castps_si256(_mm256_cvtepi32_ps(v));
        return _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127));
    }
    CORVANE_AVX2 static V LoadWiden32(const int16_t* p) { return _mm256_cvtepi16_epi32(Load16Bytes(p)); }
    // A prefix sum within each 128-bit half, then the low half's total
    // carried into the high half.
    CORVANE_AVX2 static V PrefixSum32(V v) {
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
        const __m256i lowTotal = _mm256_shuffle_epi32(v, 0xFF);
        return _mm256_add_epi32(v, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
    }
    CORVANE_AVX2 static V BroadcastLast32(V v) { return _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(7)); }
    CORVANE_AVX2 static int32_t First32(V v) { return _mm256_cvtsi256_si32(v); }

    // ---- lane moves ----
    // In order first, so that the in-half unpacks double lanes 0-7 and 8-15.
    CORVANE_AVX2 static V DoubleLo(V v) {
        const __m256i ordered = InOrder(v);
        return _mm256_unpacklo_epi16(ordered, ordered);
    }
    CORVANE_AVX2 static V DoubleHi(V v) {
        const __m256i ordered = InOrder(v);
        return _mm256_unpackhi_epi16(ordered, ordered);
    }
    CORVANE_AVX2 static V NextLanes(V v, V next) {
        return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, next, 0x21), v, 2);
    }
    CORVANE_AVX2 static V PreviousLanes(V v, V prev) {
        return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(prev, v, 0x21), 14);
    }
    CORVANE_AVX2 static V WithFirstLane(V a, V b) {
        return Select(_mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), a, b);
    }
    CORVANE_AVX2 static V WithLastLane(V a, V b) {
        return Select(_mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1), a, b);
    }

    // ---- bytes ----
    CORVANE_AVX2 static __m128i LaneBytes(V lanes) {
        return _mm_packs_epi16(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    }
    CORVANE_AVX2 static __m128i BlockBytes(V blocks) {
        const __m128i halves = _mm_packs_epi32(_mm256_castsi256_si128(blocks), _mm256_extracti128_si256(blocks, 1));
        return _mm_packs_epi16(halves, halves);
    }
    CORVANE_AVX2 static V ZeroBlocks(__m128i bytes) {
        return _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(bytes), _mm256_setzero_si256());
    }
    CORVANE_AVX2 static __m128i SetBytes(int8_t v) { return _mm_set1_epi8(v); }
    CORVANE_AVX2 static __m128i NonZeroBytes(__m128i bytes) {
        return _mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), _mm_set1_epi32(-1));
    }
    CORVANE_AVX2 static V WidenBytes(__m128i bytes) { return _mm256_cvtepu8_epi16(bytes); }
    // Each byte widened to a lane and copied into its high byte.
    CORVANE_AVX2 static V DoubleBytes(__m128i bytes) {
        const __m256i lanes = _mm256_cvtepu8_epi16(bytes);
        return _mm256_or_si256(lanes, _mm256_slli_epi16(lanes, 8));
    }

    // ---- lifting lines ----
    // Each 128-bit half ordered evens first, the halves' quarters gathered,
    // and the quarters put back in order.
    CORVANE_AVX2 static void SplitPairs(const int16_t* x, V& even, V& odd) {
        const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,  //
                                               0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
        const __m256i a = _mm256_shuffle_epi8(Load(x), order), b = _mm256_shuffle_epi8(Load(x + kLanes), order);
        even = InOrder(_mm256_unpacklo_epi64(a, b));
        odd = InOrder(_mm256_unpackhi_epi64(a, b));
    }
    CORVANE_AVX2 static void StorePairs(int16_t* x, V even, V odd) {
        const __m256i lo = _mm256_unpacklo_epi16(even, odd);  // pairs 0-3 and 8-11
        const __m256i hi = _mm256_unpackhi_epi16(even, odd);  // pairs 4-7 and 12-15
        Store(x, _mm256_permute2x128_si256(lo, hi, 0x20));
        Store(x + kLanes, _mm256_permute2x128_si256(lo, hi, 0x31));
    }

    // ---- BGRA pixels ----
    // Pixels 0-3 and 8-11 in one register, 4-7 and 12-15 in the other, so
    // that gathering within 128-bit halves leaves every channel in order;
    // each byte goes into the high half of a lane (v * 256), then down to
    // v * 64.
    CORVANE_AVX2 static void SplitColours(const uint8_t* pixels, V& b, V& g, V& r) {
        const __m256i first =
            _mm256_inserti128_si256(_mm256_castsi128_si256(Load16Bytes(pixels)), Load16Bytes(pixels + 32), 1);
        const __m256i second =
            _mm256_inserti128_si256(_mm256_castsi128_si256(Load16Bytes(pixels + 16)), Load16Bytes(pixels + 48), 1);
        const __m256i blueGreen = _mm256_setr_epi8(-1, 0, -1, 4, -1, 8, -1, 12, -1, 1, -1, 5, -1, 9, -1, 13,  //
                                                   -1, 0, -1, 4, -1, 8, -1, 12, -1, 1, -1, 5, -1, 9, -1, 13);
        const __m256i red = _mm256_setr_epi8(-1, 2, -1, 6, -1, 10, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                             -1, 2, -1, 6, -1, 10, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m256i bg1 = _mm256_shuffle_epi8(first, blueGreen), bg2 = _mm256_shuffle_epi8(second, blueGreen);
        const __m256i r1 = _mm256_shuffle_epi8(first, red), r2 = _mm256_shuffle_epi8(second, red);
        b = _mm256_srli_epi16(_mm256_unpacklo_epi64(bg1, bg2), 2);
        g = _mm256_srli_epi16(_mm256_unpackhi_epi64(bg1, bg2), 2);
        r = _mm256_srli_epi16(_mm256_unpacklo_epi64(r1, r2), 2);
    }
    // Per 128-bit half: blue then red bytes, green then zero bytes, gathered
    // into pixels 0-3 and 8-11, 4-7 and 12-15, then put in order.
    CORVANE_AVX2 static void JoinColours(V b, V g, V r, V& lo, V& hi) {
        const __m256i blueRed = _mm256_packus_epi16(b, r), greenZero = _mm256_packus_epi16(g, _mm256_setzero_si256());
        const __m256i bg = _mm256_unpacklo_epi8(blueRed, greenZero);
        const __m256i ra = _mm256_unpackhi_epi8(blueRed, greenZero);
        const __m256i first = _mm256_unpacklo_epi16(bg, ra), second = _mm256_unpackhi_epi16(bg, ra);
        lo = _mm256_permute2x128_si256(first, second, 0x20);
        hi = _mm256_permute2x128_si256(first, second, 0x31);
    }

    // Quarters 0, 2, 1, 3: undoes the interleave of a pack over both
    // 128-bit halves.
    CORVANE_AVX2 static V InOrder(V v) { return _mm256_permute4x64_epi64(v, 0xD8); }
};

}  // namespace corvane::avx2
