#include "engine/kernels/shrink_kernels.h"

#include <cstddef>
#include <cstdlib>

#include "engine/kernels/cascade.h"
#include "engine/kernels/lanes.h"
#include "engine/kernels/summed_rows.h"

namespace corvane {

namespace {

constexpr uint8_t kPlainKept = 7;
constexpr uint8_t kLaneKept = 0xFF;
// The fast kernels work in groups of this many lanes.
constexpr int32_t kLanes = 4;

// A 32-bit argument broadcast into 16-bit lanes keeps its low half.
inline int16_t Lane(int32_t v) { return int16_t(uint16_t(uint32_t(v))); }

inline bool Negative(int16_t v) { return v < 0; }

// Both the plain and the fast forms of the summed-area rows (summed_rows.h),
// the spread and the parent rule compute exact integer results, so they share
// these bodies.

void Spread(const uint8_t* parentMask, uint8_t* childMask, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (parentMask[i] != 0) {
            childMask[2 * i] = kPlainKept;
            childMask[2 * i + 1] = kPlainKept;
        }
    }
}

// A parent is raised when one of its two children is kept and the children
// do not both share the parent's sign (the top bit of the 16-bit value).
void Raise(const int16_t* childCoef, const int16_t* parentCoef, int32_t n, const uint8_t* childMask,
           uint8_t* parentMask) {
    for (int32_t j = 0; j < n; ++j) {
        const bool anyKept = (childMask[2 * j] | childMask[2 * j + 1]) != 0;
        const bool sign = Negative(parentCoef[j]);
        const bool sameSigns = Negative(childCoef[2 * j]) == sign && Negative(childCoef[2 * j + 1]) == sign;
        if (anyKept && !sameSigns) parentMask[j] = kPlainKept;
    }
}

// Sum over table rows (0, rows] and table columns (c0, c0 + columns] from
// the table position, in the table's modulo-2^32 arithmetic.
inline int32_t BoxSum(const int32_t* table, int32_t rowLength, int32_t rows, int32_t c0, int32_t columns) {
    const int32_t* below = table + ptrdiff_t(rows) * rowLength;
    const int32_t c1 = c0 + columns;
    return int32_t(uint32_t(below[c1]) - uint32_t(table[c1]) - uint32_t(below[c0]) + uint32_t(table[c0]));
}

// The four box sums around output c (see ContrastRowsKernel).
struct ContrastBoxes {
    int32_t above, below, left, right;
};

inline ContrastBoxes BoxSumsAround(const int32_t* table, int32_t rowLength, int32_t c) {
    const int32_t* lower = table + ptrdiff_t(kBelowBoxRow) * rowLength;
    return {BoxSum(table, rowLength, kWideBoxRows, c, kWideBoxColumns),
            BoxSum(lower, rowLength, kWideBoxRows, c, kWideBoxColumns),
            BoxSum(table, rowLength, kTallBoxRows, c, kTallBoxColumns),
            BoxSum(table, rowLength, kTallBoxRows, c + kRightBoxColumn, kTallBoxColumns)};
}

// The arithmetic of the contrast rows per family: a box mean from its sum,
// and the contrast of a sample against two means.
struct ExactContrast {
    static int16_t Mean(int32_t sum) { return int16_t(int64_t(sum) * kBoxMeanScale / 65536); }
    static int16_t Of(int16_t a, int16_t mean1, int16_t mean2) {
        const int32_t mean = (int32_t(mean1) + int32_t(mean2)) / 2;
        return int16_t(HighBit(uint32_t(std::abs(int32_t(a) - mean) + 2)));
    }
};

// The box sum's low 16 bits times the scale, high half; a 16-bit mean by an
// arithmetic shift, the deviation taken in 16 bits and its highest set bit
// read from the unsigned lane.
struct LaneContrast {
    static int16_t Mean(int32_t sum) { return lanes::MulHi(Lane(sum), Lane(kBoxMeanScale)); }
    static int16_t Of(int16_t a, int16_t mean1, int16_t mean2) {
        using namespace lanes;
        const int16_t deviation = Add(Abs(Sub(a, Sar(Add(mean1, mean2), 1))), 2);
        return int16_t(HighBit(uint16_t(deviation)));
    }
};

template <class Arithmetic>
void ContrastRowsOf(const int32_t* table, int32_t rowLength, const int16_t* approx, int16_t* contrastH,
                    int16_t* contrastV, int32_t n) {
    using A = Arithmetic;
    for (int32_t c = 0; c < n; ++c) {
        const ContrastBoxes box = BoxSumsAround(table, rowLength, c);
        contrastV[c] = A::Of(approx[c], A::Mean(box.above), A::Mean(box.below));
        contrastH[c] = A::Of(approx[c], A::Mean(box.left), A::Mean(box.right));
    }
}

inline int32_t PlainAbs(int16_t v) { return std::abs(int32_t(v)); }

}  // namespace

void ApplyGainExact_c(int16_t* coef, const uint8_t* mask, int32_t n, int32_t e, int32_t m) {
    for (int32_t i = 0; i < n; ++i) {
        const int64_t v = coef[i];
        coef[i] = int16_t(mask[i] != 0 ? v * m / 32 : v * e / 1024);
    }
}

void MarkPairsExact_c(const int16_t* coef, uint8_t* mask, int32_t n, int32_t partner, int32_t limit,
                      const int16_t* contrast) {
    for (int32_t i = 0; i < n; ++i) {
        const int64_t sum = PlainAbs(coef[i]) + PlainAbs(coef[i + partner]);
        if (sum * contrast[i] > limit) {
            mask[i] = kPlainKept;
            mask[i + partner] = kPlainKept;
        }
    }
}

// Stores every byte of the three bands' rows, so the rows need no clearing.
void MarkColourExact_c(const int16_t* coef, uint8_t* mask, int32_t n, int32_t bandSize, int32_t threshold) {
    for (int32_t i = 0; i < n; ++i) {
        const bool diagonal = PlainAbs(coef[i + 2 * bandSize]) >= threshold;
        mask[i] = diagonal || PlainAbs(coef[i]) >= threshold ? kPlainKept : 0;
        mask[i + bandSize] = diagonal || PlainAbs(coef[i + bandSize]) >= threshold ? kPlainKept : 0;
        mask[i + 2 * bandSize] = diagonal ? kPlainKept : 0;
    }
}

void SpreadToChildrenExact_c(const uint8_t* parentMask, uint8_t* childMask, int32_t n) {
    Spread(parentMask, childMask, n);
}

void RaiseParentsExact_c(const int16_t* childCoef, const int16_t* parentCoef, int32_t n, const uint8_t* childMask,
                         uint8_t* parentMask) {
    Raise(childCoef, parentCoef, n, childMask, parentMask);
}

void SumRowDownExact_c(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance) {
    summed::AccumulateRow<false>(samples, tableRow, n, rowDistance);
}

void SumRowUpExact_c(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance) {
    summed::AccumulateRow<true>(samples, tableRow, n, rowDistance);
}

void ContrastRowsExact_c(const int32_t* table, int32_t rowLength, const int16_t* approx, int16_t* contrastH,
                         int16_t* contrastV, int32_t n) {
    ContrastRowsOf<ExactContrast>(table, rowLength, approx, contrastH, contrastV, n);
}

// (4v) * (512m) or (4v) * (16e), high halves: v*m/32 and v*e/1024 rounded
// toward minus infinity, with 4v and both multipliers formed in 16 bits.
void ApplyGainLane16_c(int16_t* coef, const uint8_t* mask, int32_t n, int32_t e, int32_t m) {
    using namespace lanes;
    const int16_t keptFactor = Lane(int32_t(uint32_t(m) << 9));
    const int16_t unkeptFactor = Lane(int32_t(uint32_t(e) << 4));
    for (int32_t i = 0; i < n; ++i) {
        coef[i] = MulHi(Shl(coef[i], 2), mask[i] != 0 ? keptFactor : unkeptFactor);
    }
}

// Sum of the two magnitudes and its product with the contrast keep their low
// 16 bits. Whole groups of four compare the product as signed; the last
// n mod 4 elements of the row compare it as unsigned.
void MarkPairsLane16_c(const int16_t* coef, uint8_t* mask, int32_t n, int32_t partner, int32_t limit,
                       const int16_t* contrast) {
    using namespace lanes;
    const int16_t lim = Lane(limit);
    const int32_t groupEnd = n - n % kLanes;
    for (int32_t i = 0; i < n; ++i) {
        const int16_t product = MulLo(Add(Abs(coef[i]), Abs(coef[i + partner])), contrast[i]);
        const bool over = i < groupEnd ? product > lim : uint16_t(product) > uint16_t(lim);
        if (over) {
            mask[i] = kLaneKept;
            mask[i + partner] = kLaneKept;
        }
    }
}

// Signed 16-bit compare of the lane magnitude: -32768 keeps its sign and
// never reaches a positive threshold.
void MarkColourLane16_c(const int16_t* coef, uint8_t* mask, int32_t n, int32_t bandSize, int32_t threshold) {
    const int16_t t = Lane(threshold);
    for (int32_t i = 0; i < n; ++i) {
        const bool diagonal = lanes::Abs(coef[i + 2 * bandSize]) >= t;
        mask[i] = diagonal || lanes::Abs(coef[i]) >= t ? kLaneKept : 0;
        mask[i + bandSize] = diagonal || lanes::Abs(coef[i + bandSize]) >= t ? kLaneKept : 0;
        mask[i + 2 * bandSize] = diagonal ? kLaneKept : 0;
    }
}

void SpreadToChildrenLane16_c(const uint8_t* parentMask, uint8_t* childMask, int32_t n) {
    Spread(parentMask, childMask, n);
}

void RaiseParentsLane16_c(const int16_t* childCoef, const int16_t* parentCoef, int32_t n, const uint8_t* childMask,
                          uint8_t* parentMask) {
    Raise(childCoef, parentCoef, n, childMask, parentMask);
}

void SumRowDownLane16_c(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance) {
    summed::AccumulateRow<false>(samples, tableRow, n, rowDistance);
}

void SumRowUpLane16_c(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance) {
    summed::AccumulateRow<true>(samples, tableRow, n, rowDistance);
}

void ContrastRowsLane16_c(const int32_t* table, int32_t rowLength, const int16_t* approx, int16_t* contrastH,
                          int16_t* contrastV, int32_t n) {
    ContrastRowsOf<LaneContrast>(table, rowLength, approx, contrastH, contrastV, n);
}

// The mixed family raises parents with the exact arithmetic.
void InitShrinkKernels_c(ShrinkKernels& k, KernelFamily family) {
    if (family == KernelFamily::Exact) {
        k.ApplyGain = ApplyGainExact_c;
        k.MarkPairs = MarkPairsExact_c;
        k.MarkColour = MarkColourExact_c;
        k.SpreadToChildren = SpreadToChildrenExact_c;
        k.SumRowDown = SumRowDownExact_c;
        k.SumRowUp = SumRowUpExact_c;
        k.ContrastRows = ContrastRowsExact_c;
        k.RaiseParents = RaiseParentsExact_c;
        return;
    }
    k.ApplyGain = ApplyGainLane16_c;
    k.MarkPairs = MarkPairsLane16_c;
    k.MarkColour = MarkColourLane16_c;
    k.SpreadToChildren = SpreadToChildrenLane16_c;
    k.SumRowDown = SumRowDownLane16_c;
    k.SumRowUp = SumRowUpLane16_c;
    k.ContrastRows = ContrastRowsLane16_c;
    k.RaiseParents = family == KernelFamily::Lane16 ? RaiseParentsLane16_c : RaiseParentsExact_c;
}

void InitShrinkKernels(ShrinkKernels& k, KernelFamily family, SimdLevel level) {
    InitLevels(k, family, level, InitShrinkKernels_c, CORVANE_SSE2_INIT(InitShrinkKernels_sse2),
               CORVANE_AVX2_INIT(InitShrinkKernels_avx2));
}

}  // namespace corvane
