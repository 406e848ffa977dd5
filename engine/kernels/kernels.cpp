// Filling the kernel contexts the way dav1d fills its DSP contexts: every
// area's C init first, then each instruction-set level the processor runs, in
// ascending order.
#include "engine/kernels/kernels.h"

#include <mutex>

#include "engine/kernels/simd.h"

namespace corvane {

namespace {

EngineKernels MakeKernels(KernelFamily family, SimdLevel level) {
    EngineKernels k;
    InitConversionKernels_c(k.Conversion, family);
    InitWaveletKernels_c(k.Wavelet, family);
    InitShrinkKernels_c(k.Shrink, family);
    InitTapeKernels_c(k.Tape, family);
    InitDynamicKernels_c(k.Dynamic, family);
    InitMotionKernels_c(k.Motion, family);
#if CORVANE_HAVE_SSE2
    if (level >= SimdLevel::SSE2) {
        InitConversionKernels_sse2(k.Conversion, family);
        InitWaveletKernels_sse2(k.Wavelet, family);
        InitShrinkKernels_sse2(k.Shrink, family);
        InitTapeKernels_sse2(k.Tape, family);
        InitDynamicKernels_sse2(k.Dynamic, family);
        InitMotionKernels_sse2(k.Motion, family);
    }
#endif
#if CORVANE_HAVE_AVX2
    if (level >= SimdLevel::AVX2) {
        InitConversionKernels_avx2(k.Conversion, family);
        InitWaveletKernels_avx2(k.Wavelet, family);
        InitShrinkKernels_avx2(k.Shrink, family);
        InitTapeKernels_avx2(k.Tape, family);
        InitDynamicKernels_avx2(k.Dynamic, family);
        InitMotionKernels_avx2(k.Motion, family);
    }
#endif
    (void)level;
    return k;
}

constexpr int kFamilies = int(kLastKernelFamily) + 1;
constexpr int kLevels = int(kHighestSimdLevel) + 1;

}  // namespace

const EngineKernels& KernelsFor(KernelFamily family, SimdLevel cap) {
    static std::once_flag built[kFamilies][kLevels];
    static EngineKernels kernels[kFamilies][kLevels];
    const SimdLevel level = EffectiveSimdLevel(CpuFeatures{family, cap});
    EngineKernels& entry = kernels[int(family)][int(level)];
    std::call_once(built[int(family)][int(level)], [&] { entry = MakeKernels(family, level); });
    return entry;
}

}  // namespace corvane
