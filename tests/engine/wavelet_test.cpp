// The 5/3 lifting kernels and the engine's wavelet step, for both families.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/denoise.h"
#include "engine/kernels/wavelet_kernels.h"
#include "tests/engine/engine_probe.h"

namespace corvane {
namespace {

// Checks the 5/3 lifting kernels and the engine's per-level wavelet step for both kernel families.
// Hand-worked four-sample lines go through each horizontal and vertical kernel and back, and lines
// shorter than four samples must be left alone. On real frame sizes, a forward step then an
// inverse step must restore each level, fill the next level's odd padding column and row, and copy
// only channel 0 into the level images. Helpers size an engine, fill its whole plane buffer with
// random samples from a family's exact range, and read a level's covered samples row by row.
struct Family {
    const char* name;
    CpuFeatures cpu;
    // Samples a level may hold and still come back exactly: plain needs every
    // lifting result to fit 16 bits; the fast lifting wraps around alike in
    // both directions, so any 16-bit content comes back.
    int32_t lowest, highest;
};

// Plain is held to a narrower range than fast because its lifting results must stay within 16
// bits, while fast takes the whole int16_t range.
const Family kPlain{"plain", {KernelFamily::Exact}, -8191, 8191};
const Family kFast{"fast", {KernelFamily::Lane16}, -32768, 32767};
const Family kFamilies[] = {kPlain, kFast};

struct FrameSize {
    int32_t width, height;
};

// Labels a SCOPED_TRACE, for example "fast 718x480", so that a failure names the family and the
// frame.
std::string Describe(const Family& family, const FrameSize& frame) {
    return std::string(family.name) + " " + std::to_string(frame.width) + "x" + std::to_string(frame.height);
}

// Draws uniformly from the inclusive range [lowest, highest]. Every range the tests pass lies
// within int16_t, so the narrowing cast keeps each value.
void FillRandom(int16_t* data, size_t count, std::mt19937& rng, int32_t lowest, int32_t highest) {
    std::uniform_int_distribution<int32_t> sample(lowest, highest);
    for (size_t i = 0; i < count; ++i) data[i] = int16_t(sample(rng));
}

// Gives the pitch in samples: LevelRowBytes counts bytes and each sample takes two, so a
// kTinyRowBytes of 8 gives a pitch of 4.
size_t RowLength(const TWaveletLevelInfo& level) { return size_t(level.LevelRowBytes / 2); }

// A level's image starts DetailOffset samples into the chosen channel's plane, and the channel
// defaults to 0.
int16_t* LevelImage(TQvDeNoise& engine, int32_t level, int32_t channel = 0) {
    return engine.ChannelOf(channel).plane + EngineProbe::State(engine).Info.Levels[size_t(level)].DetailOffset;
}

// The Width x Height samples of a level image that the transform covers.
std::vector<int16_t> LevelSamples(TQvDeNoise& engine, int32_t level, int32_t channel = 0) {
    const TWaveletLevelInfo& info = EngineProbe::State(engine).Info.Levels[size_t(level)];
    const int16_t* image = LevelImage(engine, level, channel);
    std::vector<int16_t> samples;
    // Only the first Width samples of each row are copied, so the padding columns that the forward
    // step fills never enter the comparisons.
    for (int32_t r = 0; r < info.Height; ++r) {
        const int16_t* row = image + size_t(r) * RowLength(info);
        samples.insert(samples.end(), row, row + info.Width);
    }
    return samples;
}

// A sized engine with every plane filled with random samples.
void Prepare(TQvDeNoise& engine, const FrameSize& frame, std::mt19937& rng, int32_t lowest, int32_t highest) {
    engine.SetSize(frame.width, frame.height, 4 * frame.width);
    // ASSERT_* here only returns from Prepare, so callers wrap Prepare in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    ASSERT_TRUE(engine.IsSized());
    ASSERT_GE(EngineProbe::State(engine).Info.LevelCount, 1);
    // Fills the whole PlaneBuffer, so every channel's plane and all of the padding start random,
    // not just the level 0 image.
    FillRandom(EngineProbe::State(engine).PlaneBuffer.data(), EngineProbe::State(engine).PlaneBuffer.size(), rng, lowest, highest);
}

// ---- the lifting of one line of four samples, worked by hand ----

struct LineCase {
    const Family* family;
    // x is the line; low and high are the two results of each kind that the forward kernels must
    // produce for this family.
    std::array<int16_t, 4> x;
    std::array<int16_t, 2> low, high;
};

// x[0] + x[2] = -3 halves to -1 (plain) or -2 (fast); -5 / 2 and -14 / 4
// truncate (plain) or round down (fast).
const LineCase kLineCases[] = {
    {&kPlain, {-1, 5, -2, 7}, {2, 1}, {6, 9}},
    {&kFast, {-1, 5, -2, 7}, {2, 2}, {7, 9}},
    {&kPlain, {3, -4, 0, -9}, {1, -3}, {-5, -9}},
    {&kFast, {3, -4, 0, -9}, {0, -4}, {-5, -9}},
};

// A 4 x 4 level: pitch 4, band pitch 2, band size 4; the next level is 2 x 2
// with pitch 4.
constexpr int32_t kTinyRowBytes = 8, kTinyBandSize = 4;

// Every row of work holds the same line, so each low row and each high row must repeat the same
// two values. For {-1, 5, -2, 7} with plain, the highs are 5 - (-3 / 2) = 6 and 7 - (-2) = 9, with
// the last odd sample's missing right neighbour taken as its left one. The lows are -1 + 12 / 4 =
// 2 and -2 + 15 / 4 = 1, with the first low's missing left neighbour taken as its right one.
TEST(WaveletLifting, HorizontalLineOfFourSamples) {
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(std::string(c.family->name) + " x0=" + std::to_string(c.x[0]));
        const TQvDeNoise engine(c.family->cpu);
        // next is sized for the 2 x 2 next level at pitch 4, and bands holds three bands of
        // kTinyBandSize samples each.
        std::vector<int16_t> work(16), next(8, 0), bands(3 * kTinyBandSize, 0);
        for (size_t r = 0; r < 4; ++r) std::copy(c.x.begin(), c.x.end(), work.begin() + 4 * r);
        EngineProbe::State(engine).Kernels.Wavelet.ForwardHorz(work.data(), next.data(), bands.data(), 4, 4, kTinyRowBytes, kTinyRowBytes,
                                           kTinyBandSize);
        for (size_t r = 0; r < 2; ++r) {
            // Low rows: low values to the next image, high values to band 0;
            // high rows: low values to band 1, high values to band 2.
            EXPECT_EQ(next[4 * r], c.low[0]);
            EXPECT_EQ(next[4 * r + 1], c.low[1]);
            for (size_t band = 0; band < 3; ++band) {
                const int16_t* row = bands.data() + band * kTinyBandSize + 2 * r;
                const std::array<int16_t, 2>& expected = band == 1 ? c.low : c.high;
                EXPECT_EQ(row[0], expected[0]) << "band " << band;
                EXPECT_EQ(row[1], expected[1]) << "band " << band;
            }
        }
        // InverseHorz reads back only next and bands, so matching all 16 samples of work shows
        // that either family's rounding is undone exactly.
        std::vector<int16_t> restored(16, 0);
        EngineProbe::State(engine).Kernels.Wavelet.InverseHorz(restored.data(), next.data(), bands.data(), 4, 4, kTinyRowBytes,
                                           kTinyRowBytes, kTinyBandSize);
        EXPECT_EQ(restored, work);
    }
}

// Row r is filled with x[r], so every column carries the line and each output row must repeat one
// expected value across all four columns.
TEST(WaveletLifting, VerticalLineOfFourSamples) {
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(std::string(c.family->name) + " x0=" + std::to_string(c.x[0]));
        const TQvDeNoise engine(c.family->cpu);
        std::vector<int16_t> image(16), work(16, 0);
        for (size_t r = 0; r < 4; ++r) std::fill_n(image.begin() + 4 * r, 4, c.x[r]);
        // Low rows go to the first two rows of work and high rows to work + 8, which is rows 2 and
        // 3 at pitch 4. ForwardHorz reads this same layout as low rows followed by high rows.
        EngineProbe::State(engine).Kernels.Wavelet.ForwardVert(image.data(), work.data(), work.data() + 8, 4, 4, kTinyRowBytes,
                                           kTinyRowBytes, kTinyBandSize);
        for (size_t col = 0; col < 4; ++col) {
            EXPECT_EQ(work[col], c.low[0]);
            EXPECT_EQ(work[4 + col], c.low[1]);
            EXPECT_EQ(work[8 + col], c.high[0]);
            EXPECT_EQ(work[12 + col], c.high[1]);
        }
        std::vector<int16_t> restored(16, 0);
        EngineProbe::State(engine).Kernels.Wavelet.InverseVert(restored.data(), work.data(), work.data() + 8, 4, 4, kTinyRowBytes,
                                           kTinyRowBytes, kTinyBandSize);
        EXPECT_EQ(restored, image);
    }
}

// With only two columns (horizontal) or two rows (vertical), the kernels must return without
// writing. All three buffers start filled with kUntouched and must stay that way.
TEST(WaveletLifting, KernelsIgnoreLinesShorterThanFourSamples) {
    constexpr int16_t kUntouched = 0x1234;
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        const TQvDeNoise engine(family.cpu);
        const EngineKernels& k = EngineProbe::State(engine).Kernels;
        // Horizontal kernels get two columns, vertical ones two rows.
        const struct {
            WaveletKernel kernel;
            int32_t width, height;
        } calls[] = {{k.Wavelet.ForwardHorz, 2, 16},
                     {k.Wavelet.InverseHorz, 2, 16},
                     {k.Wavelet.ForwardVert, 16, 2},
                     {k.Wavelet.InverseVert, 16, 2}};
        for (const auto& call : calls) {
            std::vector<int16_t> a(512, kUntouched), b(512, kUntouched), c(512, kUntouched);
            // The buffers cover 16 lines at the 32-byte pitch as well as three bands of 64
            // samples, so a write within the described extents would show up.
            call.kernel(a.data(), b.data(), c.data(), call.width, call.height, 32, 16, 64);
            const std::vector<int16_t> expected(512, kUntouched);
            EXPECT_EQ(a, expected);
            EXPECT_EQ(b, expected);
            EXPECT_EQ(c, expected);
        }
    }
}

// ---- the engine's wavelet step ----

// 16 x 16 is the smallest transformed level; 718 and 37 give an odd
// next-level width, 716 a next level narrower than its pitch, 482 and 30 an
// odd next-level height.
const FrameSize kFrames[] = {{16, 16}, {718, 480}, {716, 482}, {37, 30}, {720, 480}};

// Each level is refilled with fresh random samples before its own step, so the levels are checked
// one at a time rather than as a cascade. Seeding from the frame size keeps each frame's data
// reproducible.
TEST(WaveletStep, ForwardThenInverseRestoresEachLevel) {
    for (const Family& family : kFamilies) {
        for (const FrameSize& frame : kFrames) {
            SCOPED_TRACE(Describe(family, frame));
            std::mt19937 rng(uint32_t(frame.width * 1000 + frame.height));
            TQvDeNoise engine(family.cpu);
            ASSERT_NO_FATAL_FAILURE(Prepare(engine, frame, rng, family.lowest, family.highest));
            for (int32_t level = 0; level < EngineProbe::State(engine).Info.LevelCount; ++level) {
                SCOPED_TRACE("level " + std::to_string(level));
                const TWaveletLevelInfo& info = EngineProbe::State(engine).Info.Levels[size_t(level)];
                FillRandom(LevelImage(engine, level), RowLength(info) * size_t(info.Height), rng, family.lowest,
                           family.highest);
                const std::vector<int16_t> before = LevelSamples(engine, level);
                // The last argument picks the direction: false runs the forward step, true the
                // inverse.
                engine.WaveletStep(level, EngineProbe::State(engine).Info, engine.ChannelOf(0), false);
                // The forward step must change the covered samples; a step that did nothing would
                // otherwise pass the restore check.
                ASSERT_NE(LevelSamples(engine, level), before);
                engine.WaveletStep(level, EngineProbe::State(engine).Info, engine.ChannelOf(0), true);
                ASSERT_EQ(LevelSamples(engine, level), before);
            }
        }
    }
}

struct PaddingCase {
    FrameSize frame;
    bool oddNextWidth, oddNextHeight;  // of level 1, to show the case is covered
};

const PaddingCase kPaddingCases[] = {
    {{718, 480}, true, false},
    {{716, 482}, false, true},
    {{37, 30}, true, true},
};

// After each forward step, an odd RawWidth in the next level must have its padding column at index
// RawWidth equal to the last real column in every row. An odd RawHeight must have its padding row
// equal to the last real row across the full pitch.
TEST(WaveletStep, ForwardFillsTheNextLevelsPaddingColumnAndRow) {
    for (const Family& family : kFamilies) {
        for (const PaddingCase& c : kPaddingCases) {
            SCOPED_TRACE(Describe(family, c.frame));
            std::mt19937 rng(7);
            TQvDeNoise engine(family.cpu);
            ASSERT_NO_FATAL_FAILURE(Prepare(engine, c.frame, rng, 0, 1020));
            // Confirms that level 1's raw sizes are odd as each case states, so every case really
            // exercises the padding it names.
            ASSERT_EQ(EngineProbe::State(engine).Info.Levels[1].RawWidth % 2 == 1, c.oddNextWidth);
            ASSERT_EQ(EngineProbe::State(engine).Info.Levels[1].RawHeight % 2 == 1, c.oddNextHeight);
            for (int32_t level = 0; level < EngineProbe::State(engine).Info.LevelCount; ++level) {
                SCOPED_TRACE("level " + std::to_string(level));
                engine.WaveletStep(level, EngineProbe::State(engine).Info, engine.ChannelOf(0), false);
                const TWaveletLevelInfo& next = EngineProbe::State(engine).Info.Levels[size_t(level) + 1];
                const int16_t* image = LevelImage(engine, level + 1);
                const size_t pitch = RowLength(next);
                if (next.RawWidth % 2 == 1) {
                    for (int32_t r = 0; r < next.Height; ++r) {
                        const int16_t* row = image + size_t(r) * pitch;
                        ASSERT_EQ(row[next.RawWidth], row[next.RawWidth - 1]) << "row " << r;
                    }
                }
                if (next.RawHeight % 2 == 1) {
                    const int16_t* last = image + size_t(next.RawHeight - 1) * pitch;
                    // Whole pitch-long rows are compared, so the padding row must match even past
                    // RawWidth.
                    const std::vector<int16_t> lastRow(last, last + pitch), paddingRow(last + pitch, last + 2 * pitch);
                    ASSERT_EQ(paddingRow, lastRow);
                }
            }
        }
    }
}

// Forward steps on channels 1 and 2 must leave every level's Image buffer as marked with
// kUntouched. A forward step on channel 0 must then copy the level's image region, as it was
// before the step, into Image.
TEST(WaveletStep, OnlyTheLumaChannelKeepsLevelImages) {
    constexpr int16_t kUntouched = -12345;
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        std::mt19937 rng(11);
        TQvDeNoise engine(family.cpu);
        ASSERT_NO_FATAL_FAILURE(Prepare(engine, {716, 482}, rng, -600, 1020));
        const int32_t levelCount = EngineProbe::State(engine).Info.LevelCount;
        for (int32_t level = 0; level < levelCount; ++level) {
            TSmallInts& image = EngineProbe::State(engine).Info.Levels[size_t(level)].Image;
            ASSERT_FALSE(image.empty());
            std::fill(image.begin(), image.end(), kUntouched);
        }
        for (int32_t channel : {1, 2}) {
            const ChannelView colour = engine.ChannelOf(channel);
            // Runs every level forward for this channel before checking, so a write at any level
            // is caught.
            for (int32_t level = 0; level < levelCount; ++level) engine.WaveletStep(level, EngineProbe::State(engine).Info, colour, false);
            for (int32_t level = 0; level < levelCount; ++level) {
                const TSmallInts& image = EngineProbe::State(engine).Info.Levels[size_t(level)].Image;
                EXPECT_EQ(std::count(image.begin(), image.end(), kUntouched), ptrdiff_t(image.size()))
                    << "channel " << channel << " level " << level;
            }
        }
        for (int32_t level = 0; level < levelCount; ++level) {
            const TWaveletLevelInfo& info = EngineProbe::State(engine).Info.Levels[size_t(level)];
            const int16_t* region = LevelImage(engine, level);
            // The snapshot is taken before the step because the step transforms the region in
            // place.
            const std::vector<int16_t> before(region, region + RowLength(info) * size_t(info.Height));
            engine.WaveletStep(level, EngineProbe::State(engine).Info, engine.ChannelOf(0), false);
            // Image must equal the pre-step samples, Height rows at full pitch, which shows it
            // holds a copy of the step's input.
            EXPECT_EQ(std::vector<int16_t>(info.Image.begin(), info.Image.end()), before) << "level " << level;
        }
    }
}

// All levels of all three planes, in the frame driver's order: every forward
// step of a channel, then the inverse steps from the coarsest level down.
TEST(WaveletStep, AllLevelsOfAllPlanesComeBackExactly) {
    const FrameSize frames[] = {{16, 16}, {37, 30}, {718, 482}, {1920, 1080}};
    for (const Family& family : kFamilies) {
        for (const FrameSize& frame : frames) {
            SCOPED_TRACE(Describe(family, frame));
            std::mt19937 rng(uint32_t(frame.width + frame.height));
            TQvDeNoise engine(family.cpu);
            // The range -1020 to 1020 lies inside both families' exact ranges, so all three planes
            // must come back bit for bit.
            ASSERT_NO_FATAL_FAILURE(Prepare(engine, frame, rng, -1020, 1020));
            // Only level 0 is snapshotted, because the forward steps produce the coarser levels
            // from it.
            std::vector<int16_t> original[3];
            for (int32_t k = 0; k < 3; ++k) original[k] = LevelSamples(engine, 0, k);
            for (int32_t k = 0; k < 3; ++k) {
                const ChannelView view = engine.ChannelOf(k);
                for (int32_t l = 0; l < EngineProbe::State(engine).Info.LevelCount; ++l) engine.WaveletStep(l, EngineProbe::State(engine).Info, view, false);
            }
            // The inverse runs coarsest level first: a level's inverse reads the next level's
            // image, which the forward step filled with low values, so that image must be restored
            // before it.
            for (int32_t l = EngineProbe::State(engine).Info.LevelCount - 1; l >= 0; --l) {
                for (int32_t k = 0; k < 3; ++k) engine.WaveletStep(l, EngineProbe::State(engine).Info, engine.ChannelOf(k), true);
            }
            for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(LevelSamples(engine, 0, k), original[k]) << "channel " << k;
        }
    }
}

}  // namespace
}  // namespace corvane
