// The lifting kernels' SSE2 level: the bodies of wavelet_simd.h over eight
// lanes.
#include "engine/simd.h"

#if CORVANE_HAVE_SSE2
#include "engine/kernels/sse2_ops.h"

#define CORVANE_TARGET
#include "engine/kernels/wavelet_simd.h"

namespace corvane {

void InitWaveletKernels_sse2(WaveletKernels& k, KernelFamily family) {
    simd::InstallWaveletKernels<sse2::Ops>(k, family);
}

}  // namespace corvane

#endif  // CORVANE_HAVE_SSE2
