// The row operations that average the passes: 16-bit sums of pass bytes and
// the rounded mean. Every instruction-set level gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/cpu.h"

namespace corvane {

struct PassRowKernels {
    // total[i] = a[i] (+ b[i] when b is not null), plus total[i] unless `first`.
    void (*addBytes)(uint16_t* total, const uint8_t* a, const uint8_t* b, size_t n, bool first);
    // total[i] = more[i], plus total[i] unless `first`.
    void (*addWords)(uint16_t* total, const uint16_t* more, size_t n, bool first);
    // out[i] = (total[i] + 2^(shift-1)) >> shift: the mean of 2^shift passes,
    // rounded half up; shift is 1 to 4, so the result fits a byte.
    void (*roundedMean)(uint8_t* out, const uint16_t* total, size_t n, int32_t shift);
};

// The kernels of a level this processor runs (EffectiveSimdLevel).
const PassRowKernels& PassRowKernelsFor(SimdLevel level);

}  // namespace corvane
