// The lifting kernels' AVX2 level: the bodies of wavelet_simd.h over sixteen
// lanes. Every function here is compiled for AVX2 on its own and runs only
// where DetectSimdLevel() found it.
#include "engine/simd.h"

#if CORVANE_HAVE_AVX2
#include "engine/kernels/avx2_ops.h"

#define CORVANE_TARGET CORVANE_AVX2
#include "engine/kernels/wavelet_simd.h"

namespace corvane {

void InitWaveletKernels_avx2(WaveletKernels& k, KernelFamily family) {
    simd::InstallWaveletKernels<avx2::Ops>(k, family);
}

}  // namespace corvane

#endif  // CORVANE_HAVE_AVX2
