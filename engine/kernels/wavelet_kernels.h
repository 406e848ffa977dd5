// Lifting kernels of one level of the reversible integer 5/3 wavelet
// (WaveletKernels). All four share the WaveletKernel argument
// list; width, height, levelRowBytes and bandSize describe level L,
// nextLevelRowBytes level L + 1. RowLen = levelRowBytes / 2 is the level's
// row pitch in elements; detail bands have a pitch of RowLen / 2.
//
//   ForwardVert(image, workLow, workHigh, ...)
//       lifts every column of the level image (height rows, width columns);
//       low values go to the rows of workLow, high values to those of
//       workHigh, both with pitch RowLen.
//   ForwardHorz(work, nextImage, band0, ...)
//       lifts the height/2 low rows of the work plane into nextImage (low
//       values, pitch nextLevelRowBytes / 2) and band 0 (high values), and
//       the height/2 high rows into band 1 (low) and band 2 (high), found at
//       band0 + bandSize and band0 + 2 * bandSize. When width / 2 is odd the
//       column after the last low value of each nextImage row repeats it.
//   InverseHorz(work, nextImage, band0, ...)   undoes ForwardHorz.
//   InverseVert(image, workLow, workHigh, ...) undoes ForwardVert in place.
//
// A vertical kernel given fewer than 4 rows, or a horizontal one given fewer
// than 4 columns, returns without touching memory.
//
// The same lifting one line or one row pair at a time, for the passes that
// lift rows as they stream through them (the fused first step of a frame,
// the inverse steps that scale the bands as they read them):
//
//   LiftRowForward(x, low, high, m)   one line of 2m samples (m >= 2).
//   LiftRowInverse(low, high, x, m)   undoes it.
//   LiftPairForward(even, odd, nextEven, highPrev, low, high, count)
//       pair k of `count` columns from image rows 2k, 2k + 1, 2k + 2 and the
//       high row of pair k - 1; nextEven is nullptr for the last pair,
//       highPrev for the first.
#pragma once

#include <cstdint>

#include "engine/cpu.h"
#include "engine/simd.h"

// The lifting kernels of one form: Exact_c, Lane16_c, Lane16_sse2, ...
#define CORVANE_DECLARE_LIFTING_KERNELS(FORM)                                                                  \
    void ForwardHorz##FORM(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,   \
                           int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);                \
    void ForwardVert##FORM(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height, \
                           int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);                \
    void InverseHorz##FORM(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,   \
                           int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);                \
    void InverseVert##FORM(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height, \
                           int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);                \
    void LiftRowForward##FORM(const int16_t* x, int16_t* low, int16_t* high, int32_t m);                       \
    void LiftRowInverse##FORM(const int16_t* low, const int16_t* high, int16_t* x, int32_t m);                 \
    void LiftPairForward##FORM(const int16_t* even, const int16_t* odd, const int16_t* nextEven,               \
                               const int16_t* highPrev, int16_t* low, int16_t* high, int32_t count);

namespace corvane {

// Arguments of ForwardHorz, ForwardVert, InverseHorz and InverseVert.
using WaveletKernel = void (*)(int16_t* a, int16_t* b, int16_t* c, int32_t width, int32_t height, int32_t levelRowBytes,
                               int32_t nextLevelRowBytes, int32_t bandSize);
using LiftRowForwardKernel = void (*)(const int16_t* x, int16_t* low, int16_t* high, int32_t m);
using LiftRowInverseKernel = void (*)(const int16_t* low, const int16_t* high, int16_t* x, int32_t m);
using LiftPairForwardKernel = void (*)(const int16_t* even, const int16_t* odd, const int16_t* nextEven,
                                       const int16_t* highPrev, int16_t* low, int16_t* high, int32_t count);

// The wavelet's kernels of one family at one instruction-set level.
struct WaveletKernels {
    WaveletKernel ForwardHorz = nullptr;
    WaveletKernel ForwardVert = nullptr;
    WaveletKernel InverseHorz = nullptr;
    WaveletKernel InverseVert = nullptr;
    LiftRowForwardKernel LiftRowForward = nullptr;
    LiftPairForwardKernel LiftPairForward = nullptr;
    LiftRowInverseKernel LiftRowInverse = nullptr;
};

// Fills every kernel of `family` at `level` (cascade.h): the C init, then
// the init of each level up to `level`, defined in the area's level files.
void InitWaveletKernels(WaveletKernels& k, KernelFamily family, SimdLevel level);
void InitWaveletKernels_c(WaveletKernels& k, KernelFamily family);
void InitWaveletKernels_sse2(WaveletKernels& k, KernelFamily family);
void InitWaveletKernels_avx2(WaveletKernels& k, KernelFamily family);

// Full-width sums, division truncating toward zero.
CORVANE_DECLARE_LIFTING_KERNELS(Exact_c)

// The 16-bit lane arithmetic in portable C++: wrap-around sums, arithmetic
// shifts (rounding toward minus infinity).
CORVANE_DECLARE_LIFTING_KERNELS(Lane16_c)

}  // namespace corvane

#undef CORVANE_DECLARE_LIFTING_KERNELS
