// Row kernels of the colour conversion between BGRA pixels and the Y, I, Q
// planes (each value scaled by 4). Held in ConversionKernels; plane rows are planeStride elements apart (Y, then I,
// then Q).
#pragma once

#include <cstdint>

#include "engine/cpu.h"
#include "engine/simd.h"

namespace corvane {

// One BGRA row into the Y, I, Q planes (planeStride elements apart).
using ImportRowKernel = void (*)(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count,
                                 const int16_t* table);
// One row of the planes into BGRA with alpha 0.
using ExportRowKernel = void (*)(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                                 const int16_t* table);
// As ExportRowKernel, alpha taken from the matching source pixel.
using ExportRowKeepAlphaKernel = void (*)(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                                          const int16_t* table, const uint8_t* alphaSource);

// The colour conversion's kernels of one family at one level.
struct ConversionKernels {
    ImportRowKernel ImportRow = nullptr;
    ExportRowKernel ExportRow = nullptr;
    ExportRowKeepAlphaKernel ExportRowKeepAlpha = nullptr;
};

// The C init fills every kernel of `family`; each higher level overrides
// those it has a form of.
void InitConversionKernels_c(ConversionKernels& k, KernelFamily family);
#if CORVANE_HAVE_SSE2
void InitConversionKernels_sse2(ConversionKernels& k, KernelFamily family);
#endif
#if CORVANE_HAVE_AVX2
void InitConversionKernels_avx2(ConversionKernels& k, KernelFamily family);
#endif

// Fixed-point coefficient tables of the fast kernels, 16-bit lanes, 16-byte
// aligned so that SIMD code can load them whole.
extern const int16_t kImportTable[16];
extern const int16_t kExportTable[48];

void ImportRowExact_c(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count, const int16_t* table);
void ExportRowExact_c(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count, const int16_t* table);
void ExportRowKeepAlphaExact_c(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                               const int16_t* table, const uint8_t* alphaSource);

// Portable C++ that reproduces the 16-bit lane arithmetic exactly.
void ImportRowLane16_c(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count, const int16_t* table);
void ExportRowLane16_c(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count, const int16_t* table);
void ExportRowKeepAlphaLane16_c(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                                const int16_t* table, const uint8_t* alphaSource);

#if CORVANE_HAVE_SSE2
// SSE2 forms of the lane kernels, bit-identical to the _c ones.
void ImportRowLane16_sse2(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count,
                          const int16_t* table);
void ExportRowLane16_sse2(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                          const int16_t* table);
void ExportRowKeepAlphaLane16_sse2(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                                   const int16_t* table, const uint8_t* alphaSource);
#endif

#if CORVANE_HAVE_AVX2
// AVX2 forms of both arithmetics, bit-identical to the _c ones; run only
// where the processor has AVX2.
void ImportRowExact_avx2(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count,
                         const int16_t* table);
void ExportRowExact_avx2(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                         const int16_t* table);
void ExportRowKeepAlphaExact_avx2(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                                  const int16_t* table, const uint8_t* alphaSource);
void ImportRowLane16_avx2(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count,
                          const int16_t* table);
void ExportRowLane16_avx2(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                          const int16_t* table);
void ExportRowKeepAlphaLane16_avx2(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                                   const int16_t* table, const uint8_t* alphaSource);
#endif

}  // namespace corvane
