// The engine's inner loops, reached through one table of function pointers
// that is filled once per engine from the processor's features.
//
// Each slot has a plain form (scalar arithmetic: full-width sums, division
// truncating toward zero) and a fast form (16-bit lane arithmetic: wrap-around
// sums, arithmetic shifts, high-half products, saturating packs). The fast
// form exists as portable C++ ("fast reference") and may also exist as SIMD
// code that must give bit-identical results to the reference.
#pragma once

#include <cstdint>

#include "engine/cpu.h"

namespace corvane {

// Slots 0-3: one level of the 5/3 lifting transform. Pointer arguments per
// slot are documented in wavelet_kernels.h.
using WaveletKernel = void (*)(int16_t* a, int16_t* b, int16_t* c, int32_t width, int32_t height,
                               int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
// Slot 4: mask != 0: v = v*m/32; mask == 0: v = v*e/1024.
using ApplyGainKernel = void (*)(int16_t* coef, const uint8_t* mask, int32_t n, int32_t e, int32_t m);
// Slot 5: pair test of c[i] and c[i+partner] weighted by contrast[i].
using MarkPairsKernel = void (*)(const int16_t* coef, uint8_t* mask, int32_t n, int32_t partner,
                                 int32_t limit, const int16_t* contrast);
// Slot 6: abs(c[i]) >= threshold marks mask[i].
using MarkSingleKernel = void (*)(const int16_t* coef, uint8_t* mask, int32_t n, int32_t threshold);
// Slot 7: abs(c[i]) >= threshold marks mask[i], mask[i+band], mask[i+2*band].
using MarkTripleKernel = void (*)(const int16_t* coef, uint8_t* mask, int32_t n, int32_t bandSize,
                                  int32_t threshold);
// Slot 8: a kept parent keeps both horizontal children.
using SpreadToChildrenKernel = void (*)(const uint8_t* parentMask, uint8_t* childMask, int32_t n);
// Slot 9: children with kept detail of another sign raise their parent.
using RaiseParentsKernel = void (*)(const int16_t* childCoef, const int16_t* parentCoef, int32_t n,
                                    const uint8_t* childMask, uint8_t* parentMask);
// Slots 10, 11: one summed-area table row from the row rowDistance entries away.
using SumRowKernel = void (*)(const int16_t* samples, int32_t* tableRow, int32_t n, int32_t rowDistance);
// Slots 12, 13: box means read from a summed-area table.
using BoxMeanKernel = void (*)(const int32_t* table, int16_t* out, int32_t rowDistance, int32_t n,
                               int32_t scale);
// Slot 14: out[i] = HighBit(abs(a[i] - (m1[i] + m2[i]) / 2) + 2).
using ContrastRowKernel = void (*)(const int16_t* mean1, const int16_t* mean2, const int16_t* approx,
                                   int16_t* out, int32_t n);
// Slot 15: one BGRA row into the Y, I, Q planes (planeStride elements apart).
using ImportRowKernel = void (*)(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count,
                                 const int16_t* table);
// Slot 16: one row of the planes into BGRA with alpha 0.
using ExportRowKernel = void (*)(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                                 const int16_t* table);
// Slot 17: as slot 16, alpha taken from the matching source pixel.
using ExportRowKeepAlphaKernel = void (*)(uint8_t* pixels, const int16_t* plane, int32_t planeStride,
                                          int32_t count, const int16_t* table, const uint8_t* alphaSource);

// Row routines of the tape filter and the dynamic reduction, which the
// stages pick by family rather than through slots of their own.
// Tape filter, four-column lane form: one row into a separate buffer; the
// rows above and below are read at src - pitch and src + pitch.
using VHSRowKernel = void (*)(const int16_t* src, int16_t* dst, int32_t count, int32_t pitch);
// Dynamic reduction: marks moving blocks of a level row in MaskAll.
using MotionRowKernel = void (*)(const int16_t* cur, const int16_t* prev, uint8_t* mask, int32_t planeDistance,
                                 int32_t historyDistance, int32_t count, int32_t limit);
// Dynamic reduction: blends the still samples of a level row.
using BlendRowKernel = void (*)(int16_t* cur, const int16_t* prev, const uint8_t* mask, const uint8_t* maskAll,
                                int32_t bandSize, int32_t count, int32_t limit);

// One line, or one row pair of a level, of the lifting of slots 0-2, for the
// passes that lift rows as they stream through them (wavelet_kernels.h).
using LiftRowForwardKernel = void (*)(const int16_t* x, int16_t* low, int16_t* high, int32_t m);
using LiftRowInverseKernel = void (*)(const int16_t* low, const int16_t* high, int16_t* x, int32_t m);
using LiftPairForwardKernel = void (*)(const int16_t* even, const int16_t* odd, const int16_t* nextEven,
                                       const int16_t* highPrev, int16_t* low, int16_t* high, int32_t count);

// The 18 slots in slot order, then the three row routines, then the row
// forms of the lifting.
struct TKernelTable {
    WaveletKernel ForwardHorz = nullptr;                   // 0
    WaveletKernel ForwardVert = nullptr;                   // 1
    WaveletKernel InverseHorz = nullptr;                   // 2
    WaveletKernel InverseVert = nullptr;                   // 3
    ApplyGainKernel ApplyGain = nullptr;                   // 4
    MarkPairsKernel MarkPairs = nullptr;                   // 5
    MarkSingleKernel MarkSingle = nullptr;                 // 6
    MarkTripleKernel MarkTriple = nullptr;                 // 7
    SpreadToChildrenKernel SpreadToChildren = nullptr;     // 8
    RaiseParentsKernel RaiseParents = nullptr;             // 9
    SumRowKernel SumRowDown = nullptr;                     // 10
    SumRowKernel SumRowUp = nullptr;                       // 11
    BoxMeanKernel BoxMeanWide = nullptr;                   // 12
    BoxMeanKernel BoxMeanTall = nullptr;                   // 13
    ContrastRowKernel ContrastRow = nullptr;               // 14
    ImportRowKernel ImportRow = nullptr;                   // 15
    ExportRowKernel ExportRow = nullptr;                   // 16
    ExportRowKeepAlphaKernel ExportRowKeepAlpha = nullptr;  // 17
    // The lane form in every family: VHSFilterTo is only ever the four-column
    // filter, and the driver runs it only with MMX.
    VHSRowKernel VHSRow = nullptr;
    // MotionRowSSE with MMX and SSE, else MotionRow.
    MotionRowKernel MotionRow = nullptr;
    // BlendRowMMX with MMX, else BlendRow.
    BlendRowKernel BlendRow = nullptr;
    // The lifting of slots 0-2 by line and by row pair, of the same family.
    LiftRowForwardKernel LiftRowForward = nullptr;
    LiftPairForwardKernel LiftPairForward = nullptr;
    LiftRowInverseKernel LiftRowInverse = nullptr;
};
static_assert(sizeof(TKernelTable) == 24 * sizeof(void*), "18 slots, three row routines, three lifting rows");

// The table for `cpu`: plain everywhere without MMX; with MMX every slot
// fast, except slots 9 and 15 and the motion row, which need SSE too and
// stay plain without it. Fast slots hold the fast reference, overwritten by
// each instruction-set level up to EffectiveSimdLevel(cpu) that has a form of
// its own. Built once per family and level and shared by every engine.
const TKernelTable& KernelTableFor(const CpuFeatures& cpu);

}  // namespace corvane
