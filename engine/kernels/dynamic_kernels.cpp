/*
 * Tests level-row samples for motion against the history frame and blends still samples toward it.
 * Each has a plain form with full-width arithmetic and a Lane16 form that mirrors 16-bit lanes.
 * The Lane16 kernels work on whole groups of four samples and pass the remaining count mod 4 to
 * the plain kernel. Motion marks go into band 0 of MaskAll, which the blend reads through
 * BlockStill.
 */
#include "engine/kernels/dynamic_kernels.h"

#include <cstddef>
#include <cstdlib>

#include "engine/kernels/cascade.h"
#include "engine/kernels/lanes.h"

namespace corvane {

namespace {

// The two families mark a moving block with different byte values: plain kernels store the first,
// lane kernels OR in the second.
constexpr uint8_t kPlainMotionMark = 7;
constexpr uint8_t kFastMotionMark = 127;

// Full-width |a - b|.
inline int32_t AbsDiff(int16_t a, int16_t b) { return std::abs(int32_t(a) - int32_t(b)); }

// |a - b| of one 16-bit lane: wrap-around difference, then the lane absolute value.
inline int16_t LaneAbsDiff(int16_t a, int16_t b) { return lanes::Abs(lanes::Sub(a, b)); }

// True when the block at v carries no kept detail in any band of either mask.
inline bool BlockStill(const uint8_t* mask, const uint8_t* maskAll, ptrdiff_t v, ptrdiff_t bandSize) {
    return (mask[v] | mask[v + bandSize] | mask[v + 2 * bandSize] | maskAll[v] | maskAll[v + bandSize] |
            maskAll[v + 2 * bandSize]) == 0;
}

}  // namespace

void MotionRowExact_c(const int16_t* cur, const int16_t* prev, uint8_t* mask, int32_t planeDistance,
                      int32_t historyDistance, int32_t count, int32_t limit) {
    const ptrdiff_t p = planeDistance, h = historyDistance;
    for (int32_t j = 0; j < count; ++j) {
        const int32_t d =
            AbsDiff(cur[j], prev[j]) + AbsDiff(cur[j + p], prev[j + h]) + AbsDiff(cur[j + 2 * p], prev[j + 2 * h]);
        // Samples 2k and 2k + 1 share byte k. Nothing here clears a byte, so a block that is not
        // moving keeps whatever its byte already held.
        if (d >= limit) mask[j / 2] = kPlainMotionMark;
    }
}

void MotionRowLane16_c(const int16_t* cur, const int16_t* prev, uint8_t* mask, int32_t planeDistance,
                       int32_t historyDistance, int32_t count, int32_t limit) {
    using namespace lanes;
    const ptrdiff_t p = planeDistance, h = historyDistance;
    // The bound is limit - 1 truncated to 16 bits, so d > bound matches d >= limit while d stays
    // in range; limit 40 gives bound 39.
    const int16_t bound = int16_t(uint16_t(uint32_t(limit) - 1u));
    // Rounds count down to a multiple of four: count 11 gives 8 lane samples and 3 plain ones.
    const int32_t whole = count & ~3;
    for (int32_t j = 0; j < whole; j += 2) {
        bool moving = false;
        for (int32_t s = j; s < j + 2; ++s) {
            const int16_t d = Add(Add(LaneAbsDiff(cur[s], prev[s]), LaneAbsDiff(cur[s + p], prev[s + h])),
                                  LaneAbsDiff(cur[s + 2 * p], prev[s + 2 * h]));
            moving = moving || d > bound;
        }
        if (moving) mask[j / 2] |= kFastMotionMark;
    }
    MotionRowExact_c(cur + whole, prev + whole, mask + whole / 2, planeDistance, historyDistance, count - whole, limit);
}

void BlendRowExact_c(int16_t* cur, const int16_t* prev, const uint8_t* mask, const uint8_t* maskAll, int32_t bandSize,
                     int32_t count, int32_t limit) {
    for (int32_t j = 0; j < count; ++j) {
        if (AbsDiff(cur[j], prev[j]) < limit && BlockStill(mask, maskAll, j / 2, bandSize)) {
            // Integer division truncates toward zero: cur -1 and prev 0 give -5 / 8 = 0, where the
            // lane form's shift gives -1.
            cur[j] = int16_t((5 * int32_t(cur[j]) + 3 * int32_t(prev[j])) / 8);
        }
    }
}

void BlendRowLane16_c(int16_t* cur, const int16_t* prev, const uint8_t* mask, const uint8_t* maskAll, int32_t bandSize,
                      int32_t count, int32_t limit) {
    using namespace lanes;
    const int32_t whole = count & ~3;
    for (int32_t j = 0; j < whole; j += 2) {
        // The block test comes first and skips both samples of the pair; the difference test is
        // then made per sample.
        if (!BlockStill(mask, maskAll, j / 2, bandSize)) continue;
        for (int32_t s = j; s < j + 2; ++s) {
            if (AbsDiff(cur[s], prev[s]) < limit) cur[s] = Sar(Add(MulLo(cur[s], 5), MulLo(prev[s], 3)), 3);
        }
    }
    BlendRowExact_c(cur + whole, prev + whole, mask + whole / 2, maskAll + whole / 2, bandSize, count - whole, limit);
}

// The mixed family tests motion with the exact arithmetic.
void InitDynamicKernels_c(DynamicKernels& k, KernelFamily family) {
    k.MotionRow = family == KernelFamily::Lane16 ? MotionRowLane16_c : MotionRowExact_c;
    k.BlendRow = family != KernelFamily::Exact ? BlendRowLane16_c : BlendRowExact_c;
}

void InitDynamicKernels(DynamicKernels& k, KernelFamily family, SimdLevel level) {
    // A level missing from the build is passed as nullptr and skipped, leaving the C forms.
    InitLevels(k, family, level, InitDynamicKernels_c, CORVANE_SSE2_INIT(InitDynamicKernels_sse2),
               CORVANE_AVX2_INIT(InitDynamicKernels_avx2));
}

}  // namespace corvane
