// Filling the kernel contexts: each area's init runs its own cascade of
// levels (cascade.h), so a new area adds one line here.
#include "engine/kernels/kernels.h"

#include <mutex>

namespace corvane {

namespace {

EngineKernels MakeKernels(KernelFamily family, SimdLevel level) {
    EngineKernels k;
    InitConversionKernels(k.Conversion, family, level);
    InitWaveletKernels(k.Wavelet, family, level);
    InitShrinkKernels(k.Shrink, family, level);
    InitTapeKernels(k.Tape, family, level);
    InitDynamicKernels(k.Dynamic, family, level);
    InitMotionKernels(k.Motion, family, level);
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
