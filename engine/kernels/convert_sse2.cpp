// The colour conversion's SSE2 level: the bodies of convert_simd.h over
// eight pixels per step, finishing rows with the lane references.
#include "engine/kernels/convert_kernels.h"

#if CORVANE_HAVE_SSE2
#include "engine/kernels/sse2_ops.h"

#define CORVANE_TARGET
#include "engine/kernels/convert_simd.h"

namespace corvane {

void InitConversionKernels_sse2(ConversionKernels& k, KernelFamily family) {
    simd::InstallConversionKernels<simd::ConversionForms<sse2::Ops, simd::ConversionReference>>(k, family);
}

}  // namespace corvane

#endif
