// Lifting kernels of one level of the reversible integer 5/3 wavelet
// (slots 0-3 of the kernel table). All four share the WaveletKernel argument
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
#pragma once

#include <cstdint>

#include "engine/kernels/simd.h"

namespace corvane {

// Full-width sums, division truncating toward zero.
namespace plain {
void ForwardHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
void ForwardVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
void InverseHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
void InverseVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
}  // namespace plain

// Portable C++ that reproduces the 16-bit lane arithmetic exactly:
// wrap-around sums, arithmetic shifts (rounding toward minus infinity).
namespace fast {
void ForwardHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
void ForwardVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
void InverseHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
void InverseVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
}  // namespace fast

#if CORVANE_HAVE_SSE2
// SSE2 forms of the fast kernels, bit-identical to corvane::fast.
namespace sse2 {
void ForwardHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
void ForwardVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
void InverseHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
void InverseVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
}  // namespace sse2
#endif

#if CORVANE_HAVE_AVX2
// AVX2 forms of the fast kernels, bit-identical to corvane::fast; run only
// where the processor has AVX2.
namespace avx2 {
void ForwardHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
void ForwardVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
void InverseHorz(int16_t* work, int16_t* nextImage, int16_t* band0, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
void InverseVert(int16_t* image, int16_t* workLow, int16_t* workHigh, int32_t width, int32_t height,
                 int32_t levelRowBytes, int32_t nextLevelRowBytes, int32_t bandSize);
}  // namespace avx2
#endif

}  // namespace corvane
