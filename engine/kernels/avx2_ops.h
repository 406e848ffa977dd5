// Small AVX2 operations shared by the AVX2 kernel files, each compiled for
// AVX2 like the kernels that use them. Include only from AVX2 kernel files,
// inside their CORVANE_HAVE_AVX2 section.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "engine/kernels/simd.h"

namespace corvane::avx2 {

CORVANE_AVX2 inline __m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
CORVANE_AVX2 inline void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
CORVANE_AVX2 inline __m128i Load8Bytes(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
CORVANE_AVX2 inline void Store8Bytes(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
CORVANE_AVX2 inline __m128i Load16Bytes(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
CORVANE_AVX2 inline void Store16Bytes(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
CORVANE_AVX2 inline __m256i Ones() { return _mm256_set1_epi32(-1); }

// Quarters 0, 2, 1, 3: undoes the interleave of a pack over both 128-bit
// halves.
CORVANE_AVX2 inline __m256i InOrder(__m256i v) { return _mm256_permute4x64_epi64(v, 0xD8); }

// A 32-bit argument broadcast into 16-bit lanes keeps its low half.
CORVANE_AVX2 inline __m256i Splat(int32_t v) { return _mm256_set1_epi16(int16_t(uint16_t(uint32_t(v)))); }

// Lane magnitude; -32768 stays -32768, as 0 - x wraps to itself.
CORVANE_AVX2 inline __m256i Abs(__m256i v) { return _mm256_abs_epi16(v); }

// (a + b) div 2 and (a + b) div 4 of the fast arithmetic: wrap-around sum,
// arithmetic shift.
CORVANE_AVX2 inline __m256i Mean(__m256i a, __m256i b) { return _mm256_srai_epi16(_mm256_add_epi16(a, b), 1); }
CORVANE_AVX2 inline __m256i Quarter(__m256i a, __m256i b) { return _mm256_srai_epi16(_mm256_add_epi16(a, b), 2); }

}  // namespace corvane::avx2
