// Dynamic (cross-frame) reduction: the motion and blend row routines in both
// forms, the two level methods on an engine whose planes, histories and
// masks the tests fill directly, and whole frames through ProcessFrame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/denoise.h"
#include "engine/kernels/dynamic_kernels.h"
#include "tests/engine/engine_probe.h"

namespace corvane {
namespace {

constexpr CpuFeatures kPlain{KernelFamily::Exact};
constexpr CpuFeatures kMmx{KernelFamily::Lane16Mixed};
constexpr CpuFeatures kMmxSse{KernelFamily::Lane16};
constexpr CpuFeatures kFamilies[] = {kPlain, kMmx, kMmxSse};

using BlendFn = decltype(&BlendRowExact_c);
using MotionFn = decltype(&MotionRowExact_c);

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

TEST(BlendRowExact_c, CasesInBothForms) {
    for (const BlendRowCase& c : kBlendRowCases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> prev(5, c.prev);
        const std::vector<uint8_t> mask(3 * kBand, 0), maskAll(3 * kBand, 0);
        std::vector<int16_t> plain(5, c.cur), lanes(5, c.cur);
        BlendRowExact_c(plain.data(), prev.data(), mask.data(), maskAll.data(), kBand, 5, c.limit);
        BlendRowLane16_c(lanes.data(), prev.data(), mask.data(), maskAll.data(), kBand, 5, c.limit);
        EXPECT_EQ(plain, std::vector<int16_t>(5, c.plain));
        EXPECT_EQ(lanes, (std::vector<int16_t>{c.lanes, c.lanes, c.lanes, c.lanes, c.plain}));
    }
}

// Any of the six bytes of a block (own mask or merged mask, any band) keeps
// both samples of that block and only them.
TEST(BlendRowExact_c, AnyMaskByteOfABlockStopsItsTwoSamples) {
    for (BlendFn blend : {&BlendRowExact_c, &BlendRowLane16_c}) {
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
TEST(MotionRowExact_c, CasesInBothForms) {
    for (const MotionRowCase& c : kMotionRowCases) {
        SCOPED_TRACE(c.name);
        MotionRows rows;
        for (int32_t j : {1, 4}) rows.Move(j, c.dy, c.di, c.dq);
        std::vector<uint8_t> plain(3, 0x80), lanes(3, 0x80);
        rows.Run(&MotionRowExact_c, plain.data(), 5, c.limit);
        rows.Run(&MotionRowLane16_c, lanes.data(), 5, c.limit);
        const uint8_t still = 0x80;
        // Samples without a move have difference 0, which moves only at limit 0.
        const bool zeroMoves = c.limit <= 0;
        EXPECT_EQ(plain, (std::vector<uint8_t>{c.plainMoving ? uint8_t(7) : still, zeroMoves ? uint8_t(7) : still,
                                               c.plainMoving ? uint8_t(7) : still}));
        EXPECT_EQ(lanes, (std::vector<uint8_t>{c.lanesMoving ? uint8_t(0xFF) : still, zeroMoves ? uint8_t(0xFF) : still,
                                               c.plainMoving ? uint8_t(7) : still}));
    }
}

// One moving sample marks its own block, whichever of the pair it is, and
// leaves every other byte as it was.
TEST(MotionRowExact_c, OneSampleMarksOnlyItsBlock) {
    for (MotionFn motion : {&MotionRowExact_c, &MotionRowLane16_c}) {
        for (int32_t count : {8, 9}) {
            for (int32_t j = 0; j < count; ++j) {
                MotionRows rows;
                rows.Move(j, 0, 0, 40);
                std::vector<uint8_t> mask(5, 0);
                rows.Run(motion, mask.data(), count, 40);
                for (int32_t v = 0; v < 5; ++v) {
                    EXPECT_EQ(mask[size_t(v)] != 0, v == j / 2)
                        << "count " << count << " sample " << j << " byte " << v;
                }
            }
        }
    }
}

// Over every length from 1 to 20 and random colour-range rows (no 16-bit
// wrap): the lane forms agree with the plain forms, except that a blended
// sample with a negative weighted sum that is not a multiple of 8 is one
// lower inside the groups of four, and a moving block inside them holds 127
// instead of 7.
TEST(DynamicRows, LaneFormsAgreeWithPlainFormsAtEveryLength) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(-600, 600), mark(0, 9);
    for (int32_t count = 1; count <= 20; ++count) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        const int32_t whole = count & ~3, blocks = (count + 1) / 2, band = blocks;
        std::vector<int16_t> cur(size_t(3 * count)), prev(cur.size());
        for (size_t i = 0; i < cur.size(); ++i) {
            prev[i] = int16_t(value(random));
            cur[i] = int16_t(prev[i] + value(random) / 20);
        }
        std::vector<uint8_t> mask(size_t(3 * band)), maskAll(mask.size());
        for (uint8_t& b : mask) b = mark(random) == 0;
        for (uint8_t& b : maskAll) b = mark(random) == 0;

        std::vector<int16_t> plain = cur, lanes = cur;
        BlendRowExact_c(plain.data(), prev.data(), mask.data(), maskAll.data(), band, count, 20);
        BlendRowLane16_c(lanes.data(), prev.data(), mask.data(), maskAll.data(), band, count, 20);
        for (int32_t j = 0; j < count; ++j) {
            const size_t v = size_t(j / 2), bandStep = size_t(band);
            const bool still = (mask[v] | mask[v + bandStep] | mask[v + 2 * bandStep] | maskAll[v] |
                                maskAll[v + bandStep] | maskAll[v + 2 * bandStep]) == 0;
            const bool blended = still && std::abs(cur[size_t(j)] - prev[size_t(j)]) < 20;
            const int32_t sum = 5 * cur[size_t(j)] + 3 * prev[size_t(j)];
            const bool rounded = j < whole && blended && sum < 0 && sum % 8 != 0;
            EXPECT_EQ(lanes[size_t(j)], plain[size_t(j)] - (rounded ? 1 : 0)) << "sample " << j;
        }

        std::vector<uint8_t> plainMarks(size_t(blocks), 0), laneMarks(size_t(blocks), 0);
        MotionRowExact_c(cur.data(), prev.data(), plainMarks.data(), count, count, count, 24);
        MotionRowLane16_c(cur.data(), prev.data(), laneMarks.data(), count, count, count, 24);
        for (int32_t v = 0; v < blocks; ++v) {
            const uint8_t expected = plainMarks[size_t(v)] != 0 && 2 * v < whole ? 127 : plainMarks[size_t(v)];
            EXPECT_EQ(laneMarks[size_t(v)], expected) << "block " << v;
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
    TQvDeNoise engine{DetectCpuFeatures()};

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
        EngineState& state = EngineProbe::State(engine);
        for (TNullTree* mask : {&state.Info.MaskY, &state.Info.MaskI, &state.Info.MaskQ, &state.Info.MaskAll}) {
            std::fill(mask->begin(), mask->end(), uint8_t(0));
        }
        state.Info.DynamicLimit = 64;
    }

    const TWaveletLevelInfo& Level(int32_t l) const { return EngineProbe::State(engine).Info.Levels[size_t(l)]; }
    int32_t RowLength(int32_t l) const { return Level(l).LevelRowBytes / 2; }

    int16_t& Sample(int32_t channel, int32_t l, int32_t i, int32_t j) {
        return EngineProbe::State(engine).PlaneY[channel * EngineProbe::State(engine).PlaneSize + Level(l).DetailOffset + i * RowLength(l) + j];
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
        engine.BlendStatic(l, engine.ChannelOf(channel));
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
        {1, 15, false, true},
        {1, 16, true, false},
        {2, 63, false, true},
        {2, 64, true, false},
    };
    for (CpuFeatures cpu : kFamilies) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "family " << KernelFamilyName(cpu.family) << " level " << c.level
                                            << " difference " << c.difference);
            FilledEngine f(cpu, c.level);
            f.Sample(0, c.level, 3, 5) = int16_t(f.Past(0, c.level, 3, 5) + c.difference);
            f.engine.MarkMotion(c.level);
            EXPECT_EQ(EngineProbe::State(f.engine).Info.MaskAll[f.Block(c.level, 3, 5)] != 0, c.moving);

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
            SCOPED_TRACE(testing::Message() << "family " << KernelFamilyName(cpu.family) << " level " << p.level
                                            << " at " << p.i << "," << p.j);
            FilledEngine f(cpu, p.level);
            f.Sample(0, p.level, p.i, p.j) += 30;
            f.Sample(1, p.level, p.i, p.j) -= 20;
            f.Sample(2, p.level, p.i, p.j) += 20;
            const std::vector<uint8_t> before(EngineProbe::State(f.engine).Info.MaskAll.begin(), EngineProbe::State(f.engine).Info.MaskAll.end());
            f.engine.MarkMotion(p.level);
            const size_t v = f.Block(p.level, p.i, p.j);
            EXPECT_NE(EngineProbe::State(f.engine).Info.MaskAll[v], 0);
            std::vector<uint8_t> after(EngineProbe::State(f.engine).Info.MaskAll.begin(), EngineProbe::State(f.engine).Info.MaskAll.end());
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
            SCOPED_TRACE(testing::Message() << "family " << KernelFamilyName(cpu.family) << " level " << l);
            FilledEngine f(cpu, l);
            EngineProbe::State(f.engine).Info.DynamicLimit = 0;
            f.engine.MarkMotion(l);
            const TWaveletLevelInfo& level = f.Level(l);
            for (int32_t i = 0; i < level.RawHeight; ++i) {
                for (int32_t j = 0; j < level.RawWidth; ++j) {
                    ASSERT_NE(EngineProbe::State(f.engine).Info.MaskAll[f.Block(l, i, j)], 0) << i << "," << j;
                    ASSERT_EQ(EngineProbe::State(f.engine).Info.MaskAll[f.Block(l, i, j, 1)], 0) << i << "," << j;
                    ASSERT_EQ(EngineProbe::State(f.engine).Info.MaskAll[f.Block(l, i, j, 2)], 0) << i << "," << j;
                }
            }
            std::fill(EngineProbe::State(f.engine).Info.MaskAll.begin(), EngineProbe::State(f.engine).Info.MaskAll.end(), uint8_t(0));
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
        SCOPED_TRACE(testing::Message() << "family " << KernelFamilyName(cpu.family));
        FilledEngine f(cpu, 2);
        std::fill(EngineProbe::State(f.engine).Info.MaskY.begin(), EngineProbe::State(f.engine).Info.MaskY.end(), uint8_t(7));
        std::fill(EngineProbe::State(f.engine).Info.MaskQ.begin(), EngineProbe::State(f.engine).Info.MaskQ.end(), uint8_t(7));
        EngineProbe::State(f.engine).Info.MaskI[f.Block(2, 4, 9, 2)] = 7;  // keeps samples (4..5, 8..9) of I
        f.Past(1, 2, 4, 4) = f.Past(1, 2, 4, 9) = 100;
        f.Sample(1, 2, 4, 4) = 116;  // blended: 100 + 5 * 16 / 8
        f.Sample(1, 2, 4, 9) = 116;  // kept
        const int16_t lumaPast = f.Past(0, 2, 4, 4), colourPast = f.Past(2, 2, 4, 4);
        const int16_t luma = f.Sample(0, 2, 4, 4) += 16;  // other channels untouched
        f.Sample(1, 2, 16, 0) += 100;                     // moving, in the last raw row
        f.Blend(1, 2);
        EXPECT_EQ(f.Sample(1, 2, 4, 4), 110);
        EXPECT_EQ(f.Sample(1, 2, 4, 9), 116);
        EXPECT_EQ(f.Sample(0, 2, 4, 4), luma);

        const TWaveletLevelInfo& level = f.Level(2);
        const int16_t* image = EngineProbe::State(f.engine).PlaneI + level.DetailOffset;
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
        SCOPED_TRACE(testing::Message() << "family " << KernelFamilyName(cpu.family));
        FilledEngine f(cpu, 2);
        for (int32_t j : {5, 21}) {
            f.Sample(2, 2, 6, j) = -3;
            f.Past(2, 2, 6, j) = 0;
        }
        f.Blend(2, 2);
        EXPECT_EQ(f.Sample(2, 2, 6, 5), cpu.family != KernelFamily::Exact ? -2 : -1);
        EXPECT_EQ(f.Sample(2, 2, 6, 21), -1);

        FilledEngine g(cpu, 2);
        g.Sample(0, 2, 6, 5) += 100;
        g.Sample(0, 2, 6, 21) += 100;
        g.engine.MarkMotion(2);
        EXPECT_EQ(EngineProbe::State(g.engine).Info.MaskAll[g.Block(2, 6, 5)], cpu.family == KernelFamily::Lane16 ? 127 : 7);
        EXPECT_EQ(EngineProbe::State(g.engine).Info.MaskAll[g.Block(2, 6, 21)], 7);
    }
}

// ---- whole frames ----

// One frame of a stream: a uniform grey and the settings it is processed with.
struct Step {
    uint8_t grey;
    int32_t lumaLevel = 10;
    int32_t chromaLevel = 8;
    bool dynamic = true;
};

using Frame = std::vector<uint8_t>;

// An engine as the host drives it: settings and options set before every
// frame. Uniform frames carry no detail, so no mask keeps anything unless a
// threshold is 0, and every level image is the frame's grey.
struct Stream {
    TQvDeNoise engine{DetectCpuFeatures()};

    Stream(CpuFeatures cpu, int32_t w, int32_t h, int32_t rowBytes = 0) : engine(cpu) {
        Resize(w, h, rowBytes);
        EngineProbe::State(engine).LumaSmooth = EngineProbe::State(engine).ChromaSmooth = 10;
        EngineProbe::State(engine).SharpFactor = 1.0f;
        for (bool& on : EngineProbe::State(engine).LevelOn) on = true;
    }

    // rowBytes 0 means 4 * w.
    void Resize(int32_t w, int32_t h, int32_t rowBytes = 0) { engine.SetSize(w, h, rowBytes ? rowBytes : 4 * w); }

    Frame Process(const Step& step) {
        const Frame src(size_t(EngineProbe::State(engine).RowBytes) * size_t(EngineProbe::State(engine).Height), step.grey);
        Frame dst(src.size());
        EngineProbe::State(engine).LumaLevel = step.lumaLevel;
        EngineProbe::State(engine).ChromaLevel = step.chromaLevel;
        engine.SetVHS(false);
        engine.SetDynamic(step.dynamic);
        engine.ProcessFrame(FrameIn(engine, src), FrameOut(engine, dst));
        return dst;
    }
};

Frame ProcessAll(CpuFeatures cpu, int32_t w, int32_t h, const std::vector<Step>& steps, int32_t rowBytes = 0) {
    Stream stream(cpu, w, h, rowBytes);
    Frame out;
    for (const Step& step : steps) out = stream.Process(step);
    return out;
}

// The frame as an engine without dynamic reduction gives it.
Frame Alone(CpuFeatures cpu, int32_t w, int32_t h, Step step, int32_t rowBytes = 0) {
    step.dynamic = false;
    return ProcessAll(cpu, w, h, {step}, rowBytes);
}

// True when every colour byte of `out` lies strictly between the bytes of
// `from` and `to` (the previous and the current frame processed alone).
bool StrictlyBetween(const Frame& out, const Frame& from, const Frame& to, int32_t w = 0, int32_t rowBytes = 0) {
    for (size_t b = 0; b < out.size(); ++b) {
        if (b % 4 == 3 || (rowBytes > 4 * w && int32_t(b % size_t(rowBytes)) >= 4 * w)) continue;
        const uint8_t lo = std::min(from[b], to[b]), hi = std::max(from[b], to[b]);
        if (!(lo < out[b] && out[b] < hi)) return false;
    }
    return true;
}

// Whether the last frame of a stream is blended toward the one before. A
// blended frame lies between the two frames alone; an unblended one equals
// the last frame alone.
TEST(DynamicFrames, WhenTheLastFrameIsBlended) {
    struct Case {
        const char* name;
        int32_t width, height;
        std::vector<Step> steps;
        bool blended;
    };
    const Step lumaZero{100, 0};
    const Step chromaZero{100, 10, 0};
    const Step off{100, 10, 8, false};
    const Case cases[] = {
        {"the first frame after switching on blends nothing", 88, 64, {{102}}, false},
        {"the second frame blends toward the first", 88, 64, {{100}, {102}}, true},
        {"the third frame blends toward the second", 88, 64, {{100}, {100}, {102}}, true},
        {"LevelCount 1 blends nothing", 24, 16, {{100}, {102}}, false},
        {"ChromaLevel 0 gives limit 0", 88, 64, {chromaZero, chromaZero, {102, 10, 0}}, false},
        {"a threshold-0 channel stops every blend of the next frame", 88, 64, {{100}, lumaZero, {102}}, false},
        {"switching off and on again starts afresh", 88, 64, {{100}, {100}, off, {102}}, false},
    };
    for (CpuFeatures cpu : kFamilies) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", family " << KernelFamilyName(cpu.family));
            const Frame out = ProcessAll(cpu, c.width, c.height, c.steps);
            const Frame last = Alone(cpu, c.width, c.height, c.steps.back());
            if (c.blended) {
                const Frame previous = Alone(cpu, c.width, c.height, c.steps[c.steps.size() - 2]);
                EXPECT_TRUE(StrictlyBetween(out, previous, last))
                    << int(out[0]) << " from " << int(previous[0]) << " to " << int(last[0]);
            } else {
                EXPECT_EQ(out, last);
            }
        }
    }
}

// A still scene after a change: each frame moves the coarse levels part of
// the way from the history toward the new frame, so the output approaches
// the new frame alone step by step, never passing it.
TEST(DynamicFrames, StillSceneConverges) {
    for (CpuFeatures cpu : kFamilies) {
        SCOPED_TRACE(testing::Message() << "family " << KernelFamilyName(cpu.family));
        Stream stream(cpu, 88, 64);
        stream.Process({100});
        const Frame target = Alone(cpu, 88, 64, {103});
        int previous = 100;
        std::vector<int> seen;
        for (int frame = 0; frame < 12; ++frame) {
            const int grey = stream.Process({103})[1];
            seen.push_back(grey);
            EXPECT_GE(grey, previous);
            EXPECT_LE(grey, target[1]);
            previous = grey;
        }
        EXPECT_LT(seen.front(), target[1]);
        EXPECT_GE(seen.back(), target[1] - 1);
    }
}

// Sizes of the dynamic buffers for the engine's current geometry, and their
// fresh state: MaskAll all 1, histories zero.
void ExpectFreshDynamicBuffers(const TQvDeNoise& engine) {
    const TWaveletInfo& info = EngineProbe::State(engine).Info;
    ASSERT_EQ(info.MaskAll.size(), size_t(info.DetailCount));
    EXPECT_TRUE(std::all_of(info.MaskAll.begin(), info.MaskAll.end(), [](uint8_t b) { return b == 1; }));
    for (int32_t l = 0; l < int32_t(info.Levels.size()); ++l) {
        const TWaveletLevelInfo& level = info.Levels[size_t(l)];
        if (l == 0 || l >= info.LevelCount) {
            EXPECT_TRUE(level.History.empty()) << "level " << l;
            continue;
        }
        const size_t n = size_t(level.LevelRowBytes / 2) * size_t(level.Height);
        ASSERT_EQ(level.History.size(), 3 * n) << "level " << l;
        EXPECT_EQ(level.HistoryY, level.History.data());
        EXPECT_EQ(level.HistoryI, level.History.data() + n);
        EXPECT_EQ(level.HistoryQ, level.History.data() + 2 * n);
        EXPECT_TRUE(std::all_of(level.History.begin(), level.History.end(), [](int16_t v) { return v == 0; }));
    }
}

// A new geometry while the reduction is on rebuilds MaskAll (all 1, even when
// its length stays the same) and the histories at the new sizes: the next
// frame blends nothing, the one after blends again at the new size.
TEST(DynamicFrames, GeometryChangeStartsAfresh) {
    struct Geometry {
        const char* name;
        int32_t width, height, rowBytes;
    };
    const Geometry geometries[] = {
        {"transposed", 64, 88, 0},
        {"row bytes only, same layout", 88, 64, 400},
        {"larger, one level more", 136, 128, 0},
        {"smaller, one level less", 44, 32, 0},
    };
    for (CpuFeatures cpu : kFamilies) {
        for (const Geometry& g : geometries) {
            SCOPED_TRACE(testing::Message() << g.name << ", family " << KernelFamilyName(cpu.family));
            Stream stream(cpu, 88, 64);
            stream.Process({100});
            stream.Process({100});
            ASSERT_TRUE(std::count(EngineProbe::State(stream.engine).Info.MaskAll.begin(), EngineProbe::State(stream.engine).Info.MaskAll.end(), 0) > 0);

            stream.Resize(g.width, g.height, g.rowBytes);
            ExpectFreshDynamicBuffers(stream.engine);
            EXPECT_EQ(stream.Process({102}), Alone(cpu, g.width, g.height, {102}, g.rowBytes));
            const Frame out = stream.Process({100});
            EXPECT_TRUE(StrictlyBetween(out, Alone(cpu, g.width, g.height, {102}, g.rowBytes),
                                        Alone(cpu, g.width, g.height, {100}, g.rowBytes), g.width, g.rowBytes));
        }
    }
}

// With LevelCount 1 there is no level to blend and the merge range of the
// end of a frame is empty: MaskAll keeps the 1s it was filled with.
TEST(DynamicFrames, LevelCountOneMergesNothing) {
    Stream stream(kMmxSse, 24, 16);
    ASSERT_EQ(EngineProbe::State(stream.engine).Info.LevelCount, 1);
    stream.Process({100});
    stream.Process({102});
    ExpectFreshDynamicBuffers(stream.engine);
}

TEST(DynamicFrames, SwitchingOnAgainGivesFreshBuffers) {
    Stream stream(kMmxSse, 88, 64);
    stream.Process({100});
    stream.Process({102});
    stream.engine.SetDynamic(false);
    EXPECT_TRUE(EngineProbe::State(stream.engine).Info.MaskAll.empty());
    stream.engine.SetDynamic(true);
    ExpectFreshDynamicBuffers(stream.engine);
}

}  // namespace
}  // namespace corvane
