// The shrinkage's SIMD kernels, written once over an operation set O
// (sse2::Ops, avx2::Ops: O::kLanes 16-bit lanes per vector) with the lane
// operations of the Lane16_c kernels, so that every stored value is
// bit-identical to them. Whatever does not fill a step goes through `Tail`,
// the next narrower form of the same kernel.
// Built into each level as simd_body.h describes.
#pragma once

#include "engine/kernels/simd_body.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/kernels/shrink_kernels.h"
#include "engine/kernels/summed_rows.h"

namespace corvane::simd {
namespace {

// Elements the fast form compares signed, in groups of four.
constexpr int32_t kSignedGroup = 4;

// Sets the mask bytes of the lanes that are all ones to 0xFF, the fast
// form's kept value; the other bytes keep what they hold.
template <class O>
CORVANE_TARGET inline void MarkLanes(uint8_t* mask, typename O::V lanes) {
    O::StoreLaneBytes(mask, O::Or(O::LoadLaneBytes(mask), O::LaneBytes(lanes)));
}

// Box sums over table rows (0, rowDistance] and columns (c, c + width] of
// kLanes / 2 outputs starting at c.
template <class O>
CORVANE_TARGET inline typename O::V BoxSums(const int32_t* table, ptrdiff_t rowDistance, int32_t c, int32_t width) {
    const int32_t* below = table + rowDistance;
    const auto a = O::Sub32(O::Load(below + c + width), O::Load(table + c + width));
    return O::Add32(O::Sub32(a, O::Load(below + c)), O::Load(table + c));
}

// Means of the boxes of kLanes outputs starting at c: the sums' low 16 bits
// times the scale, high half.
template <class O>
CORVANE_TARGET inline typename O::V BoxMeans(const int32_t* table, ptrdiff_t rowDistance, int32_t c, int32_t width) {
    const auto lo = O::LowHalf32(BoxSums<O>(table, rowDistance, c, width));
    const auto hi = O::LowHalf32(BoxSums<O>(table, rowDistance, c + O::kLanes / 2, width));
    return O::MulHi(O::Pack32(lo, hi), O::Splat(kBoxMeanScale));
}

// HighBit(abs(a - (mean1 + mean2) div 2) + 2) of each lane, the deviation
// read as unsigned.
template <class O>
CORVANE_TARGET inline typename O::V Contrast(typename O::V approx, typename O::V mean1, typename O::V mean2) {
    const auto mean = O::Sar(O::Add(mean1, mean2), 1);
    const auto deviation = O::Add(O::Abs(O::Sub(approx, mean)), O::Set16(2));
    return O::Pack32(O::HighBit32(O::WidenLo16(deviation)), O::HighBit32(O::WidenHi16(deviation)));
}

// A summed-area row (summed_rows.h), kLanes / 2 running sums per step: a
// prefix sum within the step and the running total carried from step to
// step.
template <class O, bool kSubtract>
CORVANE_TARGET void AccumulateRow(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance) {
    constexpr int32_t kSums = O::kLanes / 2;
    if (n <= 0) return;
    const int32_t* old = tableRow - rowDistance;
    summed::AccumulateHead<kSubtract>(samples, tableRow, old);
    auto running = O::Zero();
    int32_t k = 0;
    for (; k + kSums <= n; k += kSums) {
        const auto sums = O::Add32(O::PrefixSum32(O::LoadWiden32(samples + k)), running);
        const auto base = O::Load(old + 3 + k);
        O::Store(tableRow + 3 + k, kSubtract ? O::Sub32(base, sums) : O::Add32(base, sums));
        running = O::BroadcastLast32(sums);
    }
    summed::AccumulateTail<kSubtract>(samples, tableRow, old, n, k, uint32_t(O::First32(running)));
}

template <class O>
CORVANE_TARGET void SumRowDown(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance) {
    AccumulateRow<O, false>(samples, tableRow, n, rowDistance);
}

template <class O>
CORVANE_TARGET void SumRowUp(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance) {
    AccumulateRow<O, true>(samples, tableRow, n, rowDistance);
}

template <class O, ApplyGainKernel Tail>
CORVANE_TARGET void ApplyGain(int16_t* coef, const uint8_t* mask, int32_t n, int32_t e, int32_t m) {
    const auto kept = O::Splat(int32_t(uint32_t(m) << 9));
    const auto unkept = O::Splat(int32_t(uint32_t(e) << 4));
    int32_t i = 0;
    for (; i + O::kLanes <= n; i += O::kLanes) {
        const auto isUnkept = O::CmpEq(O::WidenBytes(O::LoadLaneBytes(mask + i)), O::Zero());
        const auto factor = O::Select(isUnkept, kept, unkept);
        O::Store(coef + i, O::MulHi(O::Shl(O::Load(coef + i), 2), factor));
    }
    if (i < n) Tail(coef + i, mask + i, n - i, e, m);
}

// Whole groups of four compare signed; the tail finishes the row, and since
// every step is a multiple of four the unsigned tail stays the last n mod 4
// elements.
template <class O, MarkPairsKernel Tail>
CORVANE_TARGET void MarkPairs(const int16_t* coef, uint8_t* mask, int32_t n, int32_t partner, int32_t limit,
                              const int16_t* contrast) {
    const auto lim = O::Splat(limit);
    const int32_t groupEnd = n - n % kSignedGroup;
    int32_t i = 0;
    for (; i + O::kLanes <= groupEnd; i += O::kLanes) {
        const auto sum = O::Add(O::Abs(O::Load(coef + i)), O::Abs(O::Load(coef + i + partner)));
        const auto over = O::CmpGt(O::MulLo(sum, O::Load(contrast + i)), lim);
        MarkLanes<O>(mask + i, over);
        MarkLanes<O>(mask + i + partner, over);
    }
    if (i < n) Tail(coef + i, mask + i, n - i, partner, limit, contrast + i);
}

// All ones in the lanes whose magnitude reaches the threshold.
template <class O>
CORVANE_TARGET inline typename O::V Reached(const int16_t* coef, typename O::V threshold) {
    return O::AndNot(O::CmpGt(threshold, O::Abs(O::Load(coef))), O::Ones());
}

// The three bands' bytes of kLanes positions per step, stored whole.
template <class O, MarkColourKernel Tail>
CORVANE_TARGET void MarkColour(const int16_t* coef, uint8_t* mask, int32_t n, int32_t bandSize, int32_t threshold) {
    const auto t = O::Splat(threshold);
    int32_t i = 0;
    for (; i + O::kLanes <= n; i += O::kLanes) {
        const auto diagonal = Reached<O>(coef + i + 2 * bandSize, t);
        const auto first = O::Or(Reached<O>(coef + i, t), diagonal);
        const auto second = O::Or(Reached<O>(coef + i + bandSize, t), diagonal);
        O::StoreLaneBytes(mask + i, O::LaneBytes(first));
        O::StoreLaneBytes(mask + i + bandSize, O::LaneBytes(second));
        O::StoreLaneBytes(mask + i + 2 * bandSize, O::LaneBytes(diagonal));
    }
    if (i < n) Tail(coef + i, mask + i, n - i, bandSize, threshold);
}

// kLanes parents to 2 * kLanes children per step.
template <class O, SpreadToChildrenKernel Tail>
CORVANE_TARGET void SpreadToChildren(const uint8_t* parentMask, uint8_t* childMask, int32_t n) {
    const auto kept = O::Splat(0x0707);
    int32_t i = 0;
    for (; i + O::kLanes <= n; i += O::kLanes) {
        const auto both = O::DoubleBytes(O::NonZeroBytes(O::LoadLaneBytes(parentMask + i)));
        O::Store(childMask + 2 * i, O::Select(both, O::Load(childMask + 2 * i), kept));
    }
    if (i < n) Tail(parentMask + i, childMask + 2 * i, n - i);
}

// kLanes parents per step. A lane of the child mask holds both mask bytes of
// one parent's children; a 32-bit lane of child signs holds both children's
// signs, compared with the parent's sign doubled.
template <class O, RaiseParentsKernel Tail>
CORVANE_TARGET void RaiseParents(const int16_t* childCoef, const int16_t* parentCoef, int32_t n,
                                 const uint8_t* childMask, uint8_t* parentMask) {
    const auto zero = O::Zero();
    const auto raisedValue = O::SetBytes(7);
    int32_t j = 0;
    for (; j + O::kLanes <= n; j += O::kLanes) {
        const auto noneKept = O::CmpEq(O::Load(childMask + 2 * j), zero);
        const auto parentSign = O::Sar(O::Load(parentCoef + j), 15);
        const auto signsLo = O::Xor(O::Sar(O::Load(childCoef + 2 * j), 15), O::DoubleLo(parentSign));
        const auto signsHi = O::Xor(O::Sar(O::Load(childCoef + 2 * j + O::kLanes), 15), O::DoubleHi(parentSign));
        const auto sameSigns = O::Pack32(O::CmpEq32(signsLo, zero), O::CmpEq32(signsHi, zero));
        const auto raise = O::AndNot(O::Or(noneKept, sameSigns), O::Ones());
        O::StoreLaneBytes(parentMask + j,
                          O::Select(O::LaneBytes(raise), O::LoadLaneBytes(parentMask + j), raisedValue));
    }
    if (j < n) Tail(childCoef + 2 * j, parentCoef + j, n - j, childMask + 2 * j, parentMask + j);
}

// kLanes outputs of both rows per step. The outputs depend on the inputs
// only, so a row that does not end on a whole step ends with a step that
// overlaps the one before it; rows shorter than a step go through the tail.
template <class O, ContrastRowsKernel Tail>
CORVANE_TARGET void ContrastRows(const int32_t* table, int32_t rowLength, const int16_t* approx, int16_t* contrastH,
                                 int16_t* contrastV, int32_t n) {
    if (n < O::kLanes) {
        Tail(table, rowLength, approx, contrastH, contrastV, n);
        return;
    }
    const ptrdiff_t wide = ptrdiff_t(kWideBoxRows) * rowLength, tall = ptrdiff_t(kTallBoxRows) * rowLength;
    const int32_t* lower = table + ptrdiff_t(kBelowBoxRow) * rowLength;
    for (int32_t c = 0;; c += O::kLanes) {
        c = std::min(c, n - O::kLanes);
        const auto above = BoxMeans<O>(table, wide, c, kWideBoxColumns);
        const auto below = BoxMeans<O>(lower, wide, c, kWideBoxColumns);
        const auto left = BoxMeans<O>(table, tall, c, kTallBoxColumns);
        const auto right = BoxMeans<O>(table, tall, c + kRightBoxColumn, kTallBoxColumns);
        const auto a = O::Load(approx + c);
        O::Store(contrastV + c, Contrast<O>(a, above, below));
        O::Store(contrastH + c, Contrast<O>(a, left, right));
        if (c + O::kLanes >= n) break;
    }
}

// The lane kernels of O, each finishing its rows with the same kernel of
// `Narrower` (ShrinkReference or the forms of a narrower O).
template <class O, class Narrower>
struct ShrinkForms {
    static constexpr SumRowKernel SumRowDown = simd::SumRowDown<O>;
    static constexpr SumRowKernel SumRowUp = simd::SumRowUp<O>;
    static constexpr ApplyGainKernel ApplyGain = simd::ApplyGain<O, Narrower::ApplyGain>;
    static constexpr MarkPairsKernel MarkPairs = simd::MarkPairs<O, Narrower::MarkPairs>;
    static constexpr MarkColourKernel MarkColour = simd::MarkColour<O, Narrower::MarkColour>;
    static constexpr SpreadToChildrenKernel SpreadToChildren = simd::SpreadToChildren<O, Narrower::SpreadToChildren>;
    static constexpr RaiseParentsKernel RaiseParents = simd::RaiseParents<O, Narrower::RaiseParents>;
    static constexpr ContrastRowsKernel ContrastRows = simd::ContrastRows<O, Narrower::ContrastRows>;
};

// The tails of the narrowest forms: the lane references.
struct ShrinkReference {
    static constexpr ApplyGainKernel ApplyGain = ApplyGainLane16_c;
    static constexpr MarkPairsKernel MarkPairs = MarkPairsLane16_c;
    static constexpr MarkColourKernel MarkColour = MarkColourLane16_c;
    static constexpr SpreadToChildrenKernel SpreadToChildren = SpreadToChildrenLane16_c;
    static constexpr RaiseParentsKernel RaiseParents = RaiseParentsLane16_c;
    static constexpr ContrastRowsKernel ContrastRows = ContrastRowsLane16_c;
};

// Installs the lane kernels of `Forms` over those of the level below.
template <class Forms>
void InstallShrinkKernels(ShrinkKernels& k, KernelFamily family) {
    if (family == KernelFamily::Exact) return;
    k.SumRowDown = Forms::SumRowDown;
    k.SumRowUp = Forms::SumRowUp;
    k.ApplyGain = Forms::ApplyGain;
    k.MarkPairs = Forms::MarkPairs;
    k.MarkColour = Forms::MarkColour;
    k.SpreadToChildren = Forms::SpreadToChildren;
    k.ContrastRows = Forms::ContrastRows;
    if (family == KernelFamily::Lane16) k.RaiseParents = Forms::RaiseParents;
}

}  // namespace
}  // namespace corvane::simd
