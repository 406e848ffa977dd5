// The AVX2 level of the tape filter's and the dynamic reduction's rows: the
// bodies of rows_simd.h over sixteen lanes, finishing rows with their SSE2
// forms. Every function here is compiled for AVX2 on its own and runs only
// where DetectSimdLevel() found it.
#include "engine/kernels/dynamic_kernels.h"
#include "engine/simd.h"
#include "engine/kernels/tape_kernels.h"

#if CORVANE_HAVE_AVX2
#include "engine/kernels/avx2_ops.h"
#include "engine/kernels/sse2_ops.h"

#define CORVANE_TARGET CORVANE_AVX2
#include "engine/kernels/rows_simd.h"

namespace corvane {

namespace {
using simd::RowForms;
using Avx2Rows = RowForms<avx2::Ops, RowForms<sse2::Ops, simd::RowsReference>>;
}  // namespace

void InitTapeKernels_avx2(TapeKernels& k, KernelFamily family) { simd::InstallTapeKernels<Avx2Rows>(k, family); }

void InitDynamicKernels_avx2(DynamicKernels& k, KernelFamily family) {
    simd::InstallDynamicKernels<Avx2Rows>(k, family);
}

}  // namespace corvane

#endif  // CORVANE_HAVE_AVX2
