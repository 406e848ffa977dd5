// Checks every SSE2 shrinkage kernel against its portable fast reference:
// the same seeded random and extreme inputs, every length from 1 to 64 so
// that every tail is hit, every output byte compared (masks start with
// random contents, so what a kernel leaves alone is compared too).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/kernels/shrink_kernels.h"
#include "engine/kernels/simd.h"
#include "tests/engine/kernel_check.h"

namespace corvane {
namespace {

#if CORVANE_HAVE_SSE2

using namespace kernelcheck;

// Each case names a kernel and a run. Given seeded inputs and a length n, the run calls the fast
// and the sse2 form on the same inputs and puts their outputs in ref and opt for CheckKernel to
// compare.
std::vector<KernelCase> Cases() {
    std::vector<KernelCase> cases;
    cases.push_back({"ApplyGain", [](Inputs& in, int32_t n, auto& ref, auto& opt) {
                         // Gains 0, 25, 32 and 1023 times a multiplier in -64..63 make e; for
                         // example 1023 × -64 = -65472, beyond 16 bits.
                         const int32_t gains[] = {0, 25, 32, 1023};
                         const int32_t m = in.Scalar(-64, 63), e = gains[in.Scalar(0, 3)] * m;
                         const std::vector<uint8_t> mask = in.Mask(size_t(n));
                         std::vector<int16_t> a = in.Samples(size_t(n)), b = a;
                         // The samples are changed in place, and a and b start equal.
                         fast::ApplyGain(a.data(), mask.data(), n, e, m);
                         sse2::ApplyGain(b.data(), mask.data(), n, e, m);
                         Append(ref, a);
                         Append(opt, b);
                     }});
    cases.push_back({"MarkPairs", [](Inputs& in, int32_t n, auto& ref, auto& opt) {
                         // Each partner sits n + 3 entries on, so coef and mask hold 2n + 3
                         // entries, and the whole mask, touched or not, is compared.
                         const int32_t partner = n + 3;
                         const std::vector<int16_t> coef = in.Samples(size_t(n + partner));
                         // Contrast values run from -2 to 17, and the limit may be negative or
                         // beyond the 16-bit range.
                         const std::vector<int16_t> contrast = in.Samples(size_t(n), -2, 17);
                         const int32_t limit = in.Scalar(-70000, 70000);
                         std::vector<uint8_t> a = in.Mask(size_t(n + partner)), b = a;
                         fast::MarkPairs(coef.data(), a.data(), n, partner, limit, contrast.data());
                         sse2::MarkPairs(coef.data(), b.data(), n, partner, limit, contrast.data());
                         ref = a;
                         opt = b;
                     }});
    cases.push_back({"MarkSingle", [](Inputs& in, int32_t n, auto& ref, auto& opt) {
                         const std::vector<int16_t> coef = in.Samples(size_t(n));
                         // Often exactly the magnitude of a coefficient, to hit the equality.
                         const int32_t threshold =
                             in.Scalar(0, 1) ? in.Scalar(-40000, 40000) : std::abs(int32_t(coef[0]));
                         std::vector<uint8_t> a = in.Mask(size_t(n)), b = a;
                         fast::MarkSingle(coef.data(), a.data(), n, threshold);
                         sse2::MarkSingle(coef.data(), b.data(), n, threshold);
                         ref = a;
                         opt = b;
                     }});
    cases.push_back({"MarkTriple", [](Inputs& in, int32_t n, auto& ref, auto& opt) {
                         const int32_t band = n + 1;
                         // Coefficients stay within -100..100, and the threshold runs from -1 to
                         // 101, so it can fall just outside that range at either end as well as
                         // inside it.
                         const std::vector<int16_t> coef = in.Samples(size_t(n), -100, 100);
                         const int32_t threshold = in.Scalar(-1, 101);
                         // The mask holds three bands of n + 1 bytes each, and the extra byte per
                         // band is compared too.
                         std::vector<uint8_t> a = in.Mask(3 * size_t(band)), b = a;
                         fast::MarkTriple(coef.data(), a.data(), n, band, threshold);
                         sse2::MarkTriple(coef.data(), b.data(), n, band, threshold);
                         ref = a;
                         opt = b;
                     }});
    cases.push_back({"SpreadToChildren", [](Inputs& in, int32_t n, auto& ref, auto& opt) {
                         const std::vector<uint8_t> parents = in.Mask(size_t(n));
                         // There are two child mask bytes for each parent.
                         std::vector<uint8_t> a = in.Mask(2 * size_t(n)), b = a;
                         fast::SpreadToChildren(parents.data(), a.data(), n);
                         sse2::SpreadToChildren(parents.data(), b.data(), n);
                         ref = a;
                         opt = b;
                     }});
    cases.push_back({"RaiseParents", [](Inputs& in, int32_t n, auto& ref, auto& opt) {
                         // There are two child samples and two child mask bytes for each parent.
                         const std::vector<int16_t> child = in.Samples(2 * size_t(n));
                         const std::vector<int16_t> parent = in.Samples(size_t(n));
                         const std::vector<uint8_t> childMask = in.Mask(2 * size_t(n));
                         std::vector<uint8_t> a = in.Mask(size_t(n)), b = a;
                         fast::RaiseParents(child.data(), parent.data(), n, childMask.data(), a.data());
                         sse2::RaiseParents(child.data(), parent.data(), n, childMask.data(), b.data());
                         ref = a;
                         opt = b;
                     }});
    // Builds a case for either box-mean kernel; columnOffset 3 starts reading three entries into
    // the table.
    auto boxCase = [](bool wide, int32_t columnOffset) -> CaseRun {
        return [wide, columnOffset](Inputs& in, int32_t n, auto& ref, auto& opt) {
            // Rows are n + 6 entries wide and 2 or 5 rows apart as passed to the kernel, and the
            // table holds one row more than that distance. For example, n = 1 with the tall kernel
            // gives w = 7, a distance of 35 and a table of 42 entries.
            const int32_t w = n + 6, rows = wide ? 2 : 5;
            const std::vector<int32_t> table = in.Table(size_t(w) * size_t(rows + 1));
            std::vector<int16_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
            const int32_t* at = table.data() + columnOffset;
            if (wide) {
                fast::BoxMeanWide(at, a.data(), rows * w, n, kBoxMeanScale);
                sse2::BoxMeanWide(at, b.data(), rows * w, n, kBoxMeanScale);
            } else {
                fast::BoxMeanTall(at, a.data(), rows * w, n, kBoxMeanScale);
                sse2::BoxMeanTall(at, b.data(), rows * w, n, kBoxMeanScale);
            }
            Append(ref, a);
            Append(opt, b);
        };
    };
    cases.push_back({"BoxMeanWide", boxCase(true, 0)});
    cases.push_back({"BoxMeanTall", boxCase(false, 0)});
    cases.push_back({"BoxMeanTall right", boxCase(false, 3)});
    cases.push_back({"ContrastRow", [](Inputs& in, int32_t n, auto& ref, auto& opt) {
                         const std::vector<int16_t> m1 = in.Samples(size_t(n)), m2 = in.Samples(size_t(n));
                         const std::vector<int16_t> approx = in.Samples(size_t(n));
                         // Both outputs start at -1, so any element a kernel leaves unwritten is
                         // compared as -1.
                         std::vector<int16_t> a(size_t(n), -1), b(size_t(n), -1);
                         fast::ContrastRow(m1.data(), m2.data(), approx.data(), a.data(), n);
                         sse2::ContrastRow(m1.data(), m2.data(), approx.data(), b.data(), n);
                         Append(ref, a);
                         Append(opt, b);
                     }});
    return cases;
}

TEST(ShrinkKernelCheck, Sse2MatchesTheFastReference) {
    for (const KernelCase& kernel : Cases()) CheckKernel(kernel);
}

#endif  // CORVANE_HAVE_SSE2

}  // namespace
}  // namespace corvane
