// The engine's inner loops, one context of function pointers per area
// (conversion, wavelet, shrink, tape, dynamic, motion), filled once per arithmetic
// family and instruction-set level.
//
// Kernel names end in the family's arithmetic and the level: Exact_c,
// Lane16_c, Lane16_sse2, Lane16_avx2, Exact_avx2. The family changes results;
// every level of one family is bit-identical to its _c form, only faster.
// Each area's header declares its kernels and its Init..._c, _sse2 and _avx2
// functions: the C init fills every pointer, each higher level the processor
// runs overrides those it has a form of.
#pragma once

#include "engine/cpu.h"
#include "engine/kernels/convert_kernels.h"
#include "engine/kernels/dynamic_kernels.h"
#include "engine/kernels/motion_kernels.h"
#include "engine/kernels/shrink_kernels.h"
#include "engine/kernels/tape_kernels.h"
#include "engine/kernels/wavelet_kernels.h"

namespace corvane {

struct EngineKernels {
    ConversionKernels Conversion;
    WaveletKernels Wavelet;
    ShrinkKernels Shrink;
    TapeKernels Tape;
    DynamicKernels Dynamic;
    MotionKernels Motion;
};

// The kernels of `family` up to `level`, limited to what this processor runs
// (EffectiveSimdLevel). Built once per family and level and shared by every
// engine.
const EngineKernels& KernelsFor(KernelFamily family, SimdLevel level);
inline const EngineKernels& KernelsFor(const CpuFeatures& cpu) { return KernelsFor(cpu.family, cpu.simd); }

}  // namespace corvane
