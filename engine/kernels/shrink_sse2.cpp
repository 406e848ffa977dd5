// The shrinkage's SSE2 level: the kernel bodies of shrink_simd.h over eight
// lanes, finishing rows with the lane references.
#include "engine/kernels/shrink_kernels.h"

#if CORVANE_HAVE_SSE2
#include "engine/kernels/sse2_ops.h"

#define CORVANE_TARGET
#include "engine/kernels/shrink_simd.h"

namespace corvane {

void InitShrinkKernels_sse2(ShrinkKernels& k, KernelFamily family) {
    simd::InstallShrinkKernels<simd::ShrinkForms<sse2::Ops, simd::ShrinkReference>>(k, family);
}

}  // namespace corvane

#endif  // CORVANE_HAVE_SSE2
