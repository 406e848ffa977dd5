// SSE2 forms of the fast colour conversion kernels: eight pixels per step,
// bit-identical to the portable Lane16_c kernels (the same 16-bit lane
// operations, just eight lanes at a time); the rest of a row goes through the
// reference.
#include "engine/kernels/convert_kernels.h"

#if CORVANE_HAVE_SSE2
#include "engine/kernels/sse2_ops.h"

namespace corvane {

using namespace sse2;

namespace {

// Byte `shift / 8` of each of eight BGRA pixels as 16-bit lanes.
inline __m128i Channel(__m128i lo, __m128i hi, int shift) {
    const __m128i mask = _mm_set1_epi32(0xFF);
    const __m128i a = _mm_and_si128(_mm_srli_epi32(lo, shift), mask);
    const __m128i b = _mm_and_si128(_mm_srli_epi32(hi, shift), mask);
    return _mm_packs_epi32(a, b);
}

// One output colour for eight pixels, saturated to bytes in the low half.
inline __m128i Colour(__m128i base, __m128i ti, __m128i tq, int16_t ki, int16_t kq) {
    __m128i v = _mm_add_epi16(base, _mm_mulhi_epi16(ti, Splat(ki)));
    v = _mm_add_epi16(v, _mm_mulhi_epi16(tq, Splat(kq)));
    v = _mm_srai_epi16(v, 5);
    return _mm_packus_epi16(v, v);
}

// Converts eight pixels and stores them with alpha from `alphaLo/Hi`
// (already masked to the alpha byte).
inline void ExportEight(uint8_t* pixels, const int16_t* plane, int32_t stride, const int16_t* t, __m128i alphaLo,
                        __m128i alphaHi) {
    const __m128i y = Load(plane), i = Load(plane + stride), q = Load(plane + 2 * stride);
    const __m128i base = _mm_add_epi16(_mm_slli_epi16(y, 3), Splat(t[0]));
    const __m128i ti = _mm_slli_epi16(i, 5), tq = _mm_slli_epi16(q, 5);
    const __m128i r = Colour(base, ti, tq, t[4], t[8]);
    const __m128i g = Colour(base, ti, tq, t[12], t[16]);
    const __m128i b = Colour(base, ti, tq, t[20], t[24]);
    const __m128i bg = _mm_unpacklo_epi8(b, g);
    const __m128i r0 = _mm_unpacklo_epi8(r, _mm_setzero_si128());
    const __m128i lo = _mm_or_si128(_mm_unpacklo_epi16(bg, r0), alphaLo);
    const __m128i hi = _mm_or_si128(_mm_unpackhi_epi16(bg, r0), alphaHi);
    Store(pixels, lo);
    Store(pixels + 16, hi);
}

}  // namespace

void ImportRowLane16_sse2(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count,
                          const int16_t* table) {
    const __m128i kYb = Splat(table[0]), kIg = Splat(table[1]), kQr = Splat(table[2]);
    const __m128i kYr = Splat(table[4]), kIb = Splat(table[5]), kQg = Splat(table[6]);
    const __m128i kYg = Splat(table[8]), kIr = Splat(table[9]), kQb = Splat(table[10]);
    const __m128i kRound = Splat(table[12]);
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i lo = Load(pixels + 4 * x), hi = Load(pixels + 4 * x + 16);
        const __m128i b = _mm_slli_epi16(Channel(lo, hi, 0), 6);
        const __m128i g = _mm_slli_epi16(Channel(lo, hi, 8), 6);
        const __m128i r = _mm_slli_epi16(Channel(lo, hi, 16), 6);
        auto lane = [&](__m128i a0, __m128i k0, __m128i a1, __m128i k1, __m128i a2, __m128i k2) {
            __m128i s = _mm_mulhi_epi16(a0, k0);
            s = _mm_add_epi16(s, _mm_mulhi_epi16(a1, k1));
            s = _mm_add_epi16(s, _mm_mulhi_epi16(a2, k2));
            return _mm_srai_epi16(_mm_add_epi16(s, kRound), 2);
        };
        Store(plane + x, lane(b, kYb, r, kYr, g, kYg));
        Store(plane + planeStride + x, lane(g, kIg, b, kIb, r, kIr));
        Store(plane + 2 * planeStride + x, lane(r, kQr, g, kQg, b, kQb));
    }
    if (x < count) ImportRowLane16_c(pixels + 4 * x, plane + x, planeStride, count - x, table);
}

void ExportRowLane16_sse2(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                          const int16_t* table) {
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        ExportEight(pixels + 4 * x, plane + x, planeStride, table, _mm_setzero_si128(), _mm_setzero_si128());
    }
    if (x < count) ExportRowLane16_c(pixels + 4 * x, plane + x, planeStride, count - x, table);
}

void ExportRowKeepAlphaLane16_sse2(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                                   const int16_t* table, const uint8_t* alphaSource) {
    const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m128i alphaLo = _mm_and_si128(Load(alphaSource + 4 * x), alphaMask);
        const __m128i alphaHi = _mm_and_si128(Load(alphaSource + 4 * x + 16), alphaMask);
        ExportEight(pixels + 4 * x, plane + x, planeStride, table, alphaLo, alphaHi);
    }
    if (x < count) {
        ExportRowKeepAlphaLane16_c(pixels + 4 * x, plane + x, planeStride, count - x, table, alphaSource + 4 * x);
    }
}

void InitConversionKernels_sse2(ConversionKernels& k, KernelFamily family) {
    if (family == KernelFamily::Exact) return;
    if (family == KernelFamily::Lane16) k.ImportRow = ImportRowLane16_sse2;
    k.ExportRow = ExportRowLane16_sse2;
    k.ExportRowKeepAlpha = ExportRowKeepAlphaLane16_sse2;
}

}  // namespace corvane

#endif
