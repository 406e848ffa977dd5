// The SSE2 operation set of the kernel bodies (simd_body.h): eight 16-bit
// lanes per vector. SSE2 is the x86-64 baseline (and built into the 32-bit
// core), so these need no target attribute. Include only from kernel files
// of the SSE2 level and up.
//
// Every operation of avx2::Ops has its twin here with the same name and the
// same meaning lane by lane; where the wider form has to undo the
// interleaving of its two 128-bit halves, the results are still in order.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace corvane::sse2 {

struct Ops {
    using V = __m128i;
    static constexpr int32_t kLanes = 8;

    // ---- memory ----
    static V Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    static void Store(void* p, V v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    static __m128i Load4Bytes(const void* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    }
    static void Store4Bytes(void* p, __m128i v) {
        const int32_t bytes = _mm_cvtsi128_si32(v);
        std::memcpy(p, &bytes, 4);
    }
    static __m128i Load8Bytes(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
    static void Store8Bytes(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
    // One byte per 16-bit lane (kLanes bytes), and one per pair of lanes.
    static __m128i LoadLaneBytes(const void* p) { return Load8Bytes(p); }
    static void StoreLaneBytes(void* p, __m128i v) { Store8Bytes(p, v); }
    static __m128i LoadBlockBytes(const void* p) { return Load4Bytes(p); }
    static void StoreBlockBytes(void* p, __m128i v) { Store4Bytes(p, v); }

    // ---- constants ----
    static V Zero() { return _mm_setzero_si128(); }
    static V Ones() { return _mm_set1_epi32(-1); }
    static V Set16(int16_t v) { return _mm_set1_epi16(v); }
    static V Set32(int32_t v) { return _mm_set1_epi32(v); }
    // A 32-bit argument broadcast into 16-bit lanes keeps its low half.
    static V Splat(int32_t v) { return _mm_set1_epi16(int16_t(uint16_t(uint32_t(v)))); }

    // ---- bitwise; Select takes b where mask bytes are all ones, else a ----
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
    static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
    static V Select(V mask, V a, V b) { return _mm_or_si128(_mm_andnot_si128(mask, a), _mm_and_si128(mask, b)); }

    // ---- 16-bit lanes: wrap-around sums, arithmetic shifts ----
    static V Add(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
    static V Sar(V a, int s) { return _mm_srai_epi16(a, s); }
    static V Shl(V a, int s) { return _mm_slli_epi16(a, s); }
    static V Shr(V a, int s) { return _mm_srli_epi16(a, s); }
    static V MulHi(V a, V b) { return _mm_mulhi_epi16(a, b); }
    static V MulLo(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V Max(V a, V b) { return _mm_max_epi16(a, b); }
    static V Min(V a, V b) { return _mm_min_epi16(a, b); }
    static V CmpGt(V a, V b) { return _mm_cmpgt_epi16(a, b); }
    static V CmpEq(V a, V b) { return _mm_cmpeq_epi16(a, b); }
    // Lane magnitude; -32768 stays -32768 (0 - x wraps to itself).
    static V Abs(V v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
    // Unsigned a < limit of lanes, for a limit of 1 .. 65535 prepared once
    // by UnsignedLimit: biasing both sides turns it into a signed compare.
    static V UnsignedLimit(int32_t limit) { return _mm_set1_epi16(int16_t(uint16_t(limit) ^ 0x8000u)); }
    static V UnsignedBelow(V a, V limit) {
        return _mm_cmpgt_epi16(limit, _mm_xor_si128(a, _mm_set1_epi16(int16_t(0x8000))));
    }

    // ---- 32-bit lanes ----
    static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    static V CmpEq32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
    // Signed saturating pack of two vectors of 32-bit lanes, in order.
    static V Pack32(V lo, V hi) { return _mm_packs_epi32(lo, hi); }
    // The low 16 bits of each 32-bit lane, sign-extended.
    static V LowHalf32(V v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }
    // The first and the second half of the 16-bit lanes, zero-extended to
    // 32 bits.
    static V WidenLo16(V v) { return _mm_unpacklo_epi16(v, _mm_setzero_si128()); }
    static V WidenHi16(V v) { return _mm_unpackhi_epi16(v, _mm_setzero_si128()); }
    // HighBit of unsigned 32-bit lanes below 2^24: the exponent of their
    // exact float conversion.
    static V HighBit32(V v) {
        const __m128i bits = _mm_castps_si128(_mm_cvtepi32_ps(v));
        return _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
    }
    // kLanes / 2 samples at p sign-extended to 32-bit lanes.
    static V LoadWiden32(const int16_t* p) {
        const __m128i four = Load8Bytes(p);
        return _mm_srai_epi32(_mm_unpacklo_epi16(four, four), 16);
    }
    // Running sums of the 32-bit lanes; every lane set to the last lane;
    // the first lane.
    static V PrefixSum32(V v) {
        v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
        return _mm_add_epi32(v, _mm_slli_si128(v, 8));
    }
    static V BroadcastLast32(V v) { return _mm_shuffle_epi32(v, 0xFF); }
    static int32_t First32(V v) { return _mm_cvtsi128_si32(v); }

    // ---- lane moves ----
    // Each lane's two lanes of the first or second half doubled:
    // [v0 v0 v1 v1 ...] and [v4 v4 v5 v5 ...].
    static V DoubleLo(V v) { return _mm_unpacklo_epi16(v, v); }
    static V DoubleHi(V v) { return _mm_unpackhi_epi16(v, v); }
    // [v1 .. v7, next0] and [prev7, v0 .. v6]: lanes moved down or up by
    // one, the lane moved in taken from the neighbouring vector.
    static V NextLanes(V v, V next) { return _mm_or_si128(_mm_srli_si128(v, 2), _mm_slli_si128(next, 14)); }
    static V PreviousLanes(V v, V prev) { return _mm_or_si128(_mm_slli_si128(v, 2), _mm_srli_si128(prev, 14)); }
    // Lane 0 or the last lane of b, the other lanes of a.
    static V WithFirstLane(V a, V b) { return Select(_mm_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0), a, b); }
    static V WithLastLane(V a, V b) { return Select(_mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1), a, b); }

    // ---- bytes ----
    // Lanes of all ones or all zeros as kLanes bytes, in order.
    static __m128i LaneBytes(V lanes) { return _mm_packs_epi16(lanes, lanes); }
    // Pairs of lanes (32-bit lanes) of all ones or all zeros as kLanes / 2
    // bytes, in order.
    static __m128i BlockBytes(V blocks) {
        const __m128i zero = _mm_setzero_si128();
        return _mm_packs_epi16(_mm_packs_epi32(blocks, zero), zero);
    }
    // kLanes / 2 bytes as 32-bit lanes: all ones where the byte is zero.
    static V ZeroBlocks(__m128i bytes) {
        const __m128i zero = _mm_cmpeq_epi8(bytes, _mm_setzero_si128());
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(zero, zero), _mm_unpacklo_epi8(zero, zero));
    }
    static __m128i SetBytes(int8_t v) { return _mm_set1_epi8(v); }
    // All ones in the bytes that are not zero.
    static __m128i NonZeroBytes(__m128i bytes) {
        return _mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), _mm_set1_epi32(-1));
    }
    // kLanes bytes zero-extended to lanes, and each byte doubled.
    static V WidenBytes(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }
    static V DoubleBytes(__m128i bytes) { return _mm_unpacklo_epi8(bytes, bytes); }

    // ---- lifting lines ----
    // 2 * kLanes consecutive samples as their even and odd ones; the 32-bit
    // packs cannot saturate on sign-extended 16-bit values.
    static void SplitPairs(const int16_t* x, V& even, V& odd) {
        const __m128i a = Load(x), b = Load(x + kLanes);
        even = _mm_packs_epi32(LowHalf32(a), LowHalf32(b));
        odd = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
    }
    // The pairs of even and odd samples back as 2 * kLanes samples.
    static void StorePairs(int16_t* x, V even, V odd) {
        Store(x, _mm_unpacklo_epi16(even, odd));
        Store(x + kLanes, _mm_unpackhi_epi16(even, odd));
    }

    // ---- BGRA pixels ----
    // The blue, green and red bytes of kLanes pixels, each byte v as v * 64
    // in a lane.
    static void SplitColours(const uint8_t* pixels, V& b, V& g, V& r) {
        const __m128i lo = Load(pixels), hi = Load(pixels + 16);
        b = _mm_slli_epi16(Channel(lo, hi, 0), 6);
        g = _mm_slli_epi16(Channel(lo, hi, 8), 6);
        r = _mm_slli_epi16(Channel(lo, hi, 16), 6);
    }
    // kLanes pixels from their colours in lanes, saturated to bytes, with
    // alpha 0: the first and the second half of the pixels.
    static void JoinColours(V b, V g, V r, V& lo, V& hi) {
        const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
        const __m128i r0 = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), _mm_setzero_si128());
        lo = _mm_unpacklo_epi16(bg, r0);
        hi = _mm_unpackhi_epi16(bg, r0);
    }

private:
    // Byte `shift / 8` of each of eight BGRA pixels as lanes.
    static V Channel(V lo, V hi, int shift) {
        const __m128i mask = _mm_set1_epi32(0xFF);
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, shift), mask),
                               _mm_and_si128(_mm_srli_epi32(hi, shift), mask));
    }
};

}  // namespace corvane::sse2
