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

// Fills every kernel of `family` at `level` (cascade.h): the C init, then
// the init of each level up to `level`, defined in the area's level files.
void InitConversionKernels(ConversionKernels& k, KernelFamily family, SimdLevel level);
void InitConversionKernels_c(ConversionKernels& k, KernelFamily family);
void InitConversionKernels_sse2(ConversionKernels& k, KernelFamily family);
void InitConversionKernels_avx2(ConversionKernels& k, KernelFamily family);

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

#if CORVANE_HAVE_AVX2
// AVX2 forms of the plain arithmetic, bit-identical to the _c ones; run
// only where the processor has AVX2.
void ImportRowExact_avx2(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count,
                         const int16_t* table);
void ExportRowExact_avx2(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                         const int16_t* table);
void ExportRowKeepAlphaExact_avx2(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                                  const int16_t* table, const uint8_t* alphaSource);
#endif

}  // namespace corvane
