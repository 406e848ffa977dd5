// Checks every SIMD kernel against its portable fast reference: the same
// seeded random rows and deliberately extreme rows, every length from 1 to 64
// so that every tail is hit, every output element compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/kernels/convert_kernels.h"
#include "engine/kernels/simd.h"

namespace corvane {
namespace {

enum class Fill { Random, Low, High, Alternating };

struct Rows {
    std::mt19937 rng;
    Fill fill;
    std::vector<uint8_t> Bytes(size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = uint8_t(Pick(0, 255, i));
        return v;
    }
    std::vector<int16_t> Samples(size_t n, int lo, int hi) {
        std::vector<int16_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = int16_t(Pick(lo, hi, i));
        return v;
    }
    int Pick(int lo, int hi, size_t i) {
        switch (fill) {
            case Fill::Low: return lo;
            case Fill::High: return hi;
            case Fill::Alternating: return i % 2 ? hi : lo;
            default: return std::uniform_int_distribution<int>(lo, hi)(rng);
        }
    }
};

// One kernel pair: runs reference and optimised form on the same input of
// the given length and returns both outputs as bytes.
struct KernelCase {
    const char* name;
    std::function<void(Rows&, int32_t, std::vector<uint8_t>&, std::vector<uint8_t>&)> run;
};

template <typename T>
std::vector<uint8_t> AsBytes(const std::vector<T>& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(v.data());
    return std::vector<uint8_t>(p, p + v.size() * sizeof(T));
}

std::vector<KernelCase> Cases() {
    std::vector<KernelCase> cases;
#if CORVANE_HAVE_SSE2
    constexpr int32_t stride = 80;
    cases.push_back({"ImportRow", [](Rows& rows, int32_t n, auto& ref, auto& opt) {
                         const std::vector<uint8_t> px = rows.Bytes(4 * size_t(n));
                         std::vector<int16_t> a(3 * stride, 7), b(3 * stride, 7);
                         fast::ImportRow(px.data(), a.data(), stride, n, kImportTable);
                         sse2::ImportRow(px.data(), b.data(), stride, n, kImportTable);
                         ref = AsBytes(a);
                         opt = AsBytes(b);
                     }});
    auto exportCase = [](bool keepAlpha) {
        return [keepAlpha](Rows& rows, int32_t n, auto& ref, auto& opt) {
            const std::vector<int16_t> plane = rows.Samples(3 * stride, -32768, 32767);
            const std::vector<uint8_t> alpha = rows.Bytes(4 * size_t(n));
            ref.assign(4 * size_t(n) + 8, 7);
            opt = ref;
            if (keepAlpha) {
                fast::ExportRowKeepAlpha(ref.data(), plane.data(), stride, n, kExportTable, alpha.data());
                sse2::ExportRowKeepAlpha(opt.data(), plane.data(), stride, n, kExportTable, alpha.data());
            } else {
                fast::ExportRow(ref.data(), plane.data(), stride, n, kExportTable);
                sse2::ExportRow(opt.data(), plane.data(), stride, n, kExportTable);
            }
        };
    };
    cases.push_back({"ExportRow", exportCase(false)});
    cases.push_back({"ExportRowKeepAlpha", exportCase(true)});
#endif
    return cases;
}

TEST(KernelCheck, SimdFormsMatchTheFastReference) {
    const std::vector<KernelCase> cases = Cases();
    if (cases.empty()) GTEST_SKIP() << "no SIMD kernels in this build";
    for (const KernelCase& kernel : cases) {
        for (Fill fill : {Fill::Random, Fill::Low, Fill::High, Fill::Alternating}) {
            for (uint32_t seed = 1; seed <= (fill == Fill::Random ? 4u : 1u); ++seed) {
                for (int32_t n = 1; n <= 64; ++n) {
                    Rows rows{std::mt19937(seed * 1000 + uint32_t(n)), fill};
                    std::vector<uint8_t> ref, opt;
                    kernel.run(rows, n, ref, opt);
                    ASSERT_EQ(ref.size(), opt.size());
                    for (size_t i = 0; i < ref.size(); ++i) {
                        ASSERT_EQ(ref[i], opt[i]) << kernel.name << " length " << n << " seed " << seed << " fill "
                                                  << int(fill) << ": first difference at byte " << i;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace corvane
