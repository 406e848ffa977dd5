// The kernel table: which family each slot gets for each processor, and how
// the instruction-set level changes only the form of the fast slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "engine/denoise.h"
#include "engine/kernels/convert_kernels.h"
#include "engine/kernels/dynamic_kernels.h"
#include "engine/kernels/shrink_kernels.h"
#include "engine/kernels/tape_kernels.h"
#include "engine/kernels/wavelet_kernels.h"

namespace corvane {
namespace {

constexpr int kEntries = 24;  // 18 slots, then VHSRow, MotionRow, BlendRow, then three lifting rows

// Whether slots 15-17 hold the plain conversions, or their SIMD forms,
// which compute the plain arithmetic.
std::vector<bool> PlainConversions(const TKernelTable& t) {
    std::vector<bool> plainForms = {t.ImportRow == plain::ImportRow, t.ExportRow == plain::ExportRow,
                                    t.ExportRowKeepAlpha == plain::ExportRowKeepAlpha};
#if CORVANE_HAVE_AVX2
    plainForms[0] = plainForms[0] || t.ImportRow == avx2::PlainImportRow;
    plainForms[1] = plainForms[1] || t.ExportRow == avx2::PlainExportRow;
    plainForms[2] = plainForms[2] || t.ExportRowKeepAlpha == avx2::PlainExportRowKeepAlpha;
#endif
    return plainForms;
}

// Whether each entry holds its plain routine (or a SIMD form of it).
std::vector<bool> PlainSlots(const TKernelTable& t) {
    const std::vector<bool> conversions = PlainConversions(t);
    return {
        t.ForwardHorz == plain::ForwardHorz,     t.ForwardVert == plain::ForwardVert,
        t.InverseHorz == plain::InverseHorz,     t.InverseVert == plain::InverseVert,
        t.ApplyGain == plain::ApplyGain,         t.MarkPairs == plain::MarkPairs,
        t.MarkSingle == plain::MarkSingle,       t.MarkTriple == plain::MarkTriple,
        t.SpreadToChildren == plain::SpreadToChildren, t.RaiseParents == plain::RaiseParents,
        t.SumRowDown == plain::SumRowDown,       t.SumRowUp == plain::SumRowUp,
        t.BoxMeanWide == plain::BoxMeanWide,     t.BoxMeanTall == plain::BoxMeanTall,
        t.ContrastRow == plain::ContrastRow,
        conversions[0],                          conversions[1],
        conversions[2],
        false,                                   t.MotionRow == MotionRow,
        t.BlendRow == BlendRow,
        t.LiftRowForward == plain::LiftRowForward, t.LiftPairForward == plain::LiftPairForward,
        t.LiftRowInverse == plain::LiftRowInverse,
    };
}

// Whether each entry holds the portable fast reference.
std::vector<bool> ReferenceSlots(const TKernelTable& t) {
    return {
        t.ForwardHorz == fast::ForwardHorz,     t.ForwardVert == fast::ForwardVert,
        t.InverseHorz == fast::InverseHorz,     t.InverseVert == fast::InverseVert,
        t.ApplyGain == fast::ApplyGain,         t.MarkPairs == fast::MarkPairs,
        t.MarkSingle == fast::MarkSingle,       t.MarkTriple == fast::MarkTriple,
        t.SpreadToChildren == fast::SpreadToChildren, t.RaiseParents == fast::RaiseParents,
        t.SumRowDown == fast::SumRowDown,       t.SumRowUp == fast::SumRowUp,
        t.BoxMeanWide == fast::BoxMeanWide,     t.BoxMeanTall == fast::BoxMeanTall,
        t.ContrastRow == fast::ContrastRow,     t.ImportRow == fast::ImportRow,
        t.ExportRow == fast::ExportRow,         t.ExportRowKeepAlpha == fast::ExportRowKeepAlpha,
        t.VHSRow == VHSRowMMX,                  t.MotionRow == MotionRowSSE,
        t.BlendRow == BlendRowMMX,
        t.LiftRowForward == fast::LiftRowForward, t.LiftPairForward == fast::LiftPairForward,
        t.LiftRowInverse == fast::LiftRowInverse,
    };
}

// The table's entries as addresses, for comparing two tables.
std::array<uintptr_t, kEntries> Entries(const TKernelTable& t) {
    std::array<uintptr_t, kEntries> entries;
    static_assert(sizeof(entries) == sizeof(t));
    std::memcpy(entries.data(), &t, sizeof(t));
    return entries;
}

std::vector<SimdLevel> SupportedLevels() {
    std::vector<SimdLevel> levels;
    for (int l = 0; l <= int(DetectSimdLevel()); ++l) levels.push_back(SimdLevel(l));
    return levels;
}

TEST(KernelTable, FamilyOfEachSlotFollowsTheProcessor) {
    struct Case {
        const char* name;
        bool mmx, sse;
        bool hasMMX, hasSSE;
        std::vector<int> plainSlots;
    };
    std::vector<int> allButTape;
    for (int slot = 0; slot < kEntries; ++slot) {
        if (slot != 18) allButTape.push_back(slot);
    }
    const Case cases[] = {
        {"MMX and SSE", true, true, true, true, {}},
        {"MMX only", true, false, true, false, {9, 15, 19}},
        {"no MMX", false, false, false, false, allButTape},
        {"SSE without MMX", false, true, false, false, allButTape},
    };
    for (const Case& c : cases) {
        for (SimdLevel level : SupportedLevels()) {
            SCOPED_TRACE(std::string(c.name) + ", level " + SimdLevelName(level));
            const TQvDeNoise engine(CpuFeatures{c.mmx, c.sse, level});
            EXPECT_EQ(engine.HasMMX, c.hasMMX);
            EXPECT_EQ(engine.HasSSE, c.hasSSE);
            EXPECT_EQ(engine.MinLevelSize, 8);
            const std::vector<bool> plainSlots = PlainSlots(engine.Kernels);
            const std::vector<bool> referenceSlots = ReferenceSlots(engine.Kernels);
            for (int slot = 0; slot < kEntries; ++slot) {
                const bool wantPlain = std::find(c.plainSlots.begin(), c.plainSlots.end(), slot) != c.plainSlots.end();
                EXPECT_EQ(plainSlots[size_t(slot)], wantPlain) << "slot " << slot;
                // The reference level installs nothing but references.
                if (level == SimdLevel::C && !wantPlain) {
                    EXPECT_TRUE(referenceSlots[size_t(slot)]) << "slot " << slot;
                }
            }
        }
    }
}

// Each level above the reference replaces slots of the level below it, and a
// cap above what the processor runs gives the processor's own table.
TEST(KernelTable, EachLevelImprovesOnTheOneBelow) {
    const CpuFeatures fast{true, true, SimdLevel::C};
    const TKernelTable* below = &KernelTableFor(fast);
    for (SimdLevel level : SupportedLevels()) {
        if (level == SimdLevel::C) continue;
        const TKernelTable& table = KernelTableFor(CpuFeatures{true, true, level});
        EXPECT_NE(Entries(table), Entries(*below)) << SimdLevelName(level);
        EXPECT_EQ(&table, &KernelTableFor(CpuFeatures{true, true, level})) << "built once";
        below = &table;
    }
    EXPECT_EQ(&KernelTableFor(CpuFeatures{true, true, kHighestSimdLevel}),
              &KernelTableFor(CpuFeatures{true, true, DetectSimdLevel()}));
    // The plain family's reference level is the plain routines themselves.
    const TKernelTable& plainReference = KernelTableFor(CpuFeatures{false, false, SimdLevel::C});
    EXPECT_EQ(plainReference.ImportRow, plain::ImportRow);
    EXPECT_EQ(plainReference.ExportRow, plain::ExportRow);
    EXPECT_EQ(plainReference.ExportRowKeepAlpha, plain::ExportRowKeepAlpha);
}

TEST(KernelTable, AForcedChoiceSetsTheFamilyAndCapsTheLevel) {
    struct Case {
        const char* value;
        bool mmx, sse;
        SimdLevel simd;
    };
    const Case cases[] = {
        {"plain", false, false, kHighestSimdLevel},     {"mmx", true, false, kHighestSimdLevel},
        {"mmx-sse", true, true, kHighestSimdLevel},     {"mmx-sse:c", true, true, SimdLevel::C},
        {"mmx-sse:sse2", true, true, SimdLevel::SSE2}, {"mmx:avx2", true, false, SimdLevel::AVX2},
        {"plain:c", false, false, SimdLevel::C},
    };
    for (const Case& c : cases) {
        const CpuFeatures cpu = CpuFeaturesFor(c.value);
        EXPECT_EQ(cpu.mmx, c.mmx) << c.value;
        EXPECT_EQ(cpu.sse, c.sse) << c.value;
        EXPECT_EQ(cpu.simd, c.simd) << c.value;
    }
    for (const char* bogus : {"", "bogus", "mmx-sse:", "mmx-sse:avx512", ":sse2", "sse2", "mmx-sse:sse2:c"}) {
        const CpuFeatures detected = CpuFeaturesFor(bogus);
        EXPECT_EQ(detected.mmx, CpuHasMMX()) << bogus;
        EXPECT_EQ(detected.sse, CpuHasSSE()) << bogus;
        EXPECT_EQ(detected.simd, kHighestSimdLevel) << bogus;
    }
    const CpuFeatures none = CpuFeaturesFor(nullptr);
    EXPECT_EQ(none.mmx, CpuHasMMX());
    EXPECT_EQ(none.sse, CpuHasSSE());
}

}  // namespace
}  // namespace corvane
