// The SSE2 level of the tape filter's and the dynamic reduction's rows: the
// bodies of rows_simd.h over eight lanes, finishing rows with the lane
// references.
#include "engine/kernels/dynamic_kernels.h"
#include "engine/simd.h"
#include "engine/kernels/tape_kernels.h"

#if CORVANE_HAVE_SSE2
#include "engine/kernels/sse2_ops.h"

#define CORVANE_TARGET
#include "engine/kernels/rows_simd.h"

namespace corvane {

namespace {
using Sse2Rows = simd::RowForms<sse2::Ops, simd::RowsReference>;
}  // namespace

void InitTapeKernels_sse2(TapeKernels& k, KernelFamily family) { simd::InstallTapeKernels<Sse2Rows>(k, family); }

void InitDynamicKernels_sse2(DynamicKernels& k, KernelFamily family) {
    simd::InstallDynamicKernels<Sse2Rows>(k, family);
}

}  // namespace corvane

#endif  // CORVANE_HAVE_SSE2
