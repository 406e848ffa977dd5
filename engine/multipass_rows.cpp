/*
 * Provides the pass-averaging row operations in a portable form and, when compiled in, SSE2 and
 * AVX2 forms, each gathered into a PassRowKernels table. Each SIMD loop handles whole vectors and
 * then passes the remaining tail, from the index it reached, to the portable loop, so row lengths
 * need no particular multiple. AddBytesBy resolves `first` and a null `b` once per call into one
 * of four template instances, keeping those tests out of the vector loop. PassRowKernelsFor
 * returns the widest compiled table whose level does not exceed the one asked for.
 */
#include "engine/multipass_rows.h"

#include "engine/simd.h"

#if CORVANE_HAVE_SSE2
#include <emmintrin.h>
#endif
#if CORVANE_HAVE_AVX2
#include <immintrin.h>
#endif

namespace corvane {

namespace {

// The portable forms; each SIMD form ends its rows with them.
template <bool First>
void AddBytesFrom(uint16_t* total, const uint8_t* a, const uint8_t* b, size_t i, size_t n) {
    for (; i < n; ++i) {
        // Two bytes add to at most 510; with the 16 passes that a shift of 4 allows, a total
        // reaches at most 16 x 255 = 4080, so the 16-bit sums never wrap.
        const uint16_t bytes = uint16_t(a[i] + (b != nullptr ? b[i] : 0));
        total[i] = First ? bytes : uint16_t(total[i] + bytes);
    }
}

void AddWordsFrom(uint16_t* total, const uint16_t* more, size_t i, size_t n, bool first) {
    for (; i < n; ++i) total[i] = first ? more[i] : uint16_t(total[i] + more[i]);
}

void RoundedMeanFrom(uint8_t* out, const uint16_t* total, size_t i, size_t n, int32_t shift) {
    // Worked example: four passes give shift 2 and half 2, so a total of 10 (a mean of 2.5)
    // becomes (10 + 2) >> 2 = 3, rounding half up.
    const uint16_t half = uint16_t(1u << (shift - 1));
    for (; i < n; ++i) out[i] = uint8_t((total[i] + half) >> shift);
}

void AddBytesC(uint16_t* total, const uint8_t* a, const uint8_t* b, size_t n, bool first) {
    if (first) {
        AddBytesFrom<true>(total, a, b, 0, n);
    } else {
        AddBytesFrom<false>(total, a, b, 0, n);
    }
}

void AddWordsC(uint16_t* total, const uint16_t* more, size_t n, bool first) { AddWordsFrom(total, more, 0, n, first); }

void RoundedMeanC(uint8_t* out, const uint16_t* total, size_t n, int32_t shift) {
    RoundedMeanFrom(out, total, 0, n, shift);
}

constexpr PassRowKernels kC{AddBytesC, AddWordsC, RoundedMeanC};

// addBytes of a SIMD form whose rows, Rows<First, Two>::Run, are compiled
// for each case of `first` and of a second input.
template <template <bool, bool> class Rows>
void AddBytesBy(uint16_t* total, const uint8_t* a, const uint8_t* b, size_t n, bool first) {
    // A null `b` selects Two = false, so the vector loop never loads through it; the portable tail
    // tests `b` itself.
    if (b == nullptr) {
        first ? Rows<true, false>::Run(total, a, b, n) : Rows<false, false>::Run(total, a, b, n);
    } else {
        first ? Rows<true, true>::Run(total, a, b, n) : Rows<false, true>::Run(total, a, b, n);
    }
}

#if CORVANE_HAVE_SSE2

__m128i LoadSse2(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
void StoreSse2(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

template <bool First, bool Two>
struct AddBytesSse2 {
    static void Run(uint16_t* total, const uint8_t* a, const uint8_t* b, size_t n);
};

template <bool First, bool Two>
void AddBytesSse2<First, Two>::Run(uint16_t* total, const uint8_t* a, const uint8_t* b, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i va = LoadSse2(a + i);
        // Interleaving with zero widens the low and high 8 bytes to 16-bit lanes, the form in
        // which sums of several bytes fit.
        __m128i lo = _mm_unpacklo_epi8(va, zero), hi = _mm_unpackhi_epi8(va, zero);
        if constexpr (Two) {
            const __m128i vb = LoadSse2(b + i);
            lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(vb, zero));
            hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(vb, zero));
        }
        if constexpr (!First) {
            // Each 128-bit load of `total` covers 8 words, which is why the high half sits at
            // total + i + 8.
            lo = _mm_add_epi16(lo, LoadSse2(total + i));
            hi = _mm_add_epi16(hi, LoadSse2(total + i + 8));
        }
        StoreSse2(total + i, lo);
        StoreSse2(total + i + 8, hi);
    }
    AddBytesFrom<First>(total, a, b, i, n);
}

void AddWordsSse2(uint16_t* total, const uint16_t* more, size_t n, bool first) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = LoadSse2(more + i);
        // Here `first` is tested inside the loop rather than by template, unlike the byte sums.
        StoreSse2(total + i, first ? v : _mm_add_epi16(v, LoadSse2(total + i)));
    }
    AddWordsFrom(total, more, i, n, first);
}

void RoundedMeanSse2(uint8_t* out, const uint16_t* total, size_t n, int32_t shift) {
    // The count goes through a register because _mm_srl_epi16 takes its shift from the low 64 bits
    // of a vector rather than from an immediate.
    const __m128i half = _mm_set1_epi16(int16_t(1 << (shift - 1)));
    const __m128i count = _mm_cvtsi32_si128(shift);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i lo = _mm_srl_epi16(_mm_add_epi16(LoadSse2(total + i), half), count);
        const __m128i hi = _mm_srl_epi16(_mm_add_epi16(LoadSse2(total + i + 8), half), count);
        // The pack saturates to 0..255; with totals of at most 4080, (4080 + 8) >> 4 = 255, so no
        // lane saturates and the result equals the portable loop's cast.
        StoreSse2(out + i, _mm_packus_epi16(lo, hi));
    }
    RoundedMeanFrom(out, total, i, n, shift);
}

constexpr PassRowKernels kSse2{AddBytesBy<AddBytesSse2>, AddWordsSse2, RoundedMeanSse2};

#endif

#if CORVANE_HAVE_AVX2

CORVANE_AVX2 __m256i LoadAvx2(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
CORVANE_AVX2 void StoreAvx2(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
// 16 bytes widened to 16-bit lanes.
CORVANE_AVX2 __m256i LoadWidened(const uint8_t* p) {
    // _mm256_cvtepu8_epi16 zero-extends 16 bytes into 16 lanes of 16 bits, doing in one step what
    // the SSE2 form does with two unpacks.
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

template <bool First, bool Two>
struct AddBytesAvx2 {
    CORVANE_AVX2 static void Run(uint16_t* total, const uint8_t* a, const uint8_t* b, size_t n);
};

template <bool First, bool Two>
CORVANE_AVX2 void AddBytesAvx2<First, Two>::Run(uint16_t* total, const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    // Each step takes 32 bytes as two widened halves of 16 and stores 32 words at total + i and
    // total + i + 16.
    for (; i + 32 <= n; i += 32) {
        __m256i lo = LoadWidened(a + i), hi = LoadWidened(a + i + 16);
        if constexpr (Two) {
            lo = _mm256_add_epi16(lo, LoadWidened(b + i));
            hi = _mm256_add_epi16(hi, LoadWidened(b + i + 16));
        }
        if constexpr (!First) {
            lo = _mm256_add_epi16(lo, LoadAvx2(total + i));
            hi = _mm256_add_epi16(hi, LoadAvx2(total + i + 16));
        }
        StoreAvx2(total + i, lo);
        StoreAvx2(total + i + 16, hi);
    }
    AddBytesFrom<First>(total, a, b, i, n);
}

CORVANE_AVX2 void AddWordsAvx2(uint16_t* total, const uint16_t* more, size_t n, bool first) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = LoadAvx2(more + i);
        StoreAvx2(total + i, first ? v : _mm256_add_epi16(v, LoadAvx2(total + i)));
    }
    AddWordsFrom(total, more, i, n, first);
}

CORVANE_AVX2 void RoundedMeanAvx2(uint8_t* out, const uint16_t* total, size_t n, int32_t shift) {
    const __m256i half = _mm256_set1_epi16(int16_t(1 << (shift - 1)));
    const __m128i count = _mm_cvtsi32_si128(shift);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i lo = _mm256_srl_epi16(_mm256_add_epi16(LoadAvx2(total + i), half), count);
        const __m256i hi = _mm256_srl_epi16(_mm256_add_epi16(LoadAvx2(total + i + 16), half), count);
        // The pack interleaves the 128-bit halves of its inputs; put them back in order.
        StoreAvx2(out + i, _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8));
    }
    RoundedMeanFrom(out, total, i, n, shift);
}

constexpr PassRowKernels kAvx2{AddBytesBy<AddBytesAvx2>, AddWordsAvx2, RoundedMeanAvx2};

#endif

}  // namespace

const PassRowKernels& PassRowKernelsFor(SimdLevel level) {
#if CORVANE_HAVE_AVX2
    // AVX2 is returned only when the caller's level allows it; otherwise the choice falls through
    // to SSE2 and then to the portable table.
    if (level >= SimdLevel::AVX2) return kAvx2;
#endif
#if CORVANE_HAVE_SSE2
    if (level >= SimdLevel::SSE2) return kSse2;
#endif
    (void)level;
    return kC;
}

}  // namespace corvane
