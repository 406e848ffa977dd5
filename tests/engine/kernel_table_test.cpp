// The kernel contexts: which arithmetic each kernel gets in each family, and
// how the instruction-set level changes only the form of a kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/denoise.h"
#include "engine/kernels/kernels.h"
#include "tests/engine/engine_probe.h"

namespace corvane {
namespace {

// This must equal Entries().size(), which the first test checks. Together with kMotionEntries it
// must match the size of EngineKernels, which Addresses checks with a static_assert.
constexpr size_t kEntries = 21;  // every kernel of the five areas with families
constexpr size_t kMotionEntries = 5;  // the motion area's: exact in every family

template <typename F>
const void* Address(F f) {
    // Casting to const void* lets kernels with different signatures sit in one list and be
    // compared.
    return reinterpret_cast<const void*>(f);
}

// One kernel: where the contexts hold it, its exact forms and its lane C form.
struct Entry {
    const char* name;
    // get reads this entry's pointer out of a kernel table.
    const void* (*get)(const EngineKernels&);
    // The C exact form comes first, followed by the AVX2 exact form when the build has one. The
    // final test relies on element 0 being the C form.
    std::vector<const void*> exactForms;
    const void* laneC;
};

// The macro stringises NAME and builds a getter for k.AREA.NAME. It forms the exact list from
// NAME##Exact_c and the optional extra forms, and takes NAME##Lane16_c as the lane C form.
#define CORVANE_ENTRY(AREA, NAME, ...)                                                                             \
    Entry {                                                                                                        \
#NAME, [](const EngineKernels& k) { return Address(k.AREA.NAME); }, {Address(NAME##Exact_c) __VA_ARGS__ }, \
                                                                             Address(NAME##Lane16_c)               \
    }
#if CORVANE_HAVE_AVX2
// The leading comma lets the macro expand to nothing when AVX2 is absent, which leaves a
// one-element list.
#define CORVANE_EXACT_AVX2(NAME) , Address(NAME##Exact_avx2)
#else
#define CORVANE_EXACT_AVX2(NAME)
#endif

const std::vector<Entry>& Entries() {
    // The list is built once and then shared by every test.
    static const std::vector<Entry> entries = {
        CORVANE_ENTRY(Conversion, ImportRow, CORVANE_EXACT_AVX2(ImportRow)),
        CORVANE_ENTRY(Conversion, ExportRow, CORVANE_EXACT_AVX2(ExportRow)),
        CORVANE_ENTRY(Conversion, ExportRowKeepAlpha, CORVANE_EXACT_AVX2(ExportRowKeepAlpha)),
        CORVANE_ENTRY(Wavelet, ForwardHorz),
        CORVANE_ENTRY(Wavelet, ForwardVert),
        CORVANE_ENTRY(Wavelet, InverseHorz),
        CORVANE_ENTRY(Wavelet, InverseVert),
        CORVANE_ENTRY(Wavelet, LiftRowForward),
        CORVANE_ENTRY(Wavelet, LiftPairForward),
        CORVANE_ENTRY(Wavelet, LiftRowInverse),
        CORVANE_ENTRY(Shrink, ApplyGain),
        CORVANE_ENTRY(Shrink, MarkPairs),
        CORVANE_ENTRY(Shrink, MarkColour),
        CORVANE_ENTRY(Shrink, SpreadToChildren),
        CORVANE_ENTRY(Shrink, RaiseParents),
        CORVANE_ENTRY(Shrink, SumRowDown),
        CORVANE_ENTRY(Shrink, SumRowUp),
        CORVANE_ENTRY(Shrink, ContrastRows),
        CORVANE_ENTRY(Tape, VHSRow),
        CORVANE_ENTRY(Dynamic, MotionRow),
        CORVANE_ENTRY(Dynamic, BlendRow),
    };
    return entries;
}

#undef CORVANE_ENTRY
#undef CORVANE_EXACT_AVX2

bool IsExact(const Entry& e, const EngineKernels& k) {
    // A kernel counts as exact when the table's pointer equals any of its exact forms.
    return std::find(e.exactForms.begin(), e.exactForms.end(), e.get(k)) != e.exactForms.end();
}

// All contexts as addresses, for comparing two sets of kernels.
std::array<uintptr_t, kEntries + kMotionEntries> Addresses(const EngineKernels& k) {
    std::array<uintptr_t, kEntries + kMotionEntries> addresses;
    // Adding a member to EngineKernels without updating the two counts breaks the build. The check
    // assumes every member is pointer-sized.
    static_assert(sizeof(addresses) == sizeof(k));
    // The raw pointer bytes are copied, so two tables compare member by member as integers.
    std::memcpy(addresses.data(), &k, sizeof(k));
    return addresses;
}

std::vector<SimdLevel> SupportedLevels() {
    std::vector<SimdLevel> levels;
    // The levels run from value 0 up to the detected level, taken as consecutive enumerator
    // values.
    for (int l = 0; l <= int(DetectSimdLevel()); ++l) levels.push_back(SimdLevel(l));
    return levels;
}

TEST(KernelTable, EachFamilyTakesItsArithmeticKernelByKernel) {
    ASSERT_EQ(Entries().size(), kEntries);
    std::vector<std::string> allButTape;
    for (const Entry& e : Entries()) {
        // VHSRow is the one entry that no family takes in its exact form.
        if (std::string(e.name) != "VHSRow") allButTape.push_back(e.name);
    }
    struct Case {
        KernelFamily family;
        std::vector<std::string> exact;
    };
    // Lane16 takes no exact kernel, Lane16Mixed takes exactly three, and Exact takes all but the
    // tape filter.
    const Case cases[] = {
        {KernelFamily::Lane16, {}},
        {KernelFamily::Lane16Mixed, {"ImportRow", "RaiseParents", "MotionRow"}},
        {KernelFamily::Exact, allButTape},
    };
    for (const Case& c : cases) {
        for (SimdLevel level : SupportedLevels()) {
            SCOPED_TRACE(std::string(KernelFamilyName(c.family)) + ", level " + SimdLevelName(level));
            // The engine is forced to this family and level cap.
            const TQvDeNoise engine(CpuFeatures{c.family, level});
            EXPECT_EQ(EngineProbe::State(engine).Family, c.family);
            EXPECT_EQ(EngineProbe::State(engine).MinLevelSize, 8);
            for (const Entry& e : Entries()) {
                const bool wantExact = std::find(c.exact.begin(), c.exact.end(), e.name) != c.exact.end();
                EXPECT_EQ(IsExact(e, EngineProbe::State(engine).Kernels), wantExact) << e.name;
                // The C level installs nothing but the C forms.
                if (level == SimdLevel::C && !wantExact) {
                    // At the C level, a kernel that is not exact must be its Lane16 C form, not
                    // some other C variant.
                    EXPECT_EQ(e.get(EngineProbe::State(engine).Kernels), e.laneC) << e.name;
                }
            }
        }
    }
    // The exact family's C level is the exact C kernels themselves.
    for (const Entry& e : Entries()) {
        if (std::string(e.name) != "VHSRow") {
            // exactForms[0] is the C exact form, per the macro's order.
            EXPECT_EQ(e.get(KernelsFor(KernelFamily::Exact, SimdLevel::C)), e.exactForms[0]) << e.name;
        }
    }
}

// The motion kernels are exact integer arithmetic: every family shares them,
// and the C level holds the C forms.
TEST(KernelTable, TheMotionKernelsAreTheSameInEveryFamily) {
    const MotionKernels& c = KernelsFor(KernelFamily::Lane16, SimdLevel::C).Motion;
    // The C level must hold the C functions themselves.
    EXPECT_EQ(Address(c.BlockSad), Address(BlockSad_c));
    EXPECT_EQ(Address(c.QuarterSad), Address(QuarterSad_c));
    EXPECT_EQ(Address(c.HalfPelRow), Address(HalfPelRow_c));
    EXPECT_EQ(Address(c.WeightRow), Address(WeightRow_c));
    EXPECT_EQ(Address(c.WindowRow), Address(WindowRow_c));
    for (SimdLevel level : SupportedLevels()) {
        const MotionKernels& lane = KernelsFor(KernelFamily::Lane16, level).Motion;
        for (KernelFamily family : {KernelFamily::Lane16Mixed, KernelFamily::Exact}) {
            const MotionKernels& other = KernelsFor(family, level).Motion;
            // The whole motion struct is compared byte for byte with Lane16's at the same level.
            EXPECT_EQ(std::memcmp(&lane, &other, sizeof(lane)), 0) << SimdLevelName(level);
        }
    }
}

// Each level above C replaces kernels of the level below it, and a cap above
// what the processor runs gives the processor's own kernels.
TEST(KernelTable, EachLevelImprovesOnTheOneBelow) {
    const EngineKernels* below = &KernelsFor(KernelFamily::Lane16, SimdLevel::C);
    for (SimdLevel level : SupportedLevels()) {
        if (level == SimdLevel::C) continue;
        const EngineKernels& kernels = KernelsFor(KernelFamily::Lane16, level);
        // At least one pointer must differ from the level below.
        EXPECT_NE(Addresses(kernels), Addresses(*below)) << SimdLevelName(level);
        // A second request returns the same object, not a rebuilt table.
        EXPECT_EQ(&kernels, &KernelsFor(KernelFamily::Lane16, level)) << "built once";
        below = &kernels;
    }
    // Capping at the highest level gives the very same table as the detected level.
    EXPECT_EQ(&KernelsFor(KernelFamily::Lane16, kHighestSimdLevel),
              &KernelsFor(KernelFamily::Lane16, DetectSimdLevel()));
}

TEST(KernelTable, AForcedChoiceSetsTheFamilyAndCapsTheLevel) {
    struct Case {
        const char* value;
        KernelFamily family;
        SimdLevel simd;
    };
    // A value is a family name with an optional :level. With no level, the cap is
    // kHighestSimdLevel.
    const Case cases[] = {
        {"plain", KernelFamily::Exact, kHighestSimdLevel},
        {"mmx", KernelFamily::Lane16Mixed, kHighestSimdLevel},
        {"mmx-sse", KernelFamily::Lane16, kHighestSimdLevel},
        {"mmx-sse:c", KernelFamily::Lane16, SimdLevel::C},
        {"mmx-sse:sse2", KernelFamily::Lane16, SimdLevel::SSE2},
        {"mmx:avx2", KernelFamily::Lane16Mixed, SimdLevel::AVX2},
        {"plain:c", KernelFamily::Exact, SimdLevel::C},
    };
    for (const Case& c : cases) {
        const CpuFeatures cpu = CpuFeaturesFor(c.value);
        EXPECT_EQ(cpu.family, c.family) << c.value;
        EXPECT_EQ(cpu.simd, c.simd) << c.value;
        // rfind(…, 0) == 0 checks that the value begins with the family's own name.
        EXPECT_EQ(std::string(c.value).rfind(KernelFamilyName(c.family), 0), 0u) << "spelt as parsed";
    }
    // An empty string, an unknown name, an empty or unknown level, a missing family or an extra
    // field all fall back to the detected family with no cap below the highest.
    for (const char* bogus : {"", "bogus", "mmx-sse:", "mmx-sse:avx512", ":sse2", "sse2", "mmx-sse:sse2:c"}) {
        const CpuFeatures detected = CpuFeaturesFor(bogus);
        EXPECT_EQ(detected.family, DetectKernelFamily()) << bogus;
        EXPECT_EQ(detected.simd, kHighestSimdLevel) << bogus;
    }
    EXPECT_EQ(CpuFeaturesFor(nullptr).family, DetectKernelFamily());
}

}  // namespace
}  // namespace corvane
