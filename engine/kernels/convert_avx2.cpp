// AVX2 forms of the colour conversion kernels. The fast family's: sixteen
// pixels per step with the 16-bit lane operations of the Lane16_c kernels, so
// every stored value is bit-identical to it; the rest of a row goes through
// the SSE2 form. The plain family's: the plain kernels' double-precision
// operations in the same order, four pixels per step, so every result is
// bit-identical to the plain kernels. Every function here is compiled for AVX2 on its own and runs only
// where DetectSimdLevel() found it.
#include "engine/kernels/convert_kernels.h"

#if CORVANE_HAVE_AVX2
#include "engine/kernels/avx2_ops.h"

namespace corvane {

using namespace avx2;

namespace {

constexpr int32_t kStep = 16;

// The blue, green and red bytes of sixteen BGRA pixels, each byte v as v * 64
// in a 16-bit lane, in pixel order.
struct Colours {
    __m256i b, g, r;
};
CORVANE_AVX2 inline Colours SplitColours(const uint8_t* pixels) {
    // Pixels 0-3 and 8-11 in one register, 4-7 and 12-15 in the other, so
    // that gathering within 128-bit halves leaves every channel in order.
    const __m256i first = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16Bytes(pixels)),
                                                  Load16Bytes(pixels + 32), 1);
    const __m256i second = _mm256_inserti128_si256(_mm256_castsi128_si256(Load16Bytes(pixels + 16)),
                                                   Load16Bytes(pixels + 48), 1);
    // Each byte into the high half of a 16-bit lane (v * 256): blue and
    // green of four pixels, then red.
    const __m256i blueGreen = _mm256_setr_epi8(-1, 0, -1, 4, -1, 8, -1, 12, -1, 1, -1, 5, -1, 9, -1, 13,  //
                                               -1, 0, -1, 4, -1, 8, -1, 12, -1, 1, -1, 5, -1, 9, -1, 13);
    const __m256i red = _mm256_setr_epi8(-1, 2, -1, 6, -1, 10, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                         -1, 2, -1, 6, -1, 10, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i bg1 = _mm256_shuffle_epi8(first, blueGreen), bg2 = _mm256_shuffle_epi8(second, blueGreen);
    const __m256i r1 = _mm256_shuffle_epi8(first, red), r2 = _mm256_shuffle_epi8(second, red);
    return {_mm256_srli_epi16(_mm256_unpacklo_epi64(bg1, bg2), 2), _mm256_srli_epi16(_mm256_unpackhi_epi64(bg1, bg2), 2),
            _mm256_srli_epi16(_mm256_unpacklo_epi64(r1, r2), 2)};
}

// mulhi(a0, k0) + mulhi(a1, k1) + mulhi(a2, k2) + round, shifted right by 2.
CORVANE_AVX2 inline __m256i ImportLane(__m256i a0, __m256i k0, __m256i a1, __m256i k1, __m256i a2, __m256i k2,
                                       __m256i round) {
    __m256i s = _mm256_mulhi_epi16(a0, k0);
    s = _mm256_add_epi16(s, _mm256_mulhi_epi16(a1, k1));
    s = _mm256_add_epi16(s, _mm256_mulhi_epi16(a2, k2));
    return _mm256_srai_epi16(_mm256_add_epi16(s, round), 2);
}

// The output table's coefficients, broadcast once per row.
struct ExportCoefficients {
    __m256i round, ri, rq, gi, gq, bi, bq;
    CORVANE_AVX2 explicit ExportCoefficients(const int16_t* t)
        : round(Splat(t[0])), ri(Splat(t[4])), rq(Splat(t[8])), gi(Splat(t[12])), gq(Splat(t[16])),
          bi(Splat(t[20])), bq(Splat(t[24])) {}
};

// One output colour for sixteen pixels in 16-bit lanes, before saturation.
CORVANE_AVX2 inline __m256i Colour(__m256i base, __m256i ti, __m256i tq, __m256i ki, __m256i kq) {
    const __m256i v = _mm256_add_epi16(base, _mm256_mulhi_epi16(ti, ki));
    return _mm256_srai_epi16(_mm256_add_epi16(v, _mm256_mulhi_epi16(tq, kq)), 5);
}

// Converts sixteen pixels with alpha 0; the colours are saturated to
// 0 .. 255 by the byte packs. Returns pixels 0-7 and 8-15.
struct Sixteen {
    __m256i lo, hi;
};
CORVANE_AVX2 inline Sixteen ExportSixteen(const int16_t* plane, int32_t stride, const ExportCoefficients& k) {
    const __m256i y = Load(plane), i = Load(plane + stride), q = Load(plane + 2 * stride);
    const __m256i base = _mm256_add_epi16(_mm256_slli_epi16(y, 3), k.round);
    const __m256i ti = _mm256_slli_epi16(i, 5), tq = _mm256_slli_epi16(q, 5);
    const __m256i r = Colour(base, ti, tq, k.ri, k.rq);
    const __m256i g = Colour(base, ti, tq, k.gi, k.gq);
    const __m256i b = Colour(base, ti, tq, k.bi, k.bq);
    // Per 128-bit half: blue then red bytes, green then zero bytes.
    const __m256i blueRed = _mm256_packus_epi16(b, r), greenZero = _mm256_packus_epi16(g, _mm256_setzero_si256());
    const __m256i bg = _mm256_unpacklo_epi8(blueRed, greenZero);  // B G of pixels 0-7 and 8-15
    const __m256i ra = _mm256_unpackhi_epi8(blueRed, greenZero);  // R 0 of the same pixels
    const __m256i lo = _mm256_unpacklo_epi16(bg, ra);             // pixels 0-3 and 8-11
    const __m256i hi = _mm256_unpackhi_epi16(bg, ra);             // pixels 4-7 and 12-15
    return {_mm256_permute2x128_si256(lo, hi, 0x20), _mm256_permute2x128_si256(lo, hi, 0x31)};
}

// ---- the plain family: the same double-precision operations, four pixels
// at a time; vroundpd in the current rounding mode is nearbyint ----

// Byte kShift / 8 of four BGRA pixels as doubles.
template <int kShift>
CORVANE_AVX2 inline __m256d ChannelDoubles(__m128i pixels) {
    return _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(pixels, kShift), _mm_set1_epi32(0xFF)));
}

CORVANE_AVX2 inline __m256d Round(__m256d v) { return _mm256_round_pd(v, _MM_FROUND_CUR_DIRECTION); }
CORVANE_AVX2 inline __m256d Times(__m256d v, double k) { return _mm256_mul_pd(v, _mm256_set1_pd(k)); }

// Four rounded doubles (integers in 16-bit range) stored as 16-bit values.
CORVANE_AVX2 inline void StoreFour(int16_t* p, __m256d v) {
    const __m128i whole = _mm256_cvttpd_epi32(v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(whole, whole));
}

// One colour of four pixels rounded and clamped to 0 .. 255, as 32-bit lanes.
CORVANE_AVX2 inline __m128i ColourByte(__m256d v) {
    const __m256d clamped = _mm256_min_pd(_mm256_max_pd(Round(v), _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    return _mm256_cvttpd_epi32(clamped);
}

// Four pixels of the plain output with alpha 0.
CORVANE_AVX2 inline __m128i PlainExportFour(const int16_t* plane, int32_t stride) {
    const __m256d y = _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane))));
    const __m256d i =
        _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane + stride))));
    const __m256d q =
        _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane + 2 * stride))));
    const __m256d four = _mm256_set1_pd(4.0);
    const __m256d r = _mm256_div_pd(_mm256_add_pd(Times(q, 0.621), _mm256_add_pd(Times(i, 0.956), y)), four);
    const __m256d g = _mm256_div_pd(_mm256_sub_pd(_mm256_sub_pd(y, Times(i, 0.273)), Times(q, 0.647)), four);
    const __m256d b = _mm256_div_pd(_mm256_add_pd(Times(q, 1.701), _mm256_sub_pd(y, Times(i, 1.106))), four);
    return _mm_or_si128(_mm_or_si128(ColourByte(b), _mm_slli_epi32(ColourByte(g), 8)),
                        _mm_slli_epi32(ColourByte(r), 16));
}

}  // namespace

CORVANE_AVX2 void ImportRowExact_avx2(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count,
                                      const int16_t* table) {
    const __m256d four = _mm256_set1_pd(4.0);
    int32_t x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4 * x));
        const __m256d b = ChannelDoubles<0>(px), g = ChannelDoubles<8>(px), r = ChannelDoubles<16>(px);
        const __m256d y = _mm256_add_pd(_mm256_add_pd(Times(r, 0.299), Times(g, 0.587)), Times(b, 0.114));
        const __m256d i = _mm256_sub_pd(_mm256_sub_pd(Times(r, 0.596), Times(g, 0.274)), Times(b, 0.322));
        const __m256d q = _mm256_add_pd(_mm256_sub_pd(Times(r, 0.212), Times(g, 0.523)), Times(b, 0.311));
        StoreFour(plane + x, Round(_mm256_mul_pd(y, four)));
        StoreFour(plane + planeStride + x, Round(_mm256_mul_pd(i, four)));
        StoreFour(plane + 2 * planeStride + x, Round(_mm256_mul_pd(q, four)));
    }
    if (x < count) ImportRowExact_c(pixels + 4 * x, plane + x, planeStride, count - x, table);
}

CORVANE_AVX2 void ExportRowExact_avx2(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                                      const int16_t* table) {
    int32_t x = 0;
    for (; x + 4 <= count; x += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 4 * x), PlainExportFour(plane + x, planeStride));
    }
    if (x < count) ExportRowExact_c(pixels + 4 * x, plane + x, planeStride, count - x, table);
}

CORVANE_AVX2 void ExportRowKeepAlphaExact_avx2(uint8_t* pixels, const int16_t* plane, int32_t planeStride,
                                               int32_t count, const int16_t* table, const uint8_t* alphaSource) {
    const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + 4 <= count; x += 4) {
        const __m128i alpha =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alphaSource + 4 * x)), alphaMask);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 4 * x),
                         _mm_or_si128(PlainExportFour(plane + x, planeStride), alpha));
    }
    if (x < count) {
        ExportRowKeepAlphaExact_c(pixels + 4 * x, plane + x, planeStride, count - x, table, alphaSource + 4 * x);
    }
}

CORVANE_AVX2 void ImportRowLane16_avx2(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count,
                                       const int16_t* table) {
    const __m256i kYb = Splat(table[0]), kIg = Splat(table[1]), kQr = Splat(table[2]);
    const __m256i kYr = Splat(table[4]), kIb = Splat(table[5]), kQg = Splat(table[6]);
    const __m256i kYg = Splat(table[8]), kIr = Splat(table[9]), kQb = Splat(table[10]);
    const __m256i kRound = Splat(table[12]);
    int32_t x = 0;
    for (; x + kStep <= count; x += kStep) {
        const auto [b, g, r] = SplitColours(pixels + 4 * x);
        Store(plane + x, ImportLane(b, kYb, r, kYr, g, kYg, kRound));
        Store(plane + planeStride + x, ImportLane(g, kIg, b, kIb, r, kIr, kRound));
        Store(plane + 2 * planeStride + x, ImportLane(r, kQr, g, kQg, b, kQb, kRound));
    }
    if (x < count) ImportRowLane16_sse2(pixels + 4 * x, plane + x, planeStride, count - x, table);
}

CORVANE_AVX2 void ExportRowLane16_avx2(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                                       const int16_t* table) {
    const ExportCoefficients k(table);
    int32_t x = 0;
    for (; x + kStep <= count; x += kStep) {
        const Sixteen out = ExportSixteen(plane + x, planeStride, k);
        Store(pixels + 4 * x, out.lo);
        Store(pixels + 4 * x + 32, out.hi);
    }
    if (x < count) ExportRowLane16_sse2(pixels + 4 * x, plane + x, planeStride, count - x, table);
}

CORVANE_AVX2 void ExportRowKeepAlphaLane16_avx2(uint8_t* pixels, const int16_t* plane, int32_t planeStride,
                                                int32_t count, const int16_t* table, const uint8_t* alphaSource) {
    const ExportCoefficients k(table);
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + kStep <= count; x += kStep) {
        const Sixteen out = ExportSixteen(plane + x, planeStride, k);
        Store(pixels + 4 * x, _mm256_blendv_epi8(out.lo, Load(alphaSource + 4 * x), alpha));
        Store(pixels + 4 * x + 32, _mm256_blendv_epi8(out.hi, Load(alphaSource + 4 * x + 32), alpha));
    }
    if (x < count) {
        ExportRowKeepAlphaLane16_sse2(pixels + 4 * x, plane + x, planeStride, count - x, table, alphaSource + 4 * x);
    }
}

// Both arithmetics have AVX2 forms here.
void InitConversionKernels_avx2(ConversionKernels& k, KernelFamily family) {
    const bool lanes = family != KernelFamily::Exact;
    k.ImportRow = family == KernelFamily::Lane16 ? ImportRowLane16_avx2 : ImportRowExact_avx2;
    k.ExportRow = lanes ? ExportRowLane16_avx2 : ExportRowExact_avx2;
    k.ExportRowKeepAlpha = lanes ? ExportRowKeepAlphaLane16_avx2 : ExportRowKeepAlphaExact_avx2;
}

}  // namespace corvane

#endif  // CORVANE_HAVE_AVX2
