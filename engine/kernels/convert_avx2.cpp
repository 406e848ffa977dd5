// The colour conversion's AVX2 level. The fast family's kernels are the
// bodies of convert_simd.h over sixteen pixels per step, finishing rows with
// their SSE2 forms. The plain family's are this level's own: the plain
// kernels' double-precision operations in the same order, four pixels per
// step, so every result is bit-identical to the plain kernels. Every function
// here is compiled for AVX2 on its own and runs only where DetectSimdLevel()
// found it.
#include "engine/kernels/convert_kernels.h"

#if CORVANE_HAVE_AVX2
#include "engine/kernels/avx2_ops.h"
#include "engine/kernels/sse2_ops.h"

#define CORVANE_TARGET CORVANE_AVX2
#include "engine/kernels/convert_simd.h"

namespace corvane {

namespace {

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

// The plain family's forms are this level's own; the fast family's come
// from the shared bodies, finishing rows with their SSE2 forms.
void InitConversionKernels_avx2(ConversionKernels& k, KernelFamily family) {
    using simd::ConversionForms;
    simd::InstallConversionKernels<ConversionForms<avx2::Ops, ConversionForms<sse2::Ops, simd::ConversionReference>>>(
        k, family);
    if (family != KernelFamily::Lane16) k.ImportRow = ImportRowExact_avx2;
    if (family != KernelFamily::Exact) return;
    k.ExportRow = ExportRowExact_avx2;
    k.ExportRowKeepAlpha = ExportRowKeepAlphaExact_avx2;
}

}  // namespace corvane

#endif  // CORVANE_HAVE_AVX2
