// The fast lifting kernels written once over an operation set O
// (sse2::Ops, avx2::Ops: O::kLanes 16-bit lanes per vector) with the
// wrap-around sums and arithmetic shifts of the Lane16_c kernels, so every
// stored value is bit-identical to them. Vertical passes lift kLanes columns
// at a time, the last count mod kLanes columns by the scalar reference
// lifting; horizontal passes lift kLanes pairs of a row at a time, splitting
// 2 * kLanes samples into their even and odd halves, and end a row on an
// overlapping group. Rows of fewer than kLanes pairs go through the
// reference.
// Built into each level as simd_body.h describes.
#pragma once

#include "engine/kernels/simd_body.h"

#include <cstddef>
#include <cstdint>

#include "engine/kernels/wavelet_kernels.h"
#include "engine/kernels/wavelet_lifting.h"

namespace corvane::simd {
namespace {

using lifting::Lane16Divisions;

// (a + b) div 2 and (a + b) div 4 of the fast arithmetic.
template <class O>
CORVANE_TARGET inline typename O::V Mean(typename O::V a, typename O::V b) {
    return O::Sar(O::Add(a, b), 1);
}
template <class O>
CORVANE_TARGET inline typename O::V Quarter(typename O::V a, typename O::V b) {
    return O::Sar(O::Add(a, b), 2);
}

// One group of kLanes forward pairs, given the even samples of the next
// group (only its lane 0 counts) and the high values of the previous one
// (only its last lane). The first pair of a line updates with H[0] div 2,
// the last one has no next even sample: H[m-1] = x[2m-1] - x[2m-2]. Stores
// and returns the high values.
template <class O>
CORVANE_TARGET inline typename O::V ForwardGroup(typename O::V even, typename O::V odd, typename O::V nextEven,
                                                 typename O::V highPrev, bool first, bool last, int16_t* low,
                                                 int16_t* high) {
    auto h = O::Sub(odd, Mean<O>(even, O::NextLanes(even, nextEven)));
    if (last) h = O::WithLastLane(h, O::Sub(odd, even));
    auto l = O::Add(even, Quarter<O>(O::PreviousLanes(h, highPrev), h));
    if (first) l = O::WithFirstLane(l, O::Add(even, O::Sar(h, 1)));
    O::Store(high, h);
    O::Store(low, l);
    return h;
}

// The even samples of the inverse group at `low` (only the last lane of
// highPrev counts); the first one of a line is L[0] - H[0] div 2.
template <class O>
CORVANE_TARGET inline typename O::V InverseEvens(const int16_t* low, typename O::V h, typename O::V highPrev,
                                                 bool first) {
    const auto l = O::Load(low);
    const auto even = O::Sub(l, Quarter<O>(O::PreviousLanes(h, highPrev), h));
    return first ? O::WithFirstLane(even, O::Sub(l, O::Sar(h, 1))) : even;
}

// One row, kLanes pairs per group. Each group takes the neighbouring lanes
// it needs from the groups next to it, computed one group ahead. Where the
// row does not end on a whole group, the last group overlaps the one before
// it and lifts some pairs a second time, with the same results.
template <class O>
CORVANE_TARGET void LiftRowForward(const int16_t* x, int16_t* low, int16_t* high, int32_t m) {
    constexpr int32_t kLanes = O::kLanes;
    if (m < kLanes) {
        lifting::LiftForward<Lane16Divisions>(x, 1, low, high, 1, m, 1);
        return;
    }
    typename O::V even, odd;
    O::SplitPairs(x, even, odd);
    auto h = O::Zero();
    int32_t k = 0;
    for (; k + 2 * kLanes <= m; k += kLanes) {
        typename O::V nextEven, nextOdd;
        O::SplitPairs(x + 2 * (k + kLanes), nextEven, nextOdd);
        h = ForwardGroup<O>(even, odd, nextEven, h, k == 0, false, low + k, high + k);
        even = nextEven;
        odd = nextOdd;
    }
    const int32_t last = m - kLanes;
    if (k < last) {
        ForwardGroup<O>(even, odd, O::Set16(x[2 * (k + kLanes)]), h, k == 0, false, low + k, high + k);
        O::SplitPairs(x + 2 * last, even, odd);
        h = O::Set16(high[last - 1]);
    }
    ForwardGroup<O>(even, odd, even, h, last == 0, true, low + last, high + last);
}

// The inverse of LiftRowForward, grouped the same way.
template <class O>
CORVANE_TARGET void LiftRowInverse(const int16_t* low, const int16_t* high, int16_t* x, int32_t m) {
    constexpr int32_t kLanes = O::kLanes;
    if (m < kLanes) {
        lifting::LiftInverse<Lane16Divisions>(low, high, 1, x, 1, m, 1);
        return;
    }
    auto h = O::Load(high);
    auto even = InverseEvens<O>(low, h, O::Zero(), true);
    int32_t k = 0;
    for (; k + 2 * kLanes <= m; k += kLanes) {
        const auto hNext = O::Load(high + k + kLanes);
        const auto evenNext = InverseEvens<O>(low + k + kLanes, hNext, h, false);
        O::StorePairs(x + 2 * k, even, O::Add(h, Mean<O>(even, O::NextLanes(even, evenNext))));
        h = hNext;
        even = evenNext;
    }
    const int32_t last = m - kLanes;
    if (k < last) {
        const int16_t nextEven =
            lanes::Sub(low[k + kLanes], Lane16Divisions::Quarter(high[k + kLanes - 1], high[k + kLanes]));
        O::StorePairs(x + 2 * k, even, O::Add(h, Mean<O>(even, O::NextLanes(even, O::Set16(nextEven)))));
        h = O::Load(high + last);
        even = InverseEvens<O>(low + last, h, O::Set16(high[last - 1]), false);
    }
    // The last odd sample is H[m-1] + x[2m-2].
    const auto odd = O::Add(h, Mean<O>(even, O::NextLanes(even, even)));
    O::StorePairs(x + 2 * last, even, O::WithLastLane(odd, O::Add(h, even)));
}

// kLanes columns at a time; the last count % kLanes columns by the
// reference (columns are independent).
template <class O>
CORVANE_TARGET void LiftPairForward(const int16_t* even, const int16_t* odd, const int16_t* nextEven,
                                    const int16_t* highPrev, int16_t* low, int16_t* high, int32_t count) {
    const int32_t grouped = count - count % O::kLanes;
    for (int32_t c = 0; c < grouped; c += O::kLanes) {
        const auto e = O::Load(even + c), o = O::Load(odd + c);
        const auto h = O::Sub(o, nextEven != nullptr ? Mean<O>(e, O::Load(nextEven + c)) : e);
        const auto update = highPrev != nullptr ? Quarter<O>(O::Load(highPrev + c), h) : O::Sar(h, 1);
        O::Store(high + c, h);
        O::Store(low + c, O::Add(e, update));
    }
    lifting::LiftPairForward<Lane16Divisions>(even + grouped, odd + grouped, nextEven ? nextEven + grouped : nullptr,
                                              highPrev ? highPrev + grouped : nullptr, low + grouped, high + grouped,
                                              count - grouped);
}

template <class O>
CORVANE_TARGET void LiftPairInverse(const int16_t* low, const int16_t* high, const int16_t* highPrev,
                                    const int16_t* prevEven, int16_t* even, int16_t* odd, int32_t count) {
    const int32_t grouped = count - count % O::kLanes;
    for (int32_t c = 0; c < grouped; c += O::kLanes) {
        if (highPrev == nullptr) {
            O::Store(even + c, O::Sub(O::Load(low + c), O::Sar(O::Load(high + c), 1)));
            continue;
        }
        const auto hPrev = O::Load(highPrev + c);
        const auto e = O::Sub(O::Load(low + c), Quarter<O>(hPrev, O::Load(high + c)));
        O::Store(even + c, e);
        O::Store(odd + c, O::Add(hPrev, Mean<O>(O::Load(prevEven + c), e)));
    }
    lifting::LiftPairInverse<Lane16Divisions>(low + grouped, high + grouped, highPrev ? highPrev + grouped : nullptr,
                                              prevEven ? prevEven + grouped : nullptr, even + grouped,
                                              odd ? odd + grouped : nullptr, count - grouped);
}

template <class O>
CORVANE_TARGET void ForwardHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                                int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    lifting::ForwardRows(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes, bandSize,
                         LiftRowForward<O>);
}

template <class O>
CORVANE_TARGET void InverseHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                                int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize) {
    lifting::InverseRows(work, nextImage, band0, width, height, levelRowBytes, nextLevelRowBytes, bandSize,
                         LiftRowInverse<O>);
}

template <class O>
CORVANE_TARGET void ForwardVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                                int32_t levelRowBytes, int32_t, int32_t) {
    lifting::ForwardColumns(image, workLow, workHigh, width, height, levelRowBytes, LiftPairForward<O>);
}

template <class O>
CORVANE_TARGET void InverseVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                                int32_t levelRowBytes, int32_t, int32_t) {
    lifting::InverseColumns(image, workLow, workHigh, width, height, levelRowBytes, LiftPairInverse<O>);
}

// Installs the lane kernels of O.
template <class O>
void InstallWaveletKernels(WaveletKernels& k, KernelFamily family) {
    if (family == KernelFamily::Exact) return;
    k.ForwardHorz = ForwardHorz<O>;
    k.ForwardVert = ForwardVert<O>;
    k.InverseHorz = InverseHorz<O>;
    k.InverseVert = InverseVert<O>;
    k.LiftRowForward = LiftRowForward<O>;
    k.LiftPairForward = LiftPairForward<O>;
    k.LiftRowInverse = LiftRowInverse<O>;
}

}  // namespace
}  // namespace corvane::simd
