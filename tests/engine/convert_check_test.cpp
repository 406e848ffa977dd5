// Checks the SSE2 colour conversion kernels against their fast reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/engine/kernel_check.h"
#include "engine/kernels/convert_kernels.h"
#include "engine/kernels/simd.h"

namespace corvane {
namespace {

#if CORVANE_HAVE_SSE2

using namespace kernelcheck;

constexpr int32_t kStride = 80;  // plane stride: room for the longest row

std::vector<KernelCase> Cases() {
    std::vector<KernelCase> cases;
    // Both plane buffers start filled with 7, so any sample one kernel writes and the other leaves
    // alone also shows up in the comparison.
    cases.push_back({"ImportRow", [](Inputs& in, int32_t n, auto& ref, auto& opt) {
                         const std::vector<uint8_t> pixels = in.Bytes(4 * size_t(n));
                         std::vector<int16_t> a(3 * kStride, 7), b(3 * kStride, 7);
                         fast::ImportRow(pixels.data(), a.data(), kStride, n, kImportTable);
                         sse2::ImportRow(pixels.data(), b.data(), kStride, n, kImportTable);
                         Append(ref, a);
                         Append(opt, b);
                     }});
    for (bool keepAlpha : {false, true}) {
        cases.push_back({keepAlpha ? "ExportRowKeepAlpha" : "ExportRow",
                         [keepAlpha](Inputs& in, int32_t n, auto& ref, auto& opt) {
                             // Random samples fill all three planes, including the parts past n.
                             const std::vector<int16_t> plane = in.Samples(3 * kStride);
                             const std::vector<uint8_t> alpha = in.Bytes(4 * size_t(n));
                             // The output row runs 8 bytes past the 4·n pixel bytes and starts
                             // filled with 7, so bytes written beyond the row are compared as
                             // well.
                             ref.assign(4 * size_t(n) + 8, 7);
                             opt = ref;
                             if (keepAlpha) {
                                 fast::ExportRowKeepAlpha(ref.data(), plane.data(), kStride, n, kExportTable,
                                                          alpha.data());
                                 sse2::ExportRowKeepAlpha(opt.data(), plane.data(), kStride, n, kExportTable,
                                                          alpha.data());
                             } else {
                                 fast::ExportRow(ref.data(), plane.data(), kStride, n, kExportTable);
                                 sse2::ExportRow(opt.data(), plane.data(), kStride, n, kExportTable);
                             }
                         }});
    }
    return cases;
}

TEST(ConvertKernelCheck, Sse2MatchesTheFastReference) {
    // Each case fills ref from the fast kernel and opt from the SSE2 kernel on the same inputs;
    // CheckKernel picks the row lengths and compares the two.
    for (const KernelCase& kernel : Cases()) CheckKernel(kernel);
}

#endif  // CORVANE_HAVE_SSE2

}  // namespace
}  // namespace corvane
