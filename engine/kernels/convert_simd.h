// The fast colour conversion kernels written once over an operation set O
// (sse2::Ops, avx2::Ops): O::kLanes pixels per step with the 16-bit lane
// operations of the Lane16_c kernels, so every stored value is bit-identical
// to them; the rest of a row goes through `Tail`, the next narrower form.
// Built into each level as simd_body.h describes.
#pragma once

#include "engine/kernels/simd_body.h"

#include <cstdint>

#include "engine/kernels/convert_kernels.h"

namespace corvane::simd {
namespace {

// mulhi(a0, k0) + mulhi(a1, k1) + mulhi(a2, k2) + round, shifted right by 2.
template <class O>
CORVANE_TARGET inline typename O::V ImportLane(typename O::V a0, typename O::V k0, typename O::V a1, typename O::V k1,
                                               typename O::V a2, typename O::V k2, typename O::V round) {
    auto s = O::MulHi(a0, k0);
    s = O::Add(s, O::MulHi(a1, k1));
    s = O::Add(s, O::MulHi(a2, k2));
    return O::Sar(O::Add(s, round), 2);
}

template <class O, ImportRowKernel Tail>
CORVANE_TARGET void ImportRow(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count,
                              const int16_t* table) {
    const auto kYb = O::Splat(table[0]), kIg = O::Splat(table[1]), kQr = O::Splat(table[2]);
    const auto kYr = O::Splat(table[4]), kIb = O::Splat(table[5]), kQg = O::Splat(table[6]);
    const auto kYg = O::Splat(table[8]), kIr = O::Splat(table[9]), kQb = O::Splat(table[10]);
    const auto kRound = O::Splat(table[12]);
    int32_t x = 0;
    for (; x + O::kLanes <= count; x += O::kLanes) {
        typename O::V b, g, r;
        O::SplitColours(pixels + 4 * x, b, g, r);
        O::Store(plane + x, ImportLane<O>(b, kYb, r, kYr, g, kYg, kRound));
        O::Store(plane + planeStride + x, ImportLane<O>(g, kIg, b, kIb, r, kIr, kRound));
        O::Store(plane + 2 * planeStride + x, ImportLane<O>(r, kQr, g, kQg, b, kQb, kRound));
    }
    if (x < count) Tail(pixels + 4 * x, plane + x, planeStride, count - x, table);
}

// The output table's coefficients, broadcast once per row.
template <class O>
struct ExportCoefficients {
    typename O::V round, ri, rq, gi, gq, bi, bq;
    CORVANE_TARGET explicit ExportCoefficients(const int16_t* t)
        : round(O::Splat(t[0])), ri(O::Splat(t[4])), rq(O::Splat(t[8])), gi(O::Splat(t[12])),
          gq(O::Splat(t[16])), bi(O::Splat(t[20])), bq(O::Splat(t[24])) {}
};

// One output colour in lanes, before saturation.
template <class O>
CORVANE_TARGET inline typename O::V Colour(typename O::V base, typename O::V ti, typename O::V tq, typename O::V ki,
                                           typename O::V kq) {
    const auto v = O::Add(base, O::MulHi(ti, ki));
    return O::Sar(O::Add(v, O::MulHi(tq, kq)), 5);
}

// Converts kLanes pixels with alpha 0 into `lo` and `hi`, the first and the
// second half of them; the colours are saturated to 0 .. 255.
template <class O>
CORVANE_TARGET inline void ExportPixels(const int16_t* plane, int32_t stride, const ExportCoefficients<O>& k,
                                        typename O::V& lo, typename O::V& hi) {
    const auto y = O::Load(plane), i = O::Load(plane + stride), q = O::Load(plane + 2 * stride);
    const auto base = O::Add(O::Shl(y, 3), k.round);
    const auto ti = O::Shl(i, 5), tq = O::Shl(q, 5);
    O::JoinColours(Colour<O>(base, ti, tq, k.bi, k.bq), Colour<O>(base, ti, tq, k.gi, k.gq),
                   Colour<O>(base, ti, tq, k.ri, k.rq), lo, hi);
}

template <class O, ExportRowKernel Tail>
CORVANE_TARGET void ExportRow(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                              const int16_t* table) {
    const ExportCoefficients<O> k(table);
    constexpr int32_t kHalf = 2 * O::kLanes;  // bytes of half the pixels
    int32_t x = 0;
    for (; x + O::kLanes <= count; x += O::kLanes) {
        typename O::V lo, hi;
        ExportPixels<O>(plane + x, planeStride, k, lo, hi);
        O::Store(pixels + 4 * x, lo);
        O::Store(pixels + 4 * x + kHalf, hi);
    }
    if (x < count) Tail(pixels + 4 * x, plane + x, planeStride, count - x, table);
}

template <class O, ExportRowKeepAlphaKernel Tail>
CORVANE_TARGET void ExportRowKeepAlpha(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                                       const int16_t* table, const uint8_t* alphaSource) {
    const ExportCoefficients<O> k(table);
    const auto alphaMask = O::Set32(int32_t(0xFF000000u));
    constexpr int32_t kHalf = 2 * O::kLanes;
    int32_t x = 0;
    for (; x + O::kLanes <= count; x += O::kLanes) {
        typename O::V lo, hi;
        ExportPixels<O>(plane + x, planeStride, k, lo, hi);
        O::Store(pixels + 4 * x, O::Or(lo, O::And(O::Load(alphaSource + 4 * x), alphaMask)));
        O::Store(pixels + 4 * x + kHalf, O::Or(hi, O::And(O::Load(alphaSource + 4 * x + kHalf), alphaMask)));
    }
    if (x < count) Tail(pixels + 4 * x, plane + x, planeStride, count - x, table, alphaSource + 4 * x);
}

// The lane kernels of O over those of `Narrower` (ConversionReference or the
// forms of a narrower O).
template <class O, class Narrower>
struct ConversionForms {
    static constexpr ImportRowKernel ImportRow = simd::ImportRow<O, Narrower::ImportRow>;
    static constexpr ExportRowKernel ExportRow = simd::ExportRow<O, Narrower::ExportRow>;
    static constexpr ExportRowKeepAlphaKernel ExportRowKeepAlpha =
        simd::ExportRowKeepAlpha<O, Narrower::ExportRowKeepAlpha>;
};

struct ConversionReference {
    static constexpr ImportRowKernel ImportRow = ImportRowLane16_c;
    static constexpr ExportRowKernel ExportRow = ExportRowLane16_c;
    static constexpr ExportRowKeepAlphaKernel ExportRowKeepAlpha = ExportRowKeepAlphaLane16_c;
};

// Installs the lane kernels of `Forms` (the fast families only).
template <class Forms>
void InstallConversionKernels(ConversionKernels& k, KernelFamily family) {
    if (family == KernelFamily::Exact) return;
    if (family == KernelFamily::Lane16) k.ImportRow = Forms::ImportRow;
    k.ExportRow = Forms::ExportRow;
    k.ExportRowKeepAlpha = Forms::ExportRowKeepAlpha;
}

}  // namespace
}  // namespace corvane::simd
