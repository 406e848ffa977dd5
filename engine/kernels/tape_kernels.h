// Row kernels of the tape (VHS) line filter. Within a column, a sample that
// is a strict local maximum or minimum between the sample above and the
// sample below is replaced by the average of itself and the sample above.
// TapeKernels holds the lane form; the driver runs it (VHSFilterTo) only in
// the lane families and filters in place with the exact arithmetic otherwise.
#pragma once

#include <cstdint>

#include "engine/cpu.h"
#include "engine/simd.h"

namespace corvane {

// The lane form's row: one row into a separate buffer; the rows above and
// below are read at src - pitch and src + pitch.
using VHSRowKernel = void (*)(const int16_t* src, int16_t* dst, int32_t count, int32_t pitch);

// The tape filter's kernel of one family at one level.
struct TapeKernels {
    VHSRowKernel VHSRow = nullptr;
};

// Fills every kernel of `family` at `level` (cascade.h): the C init, then
// the init of each level up to `level`, defined in the area's level files.
void InitTapeKernels(TapeKernels& k, KernelFamily family, SimdLevel level);
void InitTapeKernels_c(TapeKernels& k, KernelFamily family);
void InitTapeKernels_sse2(TapeKernels& k, KernelFamily family);
void InitTapeKernels_avx2(TapeKernels& k, KernelFamily family);

// True when b is a strict maximum or minimum between a and d. Bitwise rather
// than short-circuit operators: no branches, so the callers' loops vectorise.
inline bool VHSIsExtreme(int16_t a, int16_t b, int16_t d) { return ((b > a) & (b > d)) | ((b < a) & (b < d)); }

// One sample b between its upper neighbour a and lower neighbour d, with the
// plain average (a + b) / 2 truncating toward zero.
inline int16_t VHSSample(int16_t a, int16_t b, int16_t d) {
    return VHSIsExtreme(a, b, d) ? int16_t((int32_t(a) + int32_t(b)) / 2) : b;
}

// Filters `count` columns of the row at `src` into `dst`. The rows above and
// below are read at src - pitch and src + pitch (pitch in elements); all
// three are unfiltered input, so dst must not alias them.
void VHSRowExact_c(const int16_t* src, int16_t* dst, int32_t count, int32_t pitch);

// The same over 16-bit lanes, four columns per step: the average is the
// wrap-around sum a + b shifted right arithmetically by one (rounding toward
// minus infinity). The last count mod 4 columns go through VHSRowExact_c.
void VHSRowLane16_c(const int16_t* src, int16_t* dst, int32_t count, int32_t pitch);

}  // namespace corvane
