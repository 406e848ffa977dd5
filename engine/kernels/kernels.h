// The engine's inner loops, one context of function pointers per area
// (conversion, wavelet, shrink, tape, dynamic, motion), filled once per arithmetic
// family and instruction-set level.
//
// Kernel names end in the family's arithmetic and the level: Exact_c,
// Lane16_c, Exact_avx2. The family changes results; every level of one
// family is bit-identical to its _c form, only faster. The SIMD kernels are
// written once per area over an operation set (the *_simd.h bodies over
// sse2::Ops and avx2::Ops) and installed by the area's level inits; each
// area's header declares its Init...Kernels, which runs the C init and then
// each level's, ascending (cascade.h).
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
