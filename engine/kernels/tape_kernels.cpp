/*
 * Portable C++ forms of the tape filter's row: an exact one with truncating averages, and a
 * four-column lane one that follows the 16-bit lane arithmetic. InitTapeKernels installs the lane
 * form as the C level, then runs each higher level's init.
 */
#include "engine/kernels/tape_kernels.h"

#include "engine/kernels/cascade.h"
#include "engine/kernels/lanes.h"

namespace corvane {

namespace {

// One lane of the four-column step.
inline int16_t VHSLane(int16_t a, int16_t b, int16_t d) {
    // Differs from VHSSample only when the sum is negative and odd: a=-3, b=-2, d=-5 gives a sum
    // of -5, which truncates to -2 in the exact form but shifts to -3 here.
    return VHSIsExtreme(a, b, d) ? lanes::Sar(lanes::Add(a, b), 1) : b;
}

}  // namespace

void VHSRowExact_c(const int16_t* src, int16_t* dst, int32_t count, int32_t pitch) {
    const int16_t* above = src - pitch;
    const int16_t* below = src + pitch;
    for (int32_t x = 0; x < count; ++x) dst[x] = VHSSample(above[x], src[x], below[x]);
}

void VHSRowLane16_c(const int16_t* src, int16_t* dst, int32_t count, int32_t pitch) {
    const int16_t* above = src - pitch;
    const int16_t* below = src + pitch;
    // Example: count 10 makes whole 8, which leaves two columns for the exact row.
    const int32_t whole = count & ~3;
    for (int32_t x = 0; x < whole; x += 4) {
        for (int32_t lane = 0; lane < 4; ++lane)
            dst[x + lane] = VHSLane(above[x + lane], src[x + lane], below[x + lane]);
    }
    VHSRowExact_c(src + whole, dst + whole, count - whole, pitch);
}

// Every family holds the lane row: the exact filter works in place without it.
void InitTapeKernels_c(TapeKernels& k, KernelFamily) { k.VHSRow = VHSRowLane16_c; }

void InitTapeKernels(TapeKernels& k, KernelFamily family, SimdLevel level) {
    InitLevels(k, family, level, InitTapeKernels_c, CORVANE_SSE2_INIT(InitTapeKernels_sse2),
               CORVANE_AVX2_INIT(InitTapeKernels_avx2));
}

}  // namespace corvane
