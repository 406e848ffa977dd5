// How an area fills its kernel context, the way dav1d fills its DSP
// contexts: the C init first (it sets every kernel), then each instruction-set
// level up to `level`, in ascending order, each overwriting the kernels it
// has a faster form of. A level that is not compiled in is given as nullptr
// (CORVANE_SSE2_INIT, CORVANE_AVX2_INIT).
#pragma once

#include <type_traits>

#include "engine/cpu.h"
#include "engine/simd.h"

namespace corvane {

// Only `k` names the context; the inits follow from it.
template <class Kernels>
using LevelInit = std::type_identity_t<void (*)(Kernels& k, KernelFamily family)>;

template <class Kernels>
void InitLevels(Kernels& k, KernelFamily family, SimdLevel level, LevelInit<Kernels> c, LevelInit<Kernels> sse2,
                LevelInit<Kernels> avx2) {
    c(k, family);
    if (sse2 != nullptr && level >= SimdLevel::SSE2) sse2(k, family);
    if (avx2 != nullptr && level >= SimdLevel::AVX2) avx2(k, family);
}

}  // namespace corvane

#if CORVANE_HAVE_SSE2
#define CORVANE_SSE2_INIT(init) init
#else
#define CORVANE_SSE2_INIT(init) nullptr
#endif

#if CORVANE_HAVE_AVX2
#define CORVANE_AVX2_INIT(init) init
#else
#define CORVANE_AVX2_INIT(init) nullptr
#endif
