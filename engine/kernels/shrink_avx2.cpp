// The shrinkage's AVX2 level: the kernel bodies of shrink_simd.h over sixteen
// lanes, finishing rows with their SSE2 forms. Every function here is
// compiled for AVX2 on its own and runs only where DetectSimdLevel() found it.
#include "engine/kernels/shrink_kernels.h"

#if CORVANE_HAVE_AVX2
#include "engine/kernels/avx2_ops.h"
#include "engine/kernels/sse2_ops.h"

#define CORVANE_TARGET CORVANE_AVX2
#include "engine/kernels/shrink_simd.h"

namespace corvane {

void InitShrinkKernels_avx2(ShrinkKernels& k, KernelFamily family) {
    using simd::ShrinkForms;
    simd::InstallShrinkKernels<ShrinkForms<avx2::Ops, ShrinkForms<sse2::Ops, simd::ShrinkReference>>>(k, family);
}

}  // namespace corvane

#endif  // CORVANE_HAVE_AVX2
