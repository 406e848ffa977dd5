// The shrinkage stage of the engine: per-level thresholds, masks, the
// parent/child rules and the level gains, in both kernel families. The
// coefficients, contrast maps and masks are filled directly in the engine's
// layout; no wavelet step runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/denoise.h"
#include "tests/engine/engine_probe.h"

namespace corvane {
namespace {

struct Family {
    const char* name;
    CpuFeatures cpu;
};

const Family kFamilies[] = {{"Plain", {KernelFamily::Exact}}, {"Fast", {KernelFamily::Lane16}}};

std::string FamilyName(const ::testing::TestParamInfo<Family>& info) { return info.param.name; }
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

// Element offset of band k, row r, column c of a level: the same index in the
// plane and in a mask.
size_t At(const TQvDeNoise& e, int level, int band, int row, int col) {
    const TWaveletLevelInfo& l = EngineProbe::State(e).Info.Levels[size_t(level)];
    return size_t(l.DetailOffset) + size_t(band) * size_t(l.BandSize) + size_t(row) * size_t(l.LevelRowBytes / 4) +
           size_t(col);
}

// Calls f(offset) for every used coefficient (columns below Width / 2) of a level.
template <typename F>
void ForEachCoefficient(const TQvDeNoise& e, int level, F f) {
    const TWaveletLevelInfo& l = EngineProbe::State(e).Info.Levels[size_t(level)];
    for (int k = 0; k < 3; ++k) {
        for (int r = 0; r < l.Height / 2; ++r) {
            for (int c = 0; c < l.Width / 2; ++c) f(At(e, level, k, r, c));
        }
    }
}

class ShrinkStage : public ::testing::TestWithParam<Family> {
protected:
    // A sized engine with a zero plane, luma level 3 (Threshold 48) and the
    // contrast maps of every level set to `contrast`.
    std::unique_ptr<TQvDeNoise> MakeEngine(int32_t w, int32_t h, int16_t contrast = 1) {
        auto e = std::make_unique<TQvDeNoise>(GetParam().cpu);
        EngineState& state = EngineProbe::State(*e);
        e->SetSize(w, h, 4 * w);
        EXPECT_TRUE(e->IsSized());
        state.LumaLevel = 3;
        state.ChromaLevel = 3;
        state.SharpFactor = 1.0f;
        for (int32_t l = 0; l < state.Info.LevelCount; ++l) {
            std::fill(state.Info.Levels[size_t(l)].ContrastH.begin(), state.Info.Levels[size_t(l)].ContrastH.end(), contrast);
            std::fill(state.Info.Levels[size_t(l)].ContrastV.begin(), state.Info.Levels[size_t(l)].ContrastV.end(), contrast);
        }
        return e;
    }

    static void Masks(TQvDeNoise& e, int channel) {
        e.BuildMasks(EngineProbe::State(e).Info, e.ChannelOf(channel));
    }
};

INSTANTIATE_TEST_SUITE_P(Families, ShrinkStage, ::testing::ValuesIn(kFamilies), FamilyName);

TEST_P(ShrinkStage, ThresholdsPerLevelAndTheTableOnlyGrows) {
    struct Case {
        int32_t threshold;
        int16_t expected[8];
    } cases[] = {
        {48, {24, 24, 20, 17, 14, 12, 10, 8}},  // luma level 3
        {1, {1, 1, 1, 1, 1, 1, 1, 1}},         // every weight rounds to 0, which becomes 1
        {5, {2, 2, 2, 2, 2, 1, 1, 1}},         // 2.5 rounds to even
    };
    auto e = MakeEngine(2048, 2048);  // eight levels
    ASSERT_EQ(EngineProbe::State(*e).Info.LevelCount, 8);
    for (const Case& c : cases) {
        ChannelView colour = e->ChannelOf(1);
        colour.threshold = c.threshold;
        e->BuildMasks(EngineProbe::State(*e).Info, colour);
        ASSERT_EQ(EngineProbe::State(*e).ThresholdTable.size(), 8u);
        for (int l = 0; l < 8; ++l) EXPECT_EQ(EngineProbe::State(*e).ThresholdTable[size_t(l)], c.expected[l]) << c.threshold << " L" << l;
    }
    e->SetSize(64, 64, 256);  // three levels
    ChannelView colour = e->ChannelOf(1);
    colour.threshold = 48;
    e->BuildMasks(EngineProbe::State(*e).Info, colour);
    EXPECT_EQ(EngineProbe::State(*e).ThresholdTable.size(), 8u);
    EXPECT_EQ(EngineProbe::State(*e).ThresholdTable[0], 24);
}

TEST_P(ShrinkStage, ZeroThresholdKeepsEveryCoefficient) {
    auto e = MakeEngine(64, 64);
    for (int channel = 0; channel < 3; ++channel) {
        EngineProbe::State(*e).LumaLevel = EngineProbe::State(*e).ChromaLevel = 0;
        const ChannelView view = e->ChannelOf(channel);
        ASSERT_EQ(view.threshold, 0);
        std::fill(view.mask.begin(), view.mask.end(), uint8_t(0));
        e->BuildMasks(EngineProbe::State(*e).Info, view);
        EXPECT_TRUE(std::all_of(view.mask.begin(), view.mask.end(), [](uint8_t b) { return b == 7; })) << channel;
    }
}

// Luma, level 0 (T 24, D 54): a pair is kept when its contrast-weighted sum
// of magnitudes exceeds D; both members are kept. Positive values, so that
// no parent rises and the pair stays the only mark.
TEST_P(ShrinkStage, LumaPairTestIsStrictAgainstD) {
    struct Case {
        int band;          // 0 (with ContrastH) or 1 (with ContrastV)
        int16_t a, diag;   // the coefficient and its band-2 partner
        int16_t contrast;  // of the pair's direction
        bool kept;
    } cases[] = {
        {0, 30, 24, 1, false}, {0, 30, 25, 1, true}, {1, 27, 0, 2, false},
        {1, 28, 0, 2, true},   {1, 0, 19, 3, true},
    };
    for (const Case& c : cases) {
        auto e = MakeEngine(64, 64, 0);
        TSmallInts& map = c.band == 0 ? EngineProbe::State(*e).Info.Levels[0].ContrastH : EngineProbe::State(*e).Info.Levels[0].ContrastV;
        std::fill(map.begin(), map.end(), c.contrast);
        const size_t pos = At(*e, 0, c.band, 3, 5), diag = At(*e, 0, 2, 3, 5);
        EngineProbe::State(*e).PlaneY[pos] = c.a;
        EngineProbe::State(*e).PlaneY[diag] = c.diag;
        Masks(*e, 0);
        ASSERT_EQ(EngineProbe::State(*e).ThresholdTable[0], 24);
        const TNullTree& mask = EngineProbe::State(*e).Info.MaskY;
        EXPECT_EQ(mask[pos] != 0, c.kept) << c.band << ": " << c.a << " " << c.diag << " x" << c.contrast;
        EXPECT_EQ(mask[diag] != 0, c.kept) << c.band << ": " << c.a << " " << c.diag << " x" << c.contrast;
        const size_t marked = size_t(std::count_if(mask.begin(), mask.end(), [](uint8_t b) { return b != 0; }));
        EXPECT_EQ(marked, c.kept ? 2u : 0u);
    }
}

// Colour, level 0 (T 24): magnitude test per band; a diagonal coefficient
// that reaches T keeps all three bands at its position.
TEST_P(ShrinkStage, ColourMagnitudeTestKeepsAtT) {
    struct Case {
        int band;
        int16_t v;
        bool kept[3];  // bands 0, 1, 2 at the position
    } cases[] = {
        {0, 24, {true, false, false}}, {0, 23, {false, false, false}}, {1, -24, {false, true, false}},
        {2, 24, {true, true, true}},   {2, -24, {true, true, true}},   {2, 23, {false, false, false}},
    };
    for (const Case& c : cases) {
        auto e = MakeEngine(64, 64);
        EngineProbe::State(*e).PlaneQ[At(*e, 0, c.band, 7, 2)] = c.v;
        Masks(*e, 2);
        const TNullTree& mask = EngineProbe::State(*e).Info.MaskQ;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(mask[At(*e, 0, k, 7, 2)] != 0, c.kept[k]) << c.band << " " << c.v << " band " << k;
        }
        const size_t marked = size_t(std::count_if(mask.begin(), mask.end(), [](uint8_t b) { return b != 0; }));
        EXPECT_EQ(marked, size_t(std::count(std::begin(c.kept), std::end(c.kept), true)));
    }
}

// A kept child raises its parent one level up when its sign differs; the
// raised parent then keeps both horizontal children in both child rows.
TEST_P(ShrinkStage, ParentsRiseOneLevelAndSpreadOneLevel) {
    auto e = MakeEngine(64, 64);
    EngineProbe::State(*e).PlaneY[At(*e, 0, 0, 4, 6)] = -60;   // kept by its pair test (60 > 54)
    EngineProbe::State(*e).PlaneY[At(*e, 1, 0, 2, 3)] = 10;    // its parent, not kept on its own
    EngineProbe::State(*e).PlaneY[At(*e, 2, 0, 1, 1)] = -10;   // grandparent of another sign
    Masks(*e, 0);
    const TNullTree& mask = EngineProbe::State(*e).Info.MaskY;
    EXPECT_NE(mask[At(*e, 1, 0, 2, 3)], 0);
    EXPECT_EQ(mask[At(*e, 2, 0, 1, 1)], 0) << "a mark rises one level per pass";
    for (int r : {4, 5}) {
        for (int c : {6, 7}) EXPECT_NE(mask[At(*e, 0, 0, r, c)], 0) << r << "," << c;
    }
    EXPECT_EQ(mask[At(*e, 0, 0, 4, 5)], 0);
    EXPECT_EQ(mask[At(*e, 0, 0, 6, 6)], 0);
}

// 70 wide: level 0 has 35 coefficients per band row, so the last parent of
// level 1 (column 17) has one real child (column 34) beside the spare column
// 35, whose content the transform leaves undefined. The parent rises exactly
// when that child is kept and its sign differs from the parent's.
TEST_P(ShrinkStage, LastParentOfAnOddRowLooksAtItsRealChildOnly) {
    struct Case {
        int16_t child, parent, spare;
        bool raised;
    } cases[] = {
        {-60, 10, 5, true},
        {-60, 10, -5, true},
        {-60, -10, 5, false},
        {60, 10, -5, false},
        {20, -10, 5, false},  // child not kept (20 <= 54)
    };
    for (const Case& c : cases) {
        auto e = MakeEngine(70, 64);
        ASSERT_EQ(EngineProbe::State(*e).Info.Levels[0].Width / 2, 35);
        EngineProbe::State(*e).PlaneY[At(*e, 0, 0, 0, 34)] = c.child;
        EngineProbe::State(*e).PlaneY[At(*e, 0, 0, 0, 35)] = c.spare;
        EngineProbe::State(*e).PlaneY[At(*e, 1, 0, 0, 17)] = c.parent;
        Masks(*e, 0);
        EXPECT_EQ(EngineProbe::State(*e).Info.MaskY[At(*e, 1, 0, 0, 17)] != 0, c.raised)
            << "child " << c.child << " parent " << c.parent << " spare " << c.spare;
    }
}

TEST_P(ShrinkStage, SharpnessGainPerFamily) {
    struct Case {
        float sharp;
        int16_t v, plain, fast;
    } cases[] = {
        {0.5f, 32, 16, 16}, {1.0f, 32, 32, 32}, {2.0f, 32, 63, 63},  // m = 16, 32, 63 (not 64)
        {0.5f, -3, -1, -2},                                           // -1.5
        {1.15f, 100, 112, 112},                                       // m = 36
    };
    for (const Case& c : cases) {
        auto e = MakeEngine(64, 64);
        EngineProbe::State(*e).SharpFactor = c.sharp;
        const size_t pos = At(*e, 1, 2, 3, 4);
        EngineProbe::State(*e).PlaneY[pos] = c.v;
        EngineProbe::State(*e).Info.MaskY[pos] = 7;
        e->ApplyLevelGain(1, 0, e->ChannelOf(0));
        EXPECT_EQ(EngineProbe::State(*e).PlaneY[pos], GetParam().cpu.family != KernelFamily::Exact ? c.fast : c.plain)
            << c.sharp << " " << c.v;
    }
}

// Every used coefficient of levels 0 .. LevelCount-1 set to `v` in all three
// planes, masks cleared.
void FillDetail(TQvDeNoise& e, int16_t v) {
    EngineState& state = EngineProbe::State(e);
    for (int l = 0; l < state.Info.LevelCount; ++l) {
        ForEachCoefficient(e, l, [&](size_t o) {
            state.PlaneY[o] = state.PlaneI[o] = state.PlaneQ[o] = v;
        });
    }
    for (TNullTree* m : {&state.Info.MaskY, &state.Info.MaskI, &state.Info.MaskQ}) std::fill(m->begin(), m->end(), uint8_t(0));
}

TEST_P(ShrinkStage, LevelsOffOnlySharpenLuma) {
    struct Case {
        float sharp;
        int16_t luma;
    } cases[] = {{2.0f, 196}, {1.0f, 100}};  // 100 x 63 / 32 = 196.875
    for (const Case& c : cases) {
        auto e = MakeEngine(64, 64);
        FillDetail(*e, 100);
        EngineProbe::State(*e).SharpFactor = c.sharp;
        for (int k = 0; k < 3; ++k) e->ApplyLevelGains(e->ChannelOf(k));
        for (int l = 0; l < EngineProbe::State(*e).Info.LevelCount; ++l) {
            ForEachCoefficient(*e, l, [&](size_t o) {
                ASSERT_EQ(EngineProbe::State(*e).PlaneY[o], c.luma) << "level " << l;
                ASSERT_EQ(EngineProbe::State(*e).PlaneI[o], 100) << "level " << l;
                ASSERT_EQ(EngineProbe::State(*e).PlaneQ[o], 100) << "level " << l;
            });
        }
    }
}

TEST_P(ShrinkStage, TreatedLevelsRemoveUnkeptAndLevelSixUpIsNeverScaled) {
    auto e = MakeEngine(2048, 2048);
    ASSERT_EQ(EngineProbe::State(*e).Info.LevelCount, 8);
    FillDetail(*e, 100);
    std::fill(std::begin(EngineProbe::State(*e).LevelOn), std::end(EngineProbe::State(*e).LevelOn), true);
    EngineProbe::State(*e).SharpFactor = 2.0f;
    const size_t kept = At(*e, 2, 1, 5, 9);
    EngineProbe::State(*e).Info.MaskY[kept] = 7;
    const ChannelView luma = e->ChannelOf(0);
    ASSERT_EQ(luma.smoothGain, 0);
    e->ApplyLevelGains(luma);
    for (int l = 0; l < EngineProbe::State(*e).Info.LevelCount; ++l) {
        const int16_t expected = l >= 6 ? 100 : 0;
        ForEachCoefficient(*e, l, [&](size_t o) {
            if (o != kept) {
                ASSERT_EQ(EngineProbe::State(*e).PlaneY[o], expected) << "level " << l;
            }
        });
    }
    EXPECT_EQ(EngineProbe::State(*e).PlaneY[kept], 196);
}

// A flat approximation has contrast 1 everywhere (HighBit(2)); with zero
// coefficients nothing is kept. Geometries: odd band widths at several
// levels, and a frame so wide that each strip of level 1 holds one row.
TEST_P(ShrinkStage, FlatApproximationHasContrastOneAtEveryGeometry) {
    struct Case {
        int32_t w, h, minStrips;
    } cases[] = {{718, 480, 1}, {70, 64, 1}, {16, 16, 1}, {17, 9, 0}, {149000, 16, 8}};
    for (const Case& c : cases) {
        auto e = MakeEngine(c.w, c.h, -1);
        TWaveletInfo& info = EngineProbe::State(*e).Info;
        if (info.LevelCount > 0) {
            EXPECT_GE(info.Levels[1].StripCount, c.minStrips) << c.w << "x" << c.h;
        }
        const ChannelView luma = e->ChannelOf(0);
        for (int32_t l = 1; l < info.LevelCount; ++l) {
            std::fill(info.Levels[size_t(l)].Image.begin(), info.Levels[size_t(l)].Image.end(), int16_t(700));
        }
        const TWaveletLevelInfo& coarsest = info.Levels[size_t(info.LevelCount)];
        const size_t coarsestLength = size_t(coarsest.LevelRowBytes / 2) * size_t(coarsest.Height);
        std::fill_n(luma.plane + coarsest.DetailOffset, coarsestLength, int16_t(700));
        e->MeasureContrast(info, luma);
        for (int32_t l = 0; l < info.LevelCount; ++l) {
            const TWaveletLevelInfo& level = info.Levels[size_t(l)];
            for (int32_t r = 0; r < level.Height / 2; ++r) {
                for (int32_t col = 0; col < level.Width / 2; ++col) {
                    const size_t o = size_t(r) * size_t(level.LevelRowBytes / 4) + size_t(col);
                    ASSERT_EQ(level.ContrastH[o], 1) << c.w << "x" << c.h << " L" << l << " r" << r << " c" << col;
                    ASSERT_EQ(level.ContrastV[o], 1) << c.w << "x" << c.h << " L" << l << " r" << r << " c" << col;
                }
            }
        }
        for (int k = 0; k < 3; ++k) Masks(*e, k);
        for (const TNullTree* m : {&info.MaskY, &info.MaskI, &info.MaskQ}) {
            EXPECT_TRUE(std::all_of(m->begin(), m->end(), [](uint8_t b) { return b == 0; })) << c.w << "x" << c.h;
        }
    }
}

}  // namespace
}  // namespace corvane
