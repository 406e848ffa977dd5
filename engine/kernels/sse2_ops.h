// Small SSE2 operations shared by the SSE2 kernel files. SSE2 is the x86-64
// baseline (and built into the 32-bit core), so these need no target
// attribute. Include only from SSE2 kernel files.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace corvane::sse2 {

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline __m128i Load4Bytes(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline void Store4Bytes(uint8_t* p, __m128i v) {
    const int32_t bytes = _mm_cvtsi128_si32(v);
    std::memcpy(p, &bytes, 4);
}
inline __m128i Load8Bytes(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store8Bytes(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Ones() { return _mm_set1_epi32(-1); }

// A 32-bit argument broadcast into 16-bit lanes keeps its low half.
inline __m128i Splat(int32_t v) { return _mm_set1_epi16(int16_t(uint16_t(uint32_t(v)))); }

// Lane magnitude; -32768 stays -32768 (0 - x wraps to itself).
inline __m128i Abs(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// (a + b) div 2 and (a + b) div 4 of the fast arithmetic: wrap-around sum,
// arithmetic shift.
inline __m128i Mean(__m128i a, __m128i b) { return _mm_srai_epi16(_mm_add_epi16(a, b), 1); }
inline __m128i Quarter(__m128i a, __m128i b) { return _mm_srai_epi16(_mm_add_epi16(a, b), 2); }

}  // namespace corvane::sse2
