// Row kernels of the colour conversion between BGRA pixels and the Y, I, Q
// planes (each value scaled by 4). Signatures match slots 15-17 of the kernel
// table; plane rows are planeStride elements apart (Y, then I, then Q).
#pragma once

#include <cstdint>

#include "engine/kernels/simd.h"

namespace corvane {

// Fixed-point coefficient tables of the fast kernels, 16-bit lanes, 16-byte
// aligned so that SIMD code can load them whole.
extern const int16_t kImportTable[16];
extern const int16_t kExportTable[48];

namespace plain {
void ImportRow(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count, const int16_t* table);
void ExportRow(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count, const int16_t* table);
void ExportRowKeepAlpha(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                        const int16_t* table, const uint8_t* alphaSource);
}  // namespace plain

// Portable C++ that reproduces the 16-bit lane arithmetic exactly.
namespace fast {
void ImportRow(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count, const int16_t* table);
void ExportRow(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count, const int16_t* table);
void ExportRowKeepAlpha(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                        const int16_t* table, const uint8_t* alphaSource);
}  // namespace fast

#if CORVANE_HAVE_SSE2
// SSE2 forms, bit-identical to the fast reference.
namespace sse2 {
void ImportRow(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count, const int16_t* table);
void ExportRow(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count, const int16_t* table);
void ExportRowKeepAlpha(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                        const int16_t* table, const uint8_t* alphaSource);
}  // namespace sse2
#endif

#if CORVANE_HAVE_AVX2
// AVX2 forms, bit-identical to the fast reference, and of the plain kernels
// (Plain...), bit-identical to those; run only where the processor has AVX2.
namespace avx2 {
void PlainImportRow(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count, const int16_t* table);
void PlainExportRow(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count, const int16_t* table);
void PlainExportRowKeepAlpha(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                             const int16_t* table, const uint8_t* alphaSource);
void ImportRow(const uint8_t* pixels, int16_t* plane, int32_t planeStride, int32_t count, const int16_t* table);
void ExportRow(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count, const int16_t* table);
void ExportRowKeepAlpha(uint8_t* pixels, const int16_t* plane, int32_t planeStride, int32_t count,
                        const int16_t* table, const uint8_t* alphaSource);
}  // namespace avx2
#endif

}  // namespace corvane
