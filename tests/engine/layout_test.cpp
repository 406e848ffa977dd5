// Level layout, strip plan, buffer sizes and the sizing life cycle of the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/buffers.h"
#include "engine/denoise.h"
#include "tests/engine/engine_probe.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace corvane {
namespace {

TEST(HighBit, IndexOfHighestSetBit) {
    // 0 has no set bit and yields -1. 576 lies between 512 and 1023, so its highest set bit is 9.
    EXPECT_EQ(HighBit(0), -1);
    EXPECT_EQ(HighBit(1), 0);
    EXPECT_EQ(HighBit(8), 3);
    EXPECT_EQ(HighBit(576), 9);
    EXPECT_EQ(HighBit(0x80000000u), 31);
}

struct LevelRow {
    // These are the expected values of one level, compared field by field against the engine's
    // TWaveletLevelInfo.
    int32_t width, height, rawWidth, rawHeight, rowBytes, detailOffset, bandSize;
};

struct LayoutCase {
    int32_t width, height;
    int32_t levelCount, detailCount, planeSize;
    std::vector<LevelRow> levels;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, MatchesWorkedExamples) {
    const LayoutCase& c = GetParam();
    TQvDeNoise engine(CpuFeatures{});
    // Row bytes are exactly 4 per pixel, the least a valid geometry allows.
    engine.SetSize(c.width, c.height, c.width * 4);
    ASSERT_TRUE(engine.IsSized());
    EXPECT_EQ(EngineProbe::State(engine).Info.LevelCount, c.levelCount);
    EXPECT_EQ(EngineProbe::State(engine).Info.DetailCount, c.detailCount);
    EXPECT_EQ(EngineProbe::State(engine).PlaneSize, c.planeSize);
    // The plane buffer holds three planes of planeSize samples, and the work plane holds one.
    EXPECT_EQ(EngineProbe::State(engine).PlaneBuffer.size(), 3u * size_t(c.planeSize));
    EXPECT_EQ(EngineProbe::State(engine).WorkPlane.size(), size_t(c.planeSize));
    EXPECT_EQ(EngineProbe::State(engine).Info.MaskY.size(), size_t(c.detailCount));
    for (size_t l = 0; l < c.levels.size(); ++l) {
        SCOPED_TRACE("level " + std::to_string(l));
        const TWaveletLevelInfo& got = EngineProbe::State(engine).Info.Levels[l];
        const LevelRow& want = c.levels[l];
        EXPECT_EQ(got.Width, want.width);
        EXPECT_EQ(got.Height, want.height);
        EXPECT_EQ(got.RawWidth, want.rawWidth);
        EXPECT_EQ(got.RawHeight, want.rawHeight);
        EXPECT_EQ(got.LevelRowBytes, want.rowBytes);
        EXPECT_EQ(got.DetailOffset, want.detailOffset);
        EXPECT_EQ(got.BandSize, want.bandSize);
    }
}

// Traced 720 × 480 case: level 0 has rowBytes 2 × 720 = 1440 and bandSize 1440 × 480 / 8 = 86400.
// Level 1's details start at 259200 = 3 × 86400, and level 2's at 259200 + 3 × 21600 = 324000.
// Level 4's raw width 45 (90 / 2) rounds up to 46.
INSTANTIATE_TEST_SUITE_P(
    Engine, Layout,
    ::testing::Values(
        LayoutCase{720, 480, 5, 345712, 353192,
                   {{720, 480, 720, 480, 1440, 0, 86400},
                    {360, 240, 360, 240, 720, 259200, 21600},
                    {180, 120, 180, 120, 360, 324000, 5400},
                    {90, 60, 90, 60, 184, 340200, 1380},
                    {46, 30, 45, 30, 96, 344344, 360},
                    {24, 16, 23, 15, 48, 345424, 96}}},
        LayoutCase{1920, 1080, 7, 2073888, 2091136, {}},
        LayoutCase{17, 9, 0, 152, 280, {{18, 10, 18, 10, 40, 0, 50}}},
        LayoutCase{8, 8, 0, 48, 128, {{8, 8, 8, 8, 16, 0, 16}}}));

TEST(Layout, OddSidesRoundUpAtEveryLevel) {
    TQvDeNoise engine(CpuFeatures{});
    engine.SetSize(719, 479, 719 * 4);
    // Both sides round up to even: 719 becomes 720 and 479 becomes 480.
    EXPECT_EQ(EngineProbe::State(engine).EvenWidth, 720);
    EXPECT_EQ(EngineProbe::State(engine).EvenHeight, 480);
    // At level 4 the halved width 45 stays odd in RawWidth, while Width rounds it up to 46.
    EXPECT_EQ(EngineProbe::State(engine).Info.Levels[4].RawWidth, 45);
    EXPECT_EQ(EngineProbe::State(engine).Info.Levels[4].Width, 46);
}

TEST(Layout, FramesBelowEightPixelsGetOneLevelRecord) {
    // Every side below 8 yields a sized engine with a level count of 0.
    for (int32_t side : {1, 2, 3, 6, 7}) {
        TQvDeNoise engine(CpuFeatures{});
        engine.SetSize(side, 64, side * 4);
        ASSERT_TRUE(engine.IsSized()) << side;
        EXPECT_EQ(EngineProbe::State(engine).Info.LevelCount, 0) << side;
    }
}

TEST(StripPlan, OneStripForSmallLevels) {
    TQvDeNoise engine(CpuFeatures{});
    engine.SetSize(720, 480, 720 * 4);
    // Levels 1 to 5 each fit in one strip.
    for (int32_t l = 1; l <= 5; ++l) EXPECT_EQ(EngineProbe::State(engine).Info.Levels[size_t(l)].StripCount, 1) << l;
    const TWaveletLevelInfo& level1 = EngineProbe::State(engine).Info.Levels[1];
    // The row length is the width 360 plus 6, and the buffer holds 240 + 6 rows. The last row is
    // 239, the level's height minus one.
    EXPECT_EQ(level1.StripRowLength, 366);
    EXPECT_EQ(level1.Strips[0].Buf.size(), 366u * 246u);
    EXPECT_EQ(level1.Strips[0].LastRow, 239);
    // Level 0 has no strips.
    EXPECT_EQ(EngineProbe::State(engine).Info.Levels[0].StripCount, 0);
}

TEST(StripPlan, FullHdLevelOneSplitsIntoTwoStrips) {
    TQvDeNoise engine(CpuFeatures{});
    engine.SetSize(1920, 1080, 1920 * 4);
    const TWaveletLevelInfo& level1 = EngineProbe::State(engine).Info.Levels[1];
    // 960 + 6 = 966. At this size level 1 needs a second strip.
    EXPECT_EQ(level1.StripRowLength, 966);
    ASSERT_EQ(level1.StripCount, 2);
    // 966 × 542 = 523572, which is within the bound checked for every strip below.
    EXPECT_EQ(level1.Strips[0].Buf.size(), 966u * 542u);
    EXPECT_EQ(level1.Strips[0].LastRow, 535);
    // A later strip also holds the zero base row above its two seed rows.
    EXPECT_EQ(level1.Strips[1].Buf.size(), 966u * 11u);
    // Strip 1 ends at row 539, the last of level 1's 540 rows.
    EXPECT_EQ(level1.Strips[1].LastRow, 539);
    for (const TWaveletLevelInfo& level : EngineProbe::State(engine).Info.Levels) {
        for (const TStrip& strip : level.Strips) EXPECT_LE(strip.Buf.size(), 524288u);
    }
}

TEST(Sizing, GeometriesTheEngineCannotHoldLeaveItUnsized) {
    struct Case {
        int32_t w, h, rowBytes;
    };
    // The cases are: zero height or width, negative width, 39 row bytes for 10 pixels that need
    // 40, an area too large, and a width too large.
    for (const Case& c : {Case{0, 10, 40}, Case{10, 0, 40}, Case{-4, 10, 40}, Case{10, 10, 39},
                          Case{100000, 100000, 400000}, Case{300000, 16, 1200000}}) {
        TQvDeNoise engine(CpuFeatures{});
        engine.SetSize(c.w, c.h, c.rowBytes);
        EXPECT_FALSE(engine.IsSized()) << c.w << "x" << c.h << " row bytes " << c.rowBytes;
        EXPECT_TRUE(EngineProbe::State(engine).PlaneBuffer.empty());
    }
}

// Sides and strides at the ends of the 32-bit range are refused without any
// quantity overflowing on the way (the sanitizer build checks the latter).
// The geometry is kept for the callers' comparison; the even sizes stay 0.
TEST(Sizing, ExtremeGeometriesAreRefusedWithoutOverflow) {
    constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
    struct Case {
        int32_t w, h, rowBytes;
    };
    for (const Case& c : {Case{kMax, 16, kMax}, Case{16, kMax, 64}, Case{kMax, kMax, kMax}, Case{kMax - 1, 8, kMax},
                          Case{kMin, kMin, kMin}, Case{kMin, 16, kMax}, Case{16, 16, kMin}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " row bytes " << c.rowBytes);
        TQvDeNoise engine(CpuFeatures{});
        engine.SetSize(c.w, c.h, c.rowBytes);
        EXPECT_FALSE(engine.IsSized());
        // Even a refused geometry is recorded as given, while the even sizes stay 0.
        EXPECT_EQ(EngineProbe::State(engine).Width, c.w);
        EXPECT_EQ(EngineProbe::State(engine).Height, c.h);
        EXPECT_EQ(EngineProbe::State(engine).RowBytes, c.rowBytes);
        EXPECT_EQ(EngineProbe::State(engine).EvenWidth, 0);
        EXPECT_EQ(EngineProbe::State(engine).EvenHeight, 0);
    }
}

// The limits sit exactly where SetSize stops: a caller that asks first never
// hands the engine a frame it then passes through.
TEST(Sizing, CheckGeometryNamesTheLimitSetSizeApplies) {
    struct Case {
        int32_t w, h, rowBytes;
        GeometryLimit limit;
    };
    // Each case names the limit CheckGeometry reports. Width 149784 is the widest accepted at
    // height 15, and one more pixel is TooWide. At height 14 a width of 200000 is accepted.
    const Case cases[] = {
        {1, 1, 4, GeometryLimit::None},
        {0, 16, 64, GeometryLimit::NoPixels},
        {16, -1, 64, GeometryLimit::NoPixels},
        {16, 16, 63, GeometryLimit::ShortRows},
        {16, 16, -64, GeometryLimit::ShortRows},
        {149784, 15, 149784 * 4, GeometryLimit::None},  // the widest decomposed frame
        {149785, 15, 149785 * 4, GeometryLimit::TooWide},
        {200000, 16, 800000, GeometryLimit::TooWide},
        {200000, 14, 800000, GeometryLimit::None},  // too low for a decomposition step
        {40000, 4000, 160000, GeometryLimit::None},
        {100000, 100000, 400000, GeometryLimit::TooLarge},
        {INT32_MAX / 4, 1, INT32_MAX, GeometryLimit::TooLarge},
        {INT32_MAX, 16, INT32_MAX, GeometryLimit::ShortRows},
        {16, INT32_MAX, 64, GeometryLimit::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " row bytes " << c.rowBytes);
        EXPECT_EQ(TQvDeNoise::CheckGeometry(c.w, c.h, c.rowBytes), c.limit);
        // Frames over 4,000,000 pixels are checked only through CheckGeometry.
        if (int64_t(c.w) * c.h > 4'000'000) continue;  // sizing would only cost memory
        TQvDeNoise engine(CpuFeatures{});
        engine.SetSize(c.w, c.h, c.rowBytes);
        // SetSize succeeds exactly when CheckGeometry reports no limit.
        EXPECT_EQ(engine.IsSized(), c.limit == GeometryLimit::None);
    }
    // The TooWide description names the widest accepted width.
    EXPECT_NE(DescribeGeometryLimit(GeometryLimit::TooWide).find("149784"), std::string::npos);
}

TEST(Sizing, UnsizedEngineWritesNothing) {
    // This engine was never sized, so dst must keep its fill of 5.
    TQvDeNoise fresh(CpuFeatures{KernelFamily::Lane16});
    std::vector<uint8_t> src(16 * 16 * 4, 77), dst(src.size(), 5);
    fresh.ProcessFrame(FrameIn(fresh, src), FrameOut(fresh, dst));
    EXPECT_EQ(dst, std::vector<uint8_t>(src.size(), 5));

    // A good geometry followed by a bad one: no frame is processed.
    TQvDeNoise engine(CpuFeatures{});
    engine.SetSize(16, 16, 64);
    // 32 row bytes are short for 16 pixels that need 64, so the engine becomes unsized again.
    engine.SetSize(16, 16, 32);
    engine.ProcessFrame(FrameIn(engine, src), FrameOut(engine, dst));
    EXPECT_EQ(dst, std::vector<uint8_t>(src.size(), 5));
    // A later good geometry works again.
    engine.SetSize(16, 16, 64);
    engine.ProcessFrame(FrameIn(engine, src), FrameOut(engine, dst));
    EXPECT_NE(dst, std::vector<uint8_t>(src.size(), 5));
}

TEST(Sizing, UnchangedGeometryKeepsBuffersAndContents) {
    TQvDeNoise engine(CpuFeatures{});
    engine.SetSize(64, 48, 256);
    EngineProbe::State(engine).PlaneBuffer[10] = 1234;
    const int16_t* before = EngineProbe::State(engine).PlaneBuffer.data();
    // Repeating the same geometry keeps the plane buffer's address and its contents.
    engine.SetSize(64, 48, 256);
    EXPECT_EQ(EngineProbe::State(engine).PlaneBuffer.data(), before);
    EXPECT_EQ(EngineProbe::State(engine).PlaneBuffer[10], 1234);
}

// Every buffer the engine holds, as [first byte, end) pairs.
std::vector<std::pair<uintptr_t, uintptr_t>> BufferExtents(const TQvDeNoise& e) {
    const EngineState& state = EngineProbe::State(e);
    std::vector<std::pair<uintptr_t, uintptr_t>> extents;
    // The generic lambda accepts any span type and skips empty buffers.
    auto add = [&](auto span) {
        if (!span.empty()) extents.emplace_back(uintptr_t(span.data()), uintptr_t(span.data() + span.size()));
    };
    for (TSmallInts planes : {state.PlaneBuffer, state.WorkPlane, state.VHSBuffer}) add(planes);
    for (TNullTree mask : {state.Info.MaskY, state.Info.MaskI, state.Info.MaskQ, state.Info.MaskAll}) add(mask);
    for (const TWaveletLevelInfo& level : state.Info.Levels) {
        for (TSmallInts image : {level.Image, level.ContrastH, level.ContrastV, level.History}) add(image);
        for (const TStrip& strip : level.Strips) add(strip.Buf);
    }
    // Sorting by start address makes any overlap show up between neighbours.
    std::sort(extents.begin(), extents.end());
    return extents;
}

// The buffers share one block: each starts on a cache line, none overlaps
// another, through changes of geometry and options.
TEST(Sizing, EveryBufferHasAPlaceOfItsOwn) {
    struct Step {
        int32_t width, height;
        bool options;
    };
    TQvDeNoise engine(CpuFeatures{KernelFamily::Lane16});
    // The steps alternate sizes and switch the options on and off, so buffers are laid out again
    // each time.
    for (const Step& s : {Step{720, 480, true}, Step{17, 9, false}, Step{1920, 1080, true}, Step{721, 479, false}}) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height);
        engine.SetSize(s.width, s.height, 4 * s.width);
        engine.SetVHS(s.options);
        engine.SetDynamic(s.options);
        ASSERT_TRUE(engine.IsSized());
        const auto extents = BufferExtents(engine);
        ASSERT_GE(extents.size(), 5u);  // planes, work plane and three masks at least
        for (size_t i = 0; i < extents.size(); ++i) {
            // Every buffer starts on a 64-byte boundary.
            EXPECT_EQ(extents[i].first % 64, 0u) << "buffer " << i;
            if (i > 0) {
                EXPECT_LE(extents[i - 1].second, extents[i].first) << "buffers " << i - 1 << " and " << i;
            }
        }
#if !defined(_WIN32)
        // Outside Windows, the plane buffer also starts on a 2 MiB boundary.
        EXPECT_EQ(uintptr_t(EngineProbe::State(engine).PlaneBuffer.data()) % (uintptr_t(2) << 20), 0u);
#endif
    }
}

TEST(Options, SwitchesBeforeTheFirstSizeAreIgnored) {
    TQvDeNoise engine(CpuFeatures{});
    // Before the first SetSize these switches have no effect.
    engine.SetVHS(true);
    engine.SetDynamic(true);
    EXPECT_FALSE(EngineProbe::State(engine).VHSOn);
    EXPECT_FALSE(EngineProbe::State(engine).DynamicOn);
    EXPECT_TRUE(EngineProbe::State(engine).VHSBuffer.empty());
    engine.SetSize(64, 48, 256);
    engine.SetVHS(true);
    engine.SetDynamic(true);
    EXPECT_TRUE(EngineProbe::State(engine).VHSOn);
    EXPECT_TRUE(EngineProbe::State(engine).DynamicOn);
    // The tape buffer holds three planes.
    EXPECT_EQ(EngineProbe::State(engine).VHSBuffer.size(), 3u * size_t(EngineProbe::State(engine).PlaneSize));
    EXPECT_EQ(EngineProbe::State(engine).Info.MaskAll.size(), size_t(EngineProbe::State(engine).Info.DetailCount));
}

TEST(Options, PlanePointersMoveTogetherAndResetBeforeEachFrame) {
    TQvDeNoise engine(CpuFeatures{KernelFamily::Lane16});
    EngineState& state = EngineProbe::State(engine);
    engine.SetSize(64, 48, 256);
    engine.SetVHS(true);
    // Checks that y, i and q point at the first, second and third planes of buffer.
    auto expectThirdsOf = [&](const TSmallInts& buffer, const int16_t* y, const int16_t* i, const int16_t* q) {
        EXPECT_EQ(y, buffer.data());
        EXPECT_EQ(i, buffer.data() + state.PlaneSize);
        EXPECT_EQ(q, buffer.data() + 2 * state.PlaneSize);
    };
    expectThirdsOf(state.PlaneBuffer, state.PlaneY, state.PlaneI, state.PlaneQ);
    expectThirdsOf(state.VHSBuffer, state.VHSY, state.VHSI, state.VHSQ);

    std::vector<uint8_t> src(48 * 256, 100), dst(src.size());
    engine.ProcessFrame(FrameIn(engine, src), FrameOut(engine, dst));
    // The fast tape filter exchanged every channel's plane with its destination.
    expectThirdsOf(state.VHSBuffer, state.PlaneY, state.PlaneI, state.PlaneQ);
    expectThirdsOf(state.PlaneBuffer, state.VHSY, state.VHSI, state.VHSQ);
    // Calling SetVHS(true) again restores the original pairing.
    engine.SetVHS(true);
    expectThirdsOf(state.PlaneBuffer, state.PlaneY, state.PlaneI, state.PlaneQ);
    expectThirdsOf(state.VHSBuffer, state.VHSY, state.VHSI, state.VHSQ);

    engine.SetVHS(false);
    // Switching the filter off frees its buffer and clears its pointers.
    EXPECT_TRUE(state.VHSBuffer.empty());
    EXPECT_EQ(state.VHSY, nullptr);
}

TEST(Options, DynamicBuffersFollowTheGeometry) {
    TQvDeNoise engine(CpuFeatures{});
    engine.SetSize(128, 96, 512);
    engine.SetDynamic(true);
    const TWaveletLevelInfo& level1 = EngineProbe::State(engine).Info.Levels[1];
    // n is one plane of level 1, pitch times height. The history holds three such planes, with
    // HistoryI starting one plane after HistoryY.
    const size_t n = size_t(level1.LevelRowBytes / 2) * size_t(level1.Height);
    EXPECT_EQ(level1.History.size(), 3 * n);
    EXPECT_EQ(level1.HistoryI, level1.HistoryY + n);
    EXPECT_TRUE(EngineProbe::State(engine).Info.Levels[0].History.empty());
    // Level 0 and the last level, index LevelCount, get no history.
    EXPECT_TRUE(EngineProbe::State(engine).Info.Levels[size_t(EngineProbe::State(engine).Info.LevelCount)].History.empty());

    // A new geometry, even one with the same mask length, starts afresh.
    std::fill(EngineProbe::State(engine).Info.MaskAll.begin(), EngineProbe::State(engine).Info.MaskAll.end(), uint8_t(0));
    // Changing only the row bytes is a new geometry, and it refills MaskAll with 1s.
    engine.SetSize(128, 96, 1024);
    EXPECT_EQ(std::vector<uint8_t>(EngineProbe::State(engine).Info.MaskAll.begin(), EngineProbe::State(engine).Info.MaskAll.end()),
              std::vector<uint8_t>(size_t(EngineProbe::State(engine).Info.DetailCount), 1));

    // Switching dynamic mode off frees MaskAll and clears the history pointers.
    engine.SetDynamic(false);
    EXPECT_TRUE(EngineProbe::State(engine).Info.MaskAll.empty());
    EXPECT_EQ(EngineProbe::State(engine).Info.Levels[1].HistoryY, nullptr);
}


#if !defined(_WIN32)
// A block keeps only its own huge pages: the slack mapped to place its start
// on a huge-page boundary is given back (a 32-bit process has little address
// space to spare). Its memory arrives zeroed.
TEST(BufferBlock, KeepsNoAddressSpaceBeyondItsPages) {
    constexpr size_t kHugePage = size_t(2) << 20;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    for (const size_t bytes : {size_t(1), kHugePage, 5 * kHugePage / 2 + 3}) {
        SCOPED_TRACE(::testing::Message() << bytes << " bytes");
        TBufferBlock block(bytes);
        const uintptr_t start = uintptr_t(block.data());
        EXPECT_EQ(start % kHugePage, 0u);
        EXPECT_EQ(block.data()[0], 0);
        EXPECT_EQ(block.data()[bytes - 1], 0);
        // The end is rounded up to whole huge pages. For example, 5 × 2 MiB / 2 + 3 bytes needs 3
        // huge pages.
        const uintptr_t end = start + (bytes + kHugePage - 1) / kHugePage * kHugePage;
        unsigned char resident = 0;
        errno = 0;
        // mincore fails with ENOMEM for an unmapped range, which shows that the page right after
        // the block's huge pages is not kept.
        EXPECT_EQ(mincore(reinterpret_cast<void*>(end), page, &resident), -1) << "the page after the block is mapped";
        EXPECT_EQ(errno, ENOMEM);
    }
}
#endif

}  // namespace
}  // namespace corvane
