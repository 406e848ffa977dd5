// The kernel table: which family each slot gets for each processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/denoise.h"
#include "engine/kernels/convert_kernels.h"
#include "engine/kernels/shrink_kernels.h"
#include "engine/kernels/wavelet_kernels.h"

namespace corvane {
namespace {

// Whether each of the 18 slots holds its plain routine.
std::vector<bool> PlainSlots(const TKernelTable& t) {
    return {
        t.ForwardHorz == plain::ForwardHorz,     t.ForwardVert == plain::ForwardVert,
        t.InverseHorz == plain::InverseHorz,     t.InverseVert == plain::InverseVert,
        t.ApplyGain == plain::ApplyGain,         t.MarkPairs == plain::MarkPairs,
        t.MarkSingle == plain::MarkSingle,       t.MarkTriple == plain::MarkTriple,
        t.SpreadToChildren == plain::SpreadToChildren, t.RaiseParents == plain::RaiseParents,
        t.SumRowDown == plain::SumRowDown,       t.SumRowUp == plain::SumRowUp,
        t.BoxMeanWide == plain::BoxMeanWide,     t.BoxMeanTall == plain::BoxMeanTall,
        t.ContrastRow == plain::ContrastRow,     t.ImportRow == plain::ImportRow,
        t.ExportRow == plain::ExportRow,         t.ExportRowKeepAlpha == plain::ExportRowKeepAlpha,
    };
}

TEST(KernelTable, FamilyOfEachSlotFollowsTheProcessor) {
    struct Case {
        const char* name;
        CpuFeatures cpu;
        bool hasMMX, hasSSE;
        std::vector<int> plainSlots;
    };
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    const Case cases[] = {
        {"MMX and SSE", {true, true}, true, true, {}},
        {"MMX only", {true, false}, true, false, {9, 15}},
        {"no MMX", {false, false}, false, false, all},
        {"SSE without MMX", {false, true}, false, false, all},
    };
    for (const Case& c : cases) {
        const TQvDeNoise engine(c.cpu);
        EXPECT_EQ(engine.HasMMX, c.hasMMX) << c.name;
        EXPECT_EQ(engine.HasSSE, c.hasSSE) << c.name;
        EXPECT_EQ(engine.MinLevelSize, 8) << c.name;
        const std::vector<bool> plainSlots = PlainSlots(engine.Kernels);
        for (int slot = 0; slot < 18; ++slot) {
            const bool wantPlain = std::find(c.plainSlots.begin(), c.plainSlots.end(), slot) != c.plainSlots.end();
            EXPECT_EQ(plainSlots[size_t(slot)], wantPlain) << c.name << ", slot " << slot;
        }
    }
}

TEST(KernelTable, EnvironmentForcesAFamily) {
    struct Case {
        const char* value;
        bool mmx, sse;
    };
    for (const Case& c : {Case{"plain", false, false}, Case{"mmx", true, false}, Case{"mmx-sse", true, true}}) {
        setenv("CORVANE_CPU", c.value, 1);
        const CpuFeatures cpu = DetectCpuFeatures();
        EXPECT_EQ(cpu.mmx, c.mmx) << c.value;
        EXPECT_EQ(cpu.sse, c.sse) << c.value;
    }
    setenv("CORVANE_CPU", "bogus", 1);
    const CpuFeatures detected = DetectCpuFeatures();
    EXPECT_EQ(detected.mmx, CpuHasMMX());
    EXPECT_EQ(detected.sse, CpuHasSSE());
    unsetenv("CORVANE_CPU");
}

}  // namespace
}  // namespace corvane
