// Dynamic (cross-frame) reduction: the motion and blend row routines in both
// forms, the two level methods on an engine whose planes, histories and
// masks the tests fill directly, and whole frames through ProcessFrame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/denoise.h"
#include "engine/kernels/dynamic_kernels.h"

namespace corvane {
namespace {

constexpr CpuFeatures kPlain{false, false};
constexpr CpuFeatures kMmx{true, false};
constexpr CpuFeatures kMmxSse{true, true};
constexpr CpuFeatures kFamilies[] = {kPlain, kMmx, kMmxSse};

using BlendFn = decltype(&BlendRow);
using MotionFn = decltype(&MotionRow);

// ---- row routines ----

// Five samples of one channel: four in the lane form's group, one in its
// tail, which takes the plain arithmetic. Block bytes of the three bands lie
// kBand apart in both masks.
constexpr int32_t kBand = 3;

struct BlendRowCase {
    const char* name;
    int16_t cur, prev;
    int32_t limit;
    int16_t plain, lanes;  // expected cur afterwards
};

const BlendRowCase kBlendRowCases[] = {
    {"weighted toward the previous frame", 10, 2, 64, 7, 7},
    {"negative multiple of eight", -10, -2, 64, -7, -7},
    {"negative odd: toward zero or down", -3, 0, 64, -1, -2},
    {"difference one below the limit blends", 15, 0, 16, 9, 9},
    {"difference equal to the limit does not", 16, 0, 16, 16, 16},
    {"negative difference equal to the limit does not", 0, 16, 16, 0, 0},
    {"limit 0 never blends", 5, 5, 0, 5, 5},
    {"lane sum wraps around in 16 bits", 7000, 7000, 64, 7000, -1192},
};

TEST(BlendRow, CasesInBothForms) {
    for (const BlendRowCase& c : kBlendRowCases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> prev(5, c.prev);
        const std::vector<uint8_t> mask(3 * kBand, 0), maskAll(3 * kBand, 0);
        std::vector<int16_t> plain(5, c.cur), lanes(5, c.cur);
        BlendRow(plain.data(), prev.data(), mask.data(), maskAll.data(), kBand, 5, c.limit);
        BlendRowMMX(lanes.data(), prev.data(), mask.data(), maskAll.data(), kBand, 5, c.limit);
        EXPECT_EQ(plain, std::vector<int16_t>(5, c.plain));
        EXPECT_EQ(lanes, (std::vector<int16_t>{c.lanes, c.lanes, c.lanes, c.lanes, c.plain}));
    }
}

// Any of the six bytes of a block (own mask or merged mask, any band) keeps
// both samples of that block and only them.
TEST(BlendRow, AnyMaskByteOfABlockStopsItsTwoSamples) {
    for (BlendFn blend : {&BlendRow, &BlendRowMMX}) {
        for (bool own : {true, false}) {
            for (int32_t band = 0; band < 3; ++band) {
                for (int32_t block = 0; block < 3; ++block) {
                    std::vector<uint8_t> mask(3 * kBand, 0), maskAll(3 * kBand, 0);
                    (own ? mask : maskAll)[size_t(band * kBand + block)] = 1;
                    const std::vector<int16_t> prev(6, 0);
                    std::vector<int16_t> cur(6, 8);
                    blend(cur.data(), prev.data(), mask.data(), maskAll.data(), kBand, 6, 64);
                    for (int32_t j = 0; j < 6; ++j) {
                        EXPECT_EQ(cur[size_t(j)], j / 2 == block ? 8 : 5)
                            << "own " << own << " band " << band << " block " << block << " sample " << j;
                    }
                }
            }
        }
    }
}

struct MotionRowCase {
    const char* name;
    int16_t dy, di, dq;  // current minus previous, per channel
    int32_t limit;
    bool plainMoving, lanesMoving;
};

const MotionRowCase kMotionRowCases[] = {
    {"sum equal to the limit moves", 10, 3, 3, 16, true, true},
    {"sum one below the limit is still", 10, 3, 2, 16, false, false},
    {"differences count by absolute value", -10, 3, -3, 16, true, true},
    {"limit 0 marks a still sample", 0, 0, 0, 0, true, true},
    {"lane sum wraps around in 16 bits", 20000, 20000, 0, 64, true, false},
};

// Rows of three channels for the motion routine, `distance` elements apart in
// both the current and the previous buffer.
struct MotionRows {
    static constexpr int32_t distance = 16;
    std::vector<int16_t> cur = std::vector<int16_t>(3 * distance, 100);
    std::vector<int16_t> prev = std::vector<int16_t>(3 * distance, 100);

    void Move(int32_t j, int16_t dy, int16_t di, int16_t dq) {
        cur[size_t(j)] = int16_t(prev[size_t(j)] + dy);
        cur[size_t(j + distance)] = int16_t(prev[size_t(j + distance)] + di);
        cur[size_t(j + 2 * distance)] = int16_t(prev[size_t(j + 2 * distance)] + dq);
    }
    void Run(MotionFn motion, uint8_t* mask, int32_t count, int32_t limit) const {
        motion(cur.data(), prev.data(), mask, distance, distance, count, limit);
    }
};

// The plain form sets a moving block's byte to 7; the lane form ORs 127 into
// it. A sample in the lane form's tail (sample 4) takes the plain form.
TEST(MotionRow, CasesInBothForms) {
    for (const MotionRowCase& c : kMotionRowCases) {
        SCOPED_TRACE(c.name);
        MotionRows rows;
        for (int32_t j : {1, 4}) rows.Move(j, c.dy, c.di, c.dq);
        std::vector<uint8_t> plain(3, 0x80), lanes(3, 0x80);
        rows.Run(&MotionRow, plain.data(), 5, c.limit);
        rows.Run(&MotionRowSSE, lanes.data(), 5, c.limit);
        const uint8_t still = 0x80;
        // Samples without a move have difference 0, which moves only at limit 0.
        const bool zeroMoves = c.limit <= 0;
        EXPECT_EQ(plain, (std::vector<uint8_t>{c.plainMoving ? uint8_t(7) : still, zeroMoves ? uint8_t(7) : still,
                                               c.plainMoving ? uint8_t(7) : still}));
        EXPECT_EQ(lanes, (std::vector<uint8_t>{c.lanesMoving ? uint8_t(0xFF) : still,
                                               zeroMoves ? uint8_t(0xFF) : still,
                                               c.plainMoving ? uint8_t(7) : still}));
    }
}

// One moving sample marks its own block, whichever of the pair it is, and
// leaves every other byte as it was.
TEST(MotionRow, OneSampleMarksOnlyItsBlock) {
    for (MotionFn motion : {&MotionRow, &MotionRowSSE}) {
        for (int32_t count : {8, 9}) {
            for (int32_t j = 0; j < count; ++j) {
                MotionRows rows;
                rows.Move(j, 0, 0, 40);
                std::vector<uint8_t> mask(5, 0);
                rows.Run(motion, mask.data(), count, 40);
                for (int32_t v = 0; v < 5; ++v) {
                    EXPECT_EQ(mask[size_t(v)] != 0, v == j / 2) << "count " << count << " sample " << j << " byte " << v;
                }
            }
        }
    }
}


// ---- level methods on an engine filled by hand ----

// An 88 x 68 engine with dynamic reduction on: LevelCount 3, so levels 1
// (44 x 34) and 2 (22 x 17, stored 22 x 18) keep histories; 22 mod 4 leaves
// two samples per row to the plain tail of the lane routines. The histories
// of level `l` hold a pattern that differs per channel and position, the
// level image of each channel equals its history (the level images of
// different levels overlap in a plane, so only one is set up), and every mask
// byte is 0: a still scene with no kept detail.
struct FilledEngine {
    TQvDeNoise engine;

    FilledEngine(CpuFeatures cpu, int32_t l) : engine(cpu) {
        engine.SetSize(88, 68, 352);
        engine.SetDynamic(true);
        for (int32_t channel = 0; channel < 3; ++channel) {
            for (int32_t i = 0; i < Level(l).Height; ++i) {
                for (int32_t j = 0; j < RowLength(l); ++j) {
                    const int16_t value = int16_t(100 + 7 * channel + (3 * i + j) % 11);
                    Past(channel, l, i, j) = value;
                    Sample(channel, l, i, j) = value;
                }
            }
        }
        for (TNullTree* mask : {&engine.Info.MaskY, &engine.Info.MaskI, &engine.Info.MaskQ, &engine.Info.MaskAll}) {
            std::fill(mask->begin(), mask->end(), uint8_t(0));
        }
        engine.Info.DynamicLimit = 64;
    }

    const TWaveletLevelInfo& Level(int32_t l) const { return engine.Info.Levels[size_t(l)]; }
    int32_t RowLength(int32_t l) const { return Level(l).LevelRowBytes / 2; }

    int16_t& Sample(int32_t channel, int32_t l, int32_t i, int32_t j) {
        return engine.PlaneY[channel * engine.PlaneSize + Level(l).DetailOffset + i * RowLength(l) + j];
    }
    int16_t* History(int32_t channel, int32_t l) {
        const TWaveletLevelInfo& level = Level(l);
        return channel == 0 ? level.HistoryY : channel == 1 ? level.HistoryI : level.HistoryQ;
    }
    int16_t& Past(int32_t channel, int32_t l, int32_t i, int32_t j) {
        return History(channel, l)[i * RowLength(l) + j];
    }
    // Mask index of the block of sample (i, j) of level l, in band `band`.
    size_t Block(int32_t l, int32_t i, int32_t j, int32_t band = 0) const {
        const TWaveletLevelInfo& level = Level(l);
        return size_t(level.DetailOffset + band * level.BandSize + (level.LevelRowBytes / 4) * (i / 2) + j / 2);
    }
    void Blend(int32_t channel, int32_t l) {
        engine.SelectChannel(channel);
        engine.BlendStatic(l);
    }
};

// DynamicLimit 64 (ChromaLevel 8 and up): 16 at level 1, 64 from level 2
// up. A summed difference equal to the limit is motion; a sample difference
// equal to the limit is not blended.
TEST(DynamicLevel, LimitPerLevel) {
    struct Case {
        int32_t level, difference;
        bool moving, blended;
    };
    const Case cases[] = {
        {1, 15, false, true}, {1, 16, true, false}, {2, 63, false, true}, {2, 64, true, false},
    };
    for (CpuFeatures cpu : kFamilies) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "sse " << cpu.sse << " level " << c.level << " difference "
                                            << c.difference);
            FilledEngine f(cpu, c.level);
            f.Sample(0, c.level, 3, 5) = int16_t(f.Past(0, c.level, 3, 5) + c.difference);
            f.engine.MarkMotion(c.level);
            EXPECT_EQ(f.engine.Info.MaskAll[f.Block(c.level, 3, 5)] != 0, c.moving);

            FilledEngine g(cpu, c.level);
            const int16_t moved = int16_t(g.Past(0, c.level, 3, 5) + c.difference);
            g.Sample(0, c.level, 3, 5) = moved;
            g.Blend(0, c.level);
            EXPECT_EQ(g.Sample(0, c.level, 3, 5) != moved, c.blended);
        }
    }
}

// The three channels' differences are summed; a moving sample marks band 0
// of its own block and nothing else, up to the last raw row and column.
TEST(DynamicLevel, MotionMarksTheBlockOfTheSample) {
    struct Position {
        int32_t level, i, j;
    };
    const Position positions[] = {{1, 0, 0}, {1, 33, 43}, {2, 7, 6}, {2, 16, 21}, {2, 2, 20}};
    for (CpuFeatures cpu : kFamilies) {
        for (const Position& p : positions) {
            SCOPED_TRACE(testing::Message() << "sse " << cpu.sse << " level " << p.level << " at " << p.i << ","
                                            << p.j);
            FilledEngine f(cpu, p.level);
            f.Sample(0, p.level, p.i, p.j) += 30;
            f.Sample(1, p.level, p.i, p.j) -= 20;
            f.Sample(2, p.level, p.i, p.j) += 20;
            const TNullTree before = f.engine.Info.MaskAll;
            f.engine.MarkMotion(p.level);
            const size_t v = f.Block(p.level, p.i, p.j);
            EXPECT_NE(f.engine.Info.MaskAll[v], 0);
            TNullTree after = f.engine.Info.MaskAll;
            after[v] = 0;
            EXPECT_EQ(after, before);
        }
    }
}

// ChromaLevel 0 gives limit 0: every block of the level counts as moving,
// only in band 0, and nothing is blended.
TEST(DynamicLevel, LimitZeroMarksEveryBlockAndBlendsNothing) {
    for (CpuFeatures cpu : kFamilies) {
        for (int32_t l : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "sse " << cpu.sse << " level " << l);
            FilledEngine f(cpu, l);
            f.engine.Info.DynamicLimit = 0;
            f.engine.MarkMotion(l);
            const TWaveletLevelInfo& level = f.Level(l);
            for (int32_t i = 0; i < level.RawHeight; ++i) {
                for (int32_t j = 0; j < level.RawWidth; ++j) {
                    ASSERT_NE(f.engine.Info.MaskAll[f.Block(l, i, j)], 0) << i << "," << j;
                    ASSERT_EQ(f.engine.Info.MaskAll[f.Block(l, i, j, 1)], 0) << i << "," << j;
                    ASSERT_EQ(f.engine.Info.MaskAll[f.Block(l, i, j, 2)], 0) << i << "," << j;
                }
            }
            std::fill(f.engine.Info.MaskAll.begin(), f.engine.Info.MaskAll.end(), uint8_t(0));
            for (int32_t channel = 0; channel < 3; ++channel) {
                const int16_t moved = ++f.Sample(channel, l, 1, 1);
                f.Blend(channel, l);
                EXPECT_EQ(f.Sample(channel, l, 1, 1), moved);
            }
        }
    }
}

// A channel blends its own plane against its own history under its own mask,
// then stores its level image (RawHeight rows) as the next history.
TEST(DynamicLevel, BlendUsesTheCurrentChannelOnly) {
    for (CpuFeatures cpu : kFamilies) {
        SCOPED_TRACE(testing::Message() << "mmx " << cpu.mmx);
        FilledEngine f(cpu, 2);
        std::fill(f.engine.Info.MaskY.begin(), f.engine.Info.MaskY.end(), uint8_t(7));
        std::fill(f.engine.Info.MaskQ.begin(), f.engine.Info.MaskQ.end(), uint8_t(7));
        f.engine.Info.MaskI[f.Block(2, 4, 9, 2)] = 7;  // keeps samples (4..5, 8..9) of I
        f.Past(1, 2, 4, 4) = f.Past(1, 2, 4, 9) = 100;
        f.Sample(1, 2, 4, 4) = 116;                      // blended: 100 + 5 * 16 / 8
        f.Sample(1, 2, 4, 9) = 116;                      // kept
        const int16_t lumaPast = f.Past(0, 2, 4, 4), colourPast = f.Past(2, 2, 4, 4);
        const int16_t luma = f.Sample(0, 2, 4, 4) += 16;  // other channels untouched
        f.Sample(1, 2, 16, 0) += 100;                    // moving, in the last raw row
        f.Blend(1, 2);
        EXPECT_EQ(f.Sample(1, 2, 4, 4), 110);
        EXPECT_EQ(f.Sample(1, 2, 4, 9), 116);
        EXPECT_EQ(f.Sample(0, 2, 4, 4), luma);

        const TWaveletLevelInfo& level = f.Level(2);
        const int16_t* image = f.engine.PlaneI + level.DetailOffset;
        const int32_t stored = level.RawHeight * f.RowLength(2);
        EXPECT_TRUE(std::equal(image, image + stored, f.History(1, 2)));
        EXPECT_EQ(f.Past(1, 2, 4, 4), 110);
        EXPECT_EQ(f.Past(1, 2, 16, 0), f.Sample(1, 2, 16, 0));
        EXPECT_EQ(f.Past(0, 2, 4, 4), lumaPast);
        EXPECT_EQ(f.Past(2, 2, 4, 4), colourPast);
    }
}

// The row routines follow the processor flags: the lane blend with MMX, the
// lane motion mark with SSE; the last RawWidth mod 4 samples of a row always
// take the plain routine.
TEST(DynamicLevel, RowRoutinesFollowTheProcessorFlags) {
    for (CpuFeatures cpu : kFamilies) {
        SCOPED_TRACE(testing::Message() << "mmx " << cpu.mmx << " sse " << cpu.sse);
        FilledEngine f(cpu, 2);
        for (int32_t j : {5, 21}) {
            f.Sample(2, 2, 6, j) = -3;
            f.Past(2, 2, 6, j) = 0;
        }
        f.Blend(2, 2);
        EXPECT_EQ(f.Sample(2, 2, 6, 5), cpu.mmx ? -2 : -1);
        EXPECT_EQ(f.Sample(2, 2, 6, 21), -1);

        FilledEngine g(cpu, 2);
        g.Sample(0, 2, 6, 5) += 100;
        g.Sample(0, 2, 6, 21) += 100;
        g.engine.MarkMotion(2);
        EXPECT_EQ(g.engine.Info.MaskAll[g.Block(2, 6, 5)], cpu.sse ? 127 : 7);
        EXPECT_EQ(g.engine.Info.MaskAll[g.Block(2, 6, 21)], 7);
    }
}

}  // namespace
}  // namespace corvane
