// Contrast maps from the strip-wise summed-area tables, against box means
// taken directly over each whole approximation image (one tall table's
// worth), at 1920 x 1080 where level 1's table needs two strips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "engine/denoise.h"
#include "tests/engine/engine_probe.h"

namespace corvane {
namespace {

struct Family {
    const char* name;
    CpuFeatures cpu;
};
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

const Family kFamilies[] = {{"Plain", {KernelFamily::Exact}}, {"Fast", {KernelFamily::Lane16}}};

// One approximation image: rows mirror at the top and bottom edges (row -1
// is row 1, row H is row H-2), columns repeat the first and last sample.
struct ApproxImage {
    const int16_t* data;
    int32_t pitch, rows, columns;
    int64_t At(int32_t r, int32_t c) const {
        r = r < 0 ? -r : r >= rows ? 2 * (rows - 1) - r : r;
        c = std::clamp(c, 0, columns - 1);
        return data[size_t(r) * size_t(pitch) + size_t(c)];
    }
    int64_t Box(int32_t r0, int32_t r1, int32_t c0, int32_t c1) const {  // inclusive bounds
        int64_t sum = 0;
        for (int32_t r = r0; r <= r1; ++r) {
            for (int32_t c = c0; c <= c1; ++c) sum += At(r, c);
        }
        return sum;
    }
};

// Mean of a 10-sample box and the contrast of a sample against two means,
// in each family's arithmetic: the fast one rounds toward minus infinity
// (the test keeps every sum inside 16 bits, where the lanes do not wrap).
int32_t Mean(bool fast, int64_t sum) {
    const int64_t scaled = sum * 6554;
    return int32_t(fast ? scaled >> 16 : scaled / 65536);  // floor or toward zero
}

int16_t Contrast(bool fast, int32_t m1, int32_t m2, int32_t a) {
    const int32_t sum = m1 + m2;
    const int32_t mean = fast ? sum >> 1 : sum / 2;
    return int16_t(HighBit(uint32_t(std::abs(a - mean) + 2)));
}

class ShrinkContrast : public ::testing::TestWithParam<Family> {};

INSTANTIATE_TEST_SUITE_P(Families, ShrinkContrast, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

TEST_P(ShrinkContrast, StripsGiveTheContrastOfOneTallTable) {
    const bool fast = GetParam().cpu.family != KernelFamily::Exact;
    auto e = std::make_unique<TQvDeNoise>(GetParam().cpu);
    e->SetSize(1920, 1080, 4 * 1920);
    ASSERT_TRUE(e->IsSized());
    TWaveletInfo& info = EngineProbe::State(*e).Info;
    const int32_t levelCount = info.LevelCount;
    ASSERT_EQ(levelCount, 7);
    ASSERT_EQ(info.Levels[1].StripCount, 2);
    ASSERT_EQ(info.Levels[1].Strips[0].LastRow, 535);
    ASSERT_EQ(info.Levels[1].Strips[1].LastRow, 539);

    // Luma approximations: the level images and the coarsest image in the plane.
    const ChannelView luma = e->ChannelOf(0);
    std::mt19937 rng(1080);
    std::uniform_int_distribution<int> sample(-1500, 1500);
    auto fill = [&](int16_t* p, size_t count) { std::generate(p, p + count, [&] { return int16_t(sample(rng)); }); };
    for (int32_t l = 1; l < levelCount; ++l) {
        fill(info.Levels[size_t(l)].Image.data(), info.Levels[size_t(l)].Image.size());
    }
    const TWaveletLevelInfo& coarsest = info.Levels[size_t(levelCount)];
    fill(luma.plane + coarsest.DetailOffset, size_t(coarsest.LevelRowBytes / 2) * size_t(coarsest.Height));
    for (int32_t l = 0; l < levelCount; ++l) {
        std::fill(info.Levels[size_t(l)].ContrastH.begin(), info.Levels[size_t(l)].ContrastH.end(), int16_t(-1));
        std::fill(info.Levels[size_t(l)].ContrastV.begin(), info.Levels[size_t(l)].ContrastV.end(), int16_t(-1));
    }

    e->MeasureContrast(info, luma);

    for (int32_t l = 0; l < levelCount; ++l) {
        const TWaveletLevelInfo& level = info.Levels[size_t(l)];
        const TWaveletLevelInfo& next = info.Levels[size_t(l) + 1];
        const int16_t* data = l + 1 == levelCount ? luma.plane + next.DetailOffset : next.Image.data();
        const ApproxImage a{data, next.LevelRowBytes / 2, next.Height, level.Width / 2};
        // Where a strip ends but the image goes on, the strip mirrors its own
        // last rows: its last two rows see those instead of the next strip's.
        auto nearInnerStripEnd = [&](int32_t r) {
            for (int32_t s = 0; s + 1 < next.StripCount; ++s) {
                const int32_t last = next.Strips[size_t(s)].LastRow;
                if (r == last || r == last - 1) return true;
            }
            return false;
        };
        const int32_t quarterRow = level.LevelRowBytes / 4;
        for (int32_t r = 0; r < level.Height / 2; ++r) {
            if (nearInnerStripEnd(r)) continue;
            for (int32_t c = 0; c < a.columns; ++c) {
                const int32_t above = Mean(fast, a.Box(r - 2, r - 1, c - 2, c + 2));
                const int32_t below = Mean(fast, a.Box(r + 1, r + 2, c - 2, c + 2));
                const int32_t left = Mean(fast, a.Box(r - 2, r + 2, c - 2, c - 1));
                const int32_t right = Mean(fast, a.Box(r - 2, r + 2, c + 1, c + 2));
                const int32_t sampleValue = int32_t(a.At(r, c));
                const size_t o = size_t(r) * size_t(quarterRow) + size_t(c);
                ASSERT_EQ(level.ContrastV[o], Contrast(fast, above, below, sampleValue))
                    << "L" << l << " r" << r << " c" << c;
                ASSERT_EQ(level.ContrastH[o], Contrast(fast, left, right, sampleValue))
                    << "L" << l << " r" << r << " c" << c;
            }
        }
    }
}

}  // namespace
}  // namespace corvane
