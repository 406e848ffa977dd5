// The tape filter's lane row and the dynamic reduction's motion and blend
// rows, written once over an operation set O (sse2::Ops, avx2::Ops) with the
// lane arithmetic of VHSRowLane16_c, MotionRowLane16_c and BlendRowLane16_c,
// bit-identical to them. Steps cover whole groups of four samples; the rest
// of a row goes through `Tail`, the next narrower form (the references keep
// the plain arithmetic for the last count mod 4 samples).
// Built into each level as simd_body.h describes.
#pragma once

#include "engine/kernels/simd_body.h"

#include <cstddef>
#include <cstdint>

#include "engine/kernels/dynamic_kernels.h"
#include "engine/kernels/tape_kernels.h"

namespace corvane::simd {
namespace {

// The exact |a - b| < limit of lanes, whatever the 32-bit limit.
template <class O>
struct DifferenceBound {
    CORVANE_TARGET explicit DifferenceBound(int32_t limit)
        : never(limit <= 0), always(limit > 65535), prepared(O::UnsignedLimit(limit)) {}
    // max - min is the unsigned distance.
    CORVANE_TARGET typename O::V Below(typename O::V a, typename O::V b) const {
        if (never) return O::Zero();
        if (always) return O::Ones();
        return O::UnsignedBelow(O::Sub(O::Max(a, b), O::Min(a, b)), prepared);
    }
    bool never, always;
    typename O::V prepared;
};

// |a - b| of lanes after a wrap-around difference; -32768 stays -32768.
template <class O>
CORVANE_TARGET inline typename O::V AbsDiff(typename O::V a, typename O::V b) {
    return O::Abs(O::Sub(a, b));
}

template <class O, VHSRowKernel Tail>
CORVANE_TARGET void VHSRow(const int16_t* src, int16_t* dst, int32_t count, int32_t pitch) {
    const int16_t* above = src - pitch;
    const int16_t* below = src + pitch;
    int32_t x = 0;
    for (; x + O::kLanes <= (count & ~3); x += O::kLanes) {
        const auto a = O::Load(above + x), b = O::Load(src + x), d = O::Load(below + x);
        const auto maximum = O::And(O::CmpGt(b, a), O::CmpGt(b, d));
        const auto minimum = O::And(O::CmpGt(a, b), O::CmpGt(d, b));
        O::Store(dst + x, O::Select(O::Or(maximum, minimum), b, O::Sar(O::Add(a, b), 1)));
    }
    Tail(src + x, dst + x, count - x, pitch);
}

// kLanes samples (kLanes / 2 blocks) per step: a block moves when either of
// its two samples' summed difference exceeds limit - 1.
template <class O, MotionRowKernel Tail>
CORVANE_TARGET void MotionRow(const int16_t* cur, const int16_t* prev, uint8_t* mask, int32_t planeDistance,
                              int32_t historyDistance, int32_t count, int32_t limit) {
    const ptrdiff_t p = planeDistance, h = historyDistance;
    const auto bound = O::Splat(int32_t(uint32_t(limit) - 1u));
    const auto mark = O::SetBytes(127);
    int32_t j = 0;
    for (; j + O::kLanes <= (count & ~3); j += O::kLanes) {
        auto d = AbsDiff<O>(O::Load(cur + j), O::Load(prev + j));
        d = O::Add(d, AbsDiff<O>(O::Load(cur + j + p), O::Load(prev + j + h)));
        d = O::Add(d, AbsDiff<O>(O::Load(cur + j + 2 * p), O::Load(prev + j + 2 * h)));
        // A block's two lanes as one 32-bit lane: still when both are.
        const auto still = O::CmpEq32(O::CmpGt(d, bound), O::Zero());
        const auto moving = O::AndNot(O::BlockBytes(still), mark);
        O::StoreBlockBytes(mask + j / 2, O::Or(O::LoadBlockBytes(mask + j / 2), moving));
    }
    Tail(cur + j, prev + j, mask + j / 2, planeDistance, historyDistance, count - j, limit);
}

// kLanes samples (kLanes / 2 blocks) per step: the six mask bytes of each
// block decide whether its two lanes may blend.
template <class O, BlendRowKernel Tail>
CORVANE_TARGET void BlendRow(int16_t* cur, const int16_t* prev, const uint8_t* mask, const uint8_t* maskAll,
                             int32_t bandSize, int32_t count, int32_t limit) {
    const ptrdiff_t band = bandSize;
    const DifferenceBound<O> below(limit);
    const auto five = O::Set16(5), three = O::Set16(3);
    int32_t j = 0;
    for (; j + O::kLanes <= (count & ~3); j += O::kLanes) {
        const ptrdiff_t v = j / 2;
        auto any = O::Or(O::LoadBlockBytes(mask + v), O::LoadBlockBytes(mask + v + band));
        any = O::Or(any, O::Or(O::LoadBlockBytes(mask + v + 2 * band), O::LoadBlockBytes(maskAll + v)));
        any = O::Or(any, O::Or(O::LoadBlockBytes(maskAll + v + band), O::LoadBlockBytes(maskAll + v + 2 * band)));
        const auto c = O::Load(cur + j), pr = O::Load(prev + j);
        const auto blend = O::And(O::ZeroBlocks(any), below.Below(c, pr));
        const auto mixed = O::Sar(O::Add(O::MulLo(c, five), O::MulLo(pr, three)), 3);
        O::Store(cur + j, O::Select(blend, c, mixed));
    }
    Tail(cur + j, prev + j, mask + j / 2, maskAll + j / 2, bandSize, count - j, limit);
}

// The row kernels of O over those of `Narrower` (RowsReference or the forms
// of a narrower O).
template <class O, class Narrower>
struct RowForms {
    static constexpr VHSRowKernel VHSRow = simd::VHSRow<O, Narrower::VHSRow>;
    static constexpr MotionRowKernel MotionRow = simd::MotionRow<O, Narrower::MotionRow>;
    static constexpr BlendRowKernel BlendRow = simd::BlendRow<O, Narrower::BlendRow>;
};

struct RowsReference {
    static constexpr VHSRowKernel VHSRow = VHSRowLane16_c;
    static constexpr MotionRowKernel MotionRow = MotionRowLane16_c;
    static constexpr BlendRowKernel BlendRow = BlendRowLane16_c;
};

template <class Forms>
void InstallTapeKernels(TapeKernels& k, KernelFamily family) {
    if (family != KernelFamily::Exact) k.VHSRow = Forms::VHSRow;
}

template <class Forms>
void InstallDynamicKernels(DynamicKernels& k, KernelFamily family) {
    if (family == KernelFamily::Exact) return;
    if (family == KernelFamily::Lane16) k.MotionRow = Forms::MotionRow;
    k.BlendRow = Forms::BlendRow;
}

}  // namespace
}  // namespace corvane::simd
