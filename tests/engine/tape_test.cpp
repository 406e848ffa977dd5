// Tape (VHS) line filter: the in-place plain form, the four-column lane form
// that writes into a second buffer, and the stage inside a whole frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/denoise.h"
#include "tests/engine/engine_probe.h"

namespace corvane {
namespace {

constexpr CpuFeatures kPlain{KernelFamily::Exact};
constexpr CpuFeatures kMmx{KernelFamily::Lane16Mixed};

// An engine of `width` x `column.size()` whose luma plane holds `column` in
// every column.
struct ColumnPlane {
    TQvDeNoise engine{kPlain};
    int32_t pitch = 0;

    ColumnPlane(int32_t width, const std::vector<int16_t>& column) {
        engine.SetSize(width, int32_t(column.size()), 4 * width);
        engine.SetVHS(true);
        pitch = EngineProbe::State(engine).Info.Levels[0].LevelRowBytes / 2;
        for (size_t y = 0; y < column.size(); ++y) {
            for (int32_t x = 0; x < width; ++x) EngineProbe::State(engine).PlaneY[y * pitch + x] = column[y];
        }
    }

    int16_t At(const int16_t* plane, int32_t x, size_t y) const { return plane[y * pitch + x]; }
};

struct ColumnCase {
    const char* name;
    std::vector<int16_t> column;  // top to bottom
    std::vector<int16_t> plain;   // VHSFilter, and the single-column steps
    std::vector<int16_t> lanes;   // the four-column steps of VHSFilterTo
};

const ColumnCase kColumnCases[] = {
    {"maximum becomes average with the sample above", {10, 20, 10, 10}, {10, 15, 10, 10}, {10, 15, 10, 10}},
    {"not strict is unchanged", {10, 20, 20, 20}, {10, 20, 20, 20}, {10, 20, 20, 20}},
    {"neighbours are taken unfiltered", {10, 20, 10, 20, 10, 10}, {10, 15, 15, 15, 10, 10}, {10, 15, 15, 15, 10, 10}},
    {"negative odd sum rounds toward zero or down", {-3, -6, 0, 0}, {-3, -4, 0, 0}, {-3, -5, 0, 0}},
    {"first and last rows never change", {20, 10, 20, 10}, {20, 15, 15, 10}, {20, 15, 15, 10}},
    {"two rows have no inner row", {10, 20}, {10, 20}, {10, 20}},
    {"lane sum wraps around in 16 bits", {20000, 30000, 0, 0}, {20000, 25000, 0, 0}, {20000, -7768, 0, 0}},
};

TEST(VHSFilter, ColumnCasesInPlace) {
    for (const ColumnCase& c : kColumnCases) {
        SCOPED_TRACE(c.name);
        for (int32_t width : {8, 10}) {
            ColumnPlane p(width, c.column);
            p.engine.VHSFilter(EngineProbe::State(p.engine).PlaneY);
            for (size_t y = 0; y < c.column.size(); ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    ASSERT_EQ(p.At(EngineProbe::State(p.engine).PlaneY, x, y), c.plain[y]) << "width " << width << " x " << x << " y " << y;
                }
            }
        }
    }
}

// Whole groups of four columns take the lane arithmetic; when the width is
// not a multiple of four, the last two columns take the plain arithmetic.
TEST(VHSFilterTo, ColumnCasesIntoSecondBuffer) {
    for (const ColumnCase& c : kColumnCases) {
        SCOPED_TRACE(c.name);
        for (int32_t width : {8, 10}) {
            ColumnPlane p(width, c.column);
            p.engine.VHSFilterTo(EngineProbe::State(p.engine).PlaneY, EngineProbe::State(p.engine).VHSY);
            const int32_t laneColumns = width & ~3;
            for (size_t y = 0; y < c.column.size(); ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    const int16_t expected = x < laneColumns ? c.lanes[y] : c.plain[y];
                    ASSERT_EQ(p.At(EngineProbe::State(p.engine).VHSY, x, y), expected) << "width " << width << " x " << x << " y " << y;
                    ASSERT_EQ(p.At(EngineProbe::State(p.engine).PlaneY, x, y), c.column[y]) << "source changed";
                }
            }
        }
    }
}

// On random planes with colour-plane values, the two forms agree except where
// an extreme has a negative odd sum with its upper neighbour inside a group
// of four: there the lane form is one lower. Columns differ from each other,
// so a shifted group, row or column strip would show.
TEST(VHSFilterTo, AgreesWithInPlaceFormOnRandomPlanes) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-600, 600);
    for (int32_t width : {4, 6, 14, 16, 66, 130}) {
        for (int32_t height : {3, 9}) {
            TQvDeNoise engine(kMmx);
            EngineState& state = EngineProbe::State(engine);
            engine.SetSize(width, height, 4 * width);
            engine.SetVHS(true);
            const int32_t pitch = state.Info.Levels[0].LevelRowBytes / 2;
            for (int32_t i = 0; i < state.PlaneSize; ++i) state.PlaneY[i] = int16_t(value(random));
            const std::vector<int16_t> input(state.PlaneY, state.PlaneY + state.PlaneSize);
            engine.VHSFilterTo(state.PlaneY, state.VHSY);
            engine.VHSFilter(state.PlaneY);
            int32_t laneDifferences = 0;
            for (int32_t y = 0; y < state.EvenHeight; ++y) {
                for (int32_t x = 0; x < state.EvenWidth; ++x) {
                    const int32_t at = y * pitch + x;
                    const int32_t diff = state.PlaneY[at] - state.VHSY[at];
                    if (diff == 0) continue;
                    const int32_t sum = input[size_t(at - pitch)] + input[size_t(at)];
                    ASSERT_EQ(diff, 1) << "x " << x << " y " << y;
                    ASSERT_LT(x, state.EvenWidth & ~3) << "y " << y;
                    ASSERT_TRUE(sum < 0 && sum % 2 != 0) << "x " << x << " y " << y;
                    ++laneDifferences;
                }
            }
            if (width >= 14 && height == 9) {
                EXPECT_GT(laneDifferences, 0) << "width " << width;
            }
        }
    }
}

// The stage inside a frame: horizontal stripes of 8-bit grey with LevelCount
// 0, so the output is the colour round trip of the filtered planes.
TEST(VHSFilter, StripesInAWholeFrame) {
    struct FrameCase {
        const char* name;
        std::vector<uint8_t> rows;      // grey of each frame row
        std::vector<uint8_t> filtered;  // grey expected with the tape filter on
    };
    const FrameCase cases[] = {
        {"inner stripes are averaged", {100, 200, 100, 200}, {100, 150, 150, 200}},
        {"two rows are left alone", {100, 200}, {100, 200}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (CpuFeatures cpu : {kPlain, kMmx, CpuFeatures{KernelFamily::Lane16}}) {
            const int32_t width = 8, height = int32_t(c.rows.size());
            std::vector<uint8_t> src(size_t(width * height * 4)), dst(src.size());
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t b = 0; b < width * 4; ++b) src[size_t(y * width * 4 + b)] = c.rows[size_t(y)];
            }
            TQvDeNoise engine(cpu);
            engine.SetSize(width, height, width * 4);
            ASSERT_EQ(EngineProbe::State(engine).Info.LevelCount, 0);
            EngineProbe::State(engine).LumaSmooth = EngineProbe::State(engine).ChromaSmooth = 10;
            EngineProbe::State(engine).SharpFactor = 1.0f;
            engine.SetVHS(true);
            engine.SetDynamic(false);
            engine.ProcessFrame(FrameIn(engine, src), FrameOut(engine, dst));
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    for (int32_t ch = 0; ch < 3; ++ch) {
                        EXPECT_NEAR(dst[size_t((y * width + x) * 4 + ch)], c.filtered[size_t(y)], 1)
                            << "family " << KernelFamilyName(cpu.family) << " x " << x << " y " << y;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace corvane
