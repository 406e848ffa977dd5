// AVX2 forms of the fast colour conversion kernels: sixteen pixels per step
// with the 16-bit lane operations of the fast reference, so every stored
// value is bit-identical to it; the rest of a row goes through the SSE2
// form. Every function here is compiled for AVX2 on its own and runs only
// where DetectSimdLevel() found it.
#include "engine/kernels/convert_kernels.h"

#if CORVANE_HAVE_AVX2
#include <immintrin.h>

namespace corvane::avx2 {

namespace {

constexpr int32_t kStep = 16;

CORVANE_AVX2 inline __m256i Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
CORVANE_AVX2 inline void Store(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
CORVANE_AVX2 inline __m256i Splat(int16_t v) { return _mm256_set1_epi16(v); }

// Byte kShift / 8 of sixteen BGRA pixels (eight in lo, eight in hi) as
// 16-bit lanes in pixel order.
template <int kShift>
CORVANE_AVX2 inline __m256i Channel(__m256i lo, __m256i hi) {
    const __m256i mask = _mm256_set1_epi32(0xFF);
    const __m256i a = _mm256_and_si256(_mm256_srli_epi32(lo, kShift), mask);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(hi, kShift), mask);
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
}

// mulhi(a0, k0) + mulhi(a1, k1) + mulhi(a2, k2) + round, shifted right by 2.
CORVANE_AVX2 inline __m256i ImportLane(__m256i a0, __m256i k0, __m256i a1, __m256i k1, __m256i a2, __m256i k2,
                                       __m256i round) {
    __m256i s = _mm256_mulhi_epi16(a0, k0);
    s = _mm256_add_epi16(s, _mm256_mulhi_epi16(a1, k1));
    s = _mm256_add_epi16(s, _mm256_mulhi_epi16(a2, k2));
    return _mm256_srai_epi16(_mm256_add_epi16(s, round), 2);
}

// One output colour for sixteen pixels, saturated to 0 .. 255 in 16-bit lanes.
CORVANE_AVX2 inline __m256i Colour(__m256i base, __m256i ti, __m256i tq, int16_t ki, int16_t kq) {
    __m256i v = _mm256_add_epi16(base, _mm256_mulhi_epi16(ti, Splat(ki)));
    v = _mm256_add_epi16(v, _mm256_mulhi_epi16(tq, Splat(kq)));
    v = _mm256_srai_epi16(v, 5);
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), Splat(255));
}

// Converts sixteen pixels and stores them with the alpha of `alphaLo` and
// `alphaHi` (already masked to the alpha byte).
CORVANE_AVX2 inline void ExportSixteen(uint8_t* pixels, const int16_t* plane, int32_t stride, const int16_t* t,
                                       __m256i alphaLo, __m256i alphaHi) {
    const __m256i y = Load(plane), i = Load(plane + stride), q = Load(plane + 2 * stride);
    const __m256i base = _mm256_add_epi16(_mm256_slli_epi16(y, 3), Splat(t[0]));
    const __m256i ti = _mm256_slli_epi16(i, 5), tq = _mm256_slli_epi16(q, 5);
    const __m256i r = Colour(base, ti, tq, t[4], t[8]);
    const __m256i g = Colour(base, ti, tq, t[12], t[16]);
    const __m256i b = Colour(base, ti, tq, t[20], t[24]);
    const __m256i bg = _mm256_or_si256(b, _mm256_slli_epi16(g, 8));
    const __m256i lo = _mm256_unpacklo_epi16(bg, r);  // pixels 0-3 and 8-11
    const __m256i hi = _mm256_unpackhi_epi16(bg, r);  // pixels 4-7 and 12-15
    Store(pixels, _mm256_or_si256(_mm256_permute2x128_si256(lo, hi, 0x20), alphaLo));
    Store(pixels + 32, _mm256_or_si256(_mm256_permute2x128_si256(lo, hi, 0x31), alphaHi));
}

}  // namespace

CORVANE_AVX2 void ImportRow(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count,
                            const int16_t* table) {
    const __m256i kYb = Splat(table[0]), kIg = Splat(table[1]), kQr = Splat(table[2]);
    const __m256i kYr = Splat(table[4]), kIb = Splat(table[5]), kQg = Splat(table[6]);
    const __m256i kYg = Splat(table[8]), kIr = Splat(table[9]), kQb = Splat(table[10]);
    const __m256i kRound = Splat(table[12]);
    int32_t x = 0;
    for (; x + kStep <= count; x += kStep) {
        const __m256i lo = Load(pixels + 4 * x), hi = Load(pixels + 4 * x + 32);
        const __m256i b = _mm256_slli_epi16(Channel<0>(lo, hi), 6);
        const __m256i g = _mm256_slli_epi16(Channel<8>(lo, hi), 6);
        const __m256i r = _mm256_slli_epi16(Channel<16>(lo, hi), 6);
        Store(plane + x, ImportLane(b, kYb, r, kYr, g, kYg, kRound));
        Store(plane + planeStride + x, ImportLane(g, kIg, b, kIb, r, kIr, kRound));
        Store(plane + 2 * planeStride + x, ImportLane(r, kQr, g, kQg, b, kQb, kRound));
    }
    if (x < count) sse2::ImportRow(pixels + 4 * x, plane + x, planeStride, count - x, table);
}

CORVANE_AVX2 void ExportRow(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                            const int16_t* table) {
    int32_t x = 0;
    const __m256i zero = _mm256_setzero_si256();
    for (; x + kStep <= count; x += kStep) ExportSixteen(pixels + 4 * x, plane + x, planeStride, table, zero, zero);
    if (x < count) sse2::ExportRow(pixels + 4 * x, plane + x, planeStride, count - x, table);
}

CORVANE_AVX2 void ExportRowKeepAlpha(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                                     const int16_t* table, const uint8_t* alphaSource) {
    const __m256i alphaMask = _mm256_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + kStep <= count; x += kStep) {
        const __m256i alphaLo = _mm256_and_si256(Load(alphaSource + 4 * x), alphaMask);
        const __m256i alphaHi = _mm256_and_si256(Load(alphaSource + 4 * x + 32), alphaMask);
        ExportSixteen(pixels + 4 * x, plane + x, planeStride, table, alphaLo, alphaHi);
    }
    if (x < count) {
        sse2::ExportRowKeepAlpha(pixels + 4 * x, plane + x, planeStride, count - x, table, alphaSource + 4 * x);
    }
}

}  // namespace corvane::avx2

#endif  // CORVANE_HAVE_AVX2
