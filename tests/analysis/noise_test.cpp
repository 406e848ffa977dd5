#include "analysis/noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "tests/support/noisy_frames.h"

namespace corvane::analysis {
namespace {

using testing::NoisyFrame;
using testing::Scene;

struct NoiseCase {
    Scene scene;
    double sigma[3];
};

class NoiseEstimateTest : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseEstimateTest, FindsTheAddedNoisePerPlane) {
    const NoiseCase& c = GetParam();
    std::vector<testing::Frame> frames;
    for (uint32_t seed = 1; seed <= 3; ++seed) frames.push_back(NoisyFrame(c.scene, 320, 192, c.sigma, seed));
    std::vector<ConstPicture> views;
    for (const auto& f : frames) views.push_back(f.View());
    const NoiseEstimate e = EstimateNoise(views);
    const double found[3] = {e.blue, e.green, e.red};
    for (int p = 0; p < 3; ++p) {
        // 8-bit rounding adds a variance of 1/12 to the added noise.
        const double expected = std::sqrt(c.sigma[p] * c.sigma[p] + 1.0 / 12.0);
        EXPECT_NEAR(found[p], expected, 0.1 * expected + 0.15) << "plane " << p;
    }
    // White noise reads alike on both scales: the finest one stands.
    EXPECT_FALSE(e.coarseTaken);
}

INSTANTIATE_TEST_SUITE_P(Scenes, NoiseEstimateTest,
                         ::testing::Values(NoiseCase{Scene::Flat, {0.0, 0.0, 0.0}},
                                           NoiseCase{Scene::Flat, {2.0, 5.0, 10.0}},
                                           NoiseCase{Scene::Flat, {20.0, 10.0, 5.0}},
                                           NoiseCase{Scene::Textured, {5.0, 5.0, 5.0}},
                                           NoiseCase{Scene::Textured, {2.0, 10.0, 20.0}}));

TEST(NoiseEstimate, TextureWithoutNoiseIsNotTakenForNoise) {
    const double none[3] = {0.0, 0.0, 0.0};
    const testing::Frame f = NoisyFrame(Scene::Textured, 320, 192, none, 1);
    const NoiseEstimate e = EstimateNoise({f.View()});
    EXPECT_LT(e.green, 0.5);
    EXPECT_LT(e.luma, 0.5);
}

// Grey noise (the same on the three planes, as luma noise is) of deviation
// `sigma`, smoothed by the mean of each pixel's 2x2 neighbourhood, as
// compression smooths it, over a flat or textured picture; `present` gets the
// deviation of the noise left.
std::vector<testing::Frame> SmoothedNoiseFrames(Scene scene, double sigma, double& present) {
    constexpr int32_t kWidth = 320, kHeight = 192;
    const double none[3] = {0.0, 0.0, 0.0};
    std::mt19937 random(7);
    std::normal_distribution<double> normal(0.0, sigma);
    std::vector<testing::Frame> frames;
    double sum = 0.0;
    size_t count = 0;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        std::vector<double> white(size_t(kWidth + 1) * size_t(kHeight + 1));
        for (double& v : white) v = normal(random);
        testing::Frame f = NoisyFrame(scene, kWidth, kHeight, none, seed);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const size_t i = size_t(y) * size_t(kWidth + 1) + size_t(x);
                const double n = 0.25 * (white[i] + white[i + 1] + white[i + kWidth + 1] + white[i + kWidth + 2]);
                sum += n * n;
                ++count;
                for (size_t p = 0; p < 3; ++p) {
                    uint8_t& v = f.pixels[(size_t(y) * size_t(kWidth) + size_t(x)) * 4 + p];
                    v = uint8_t(std::clamp(std::lround(v + n), 0L, 255L));
                }
            }
        }
        frames.push_back(std::move(f));
    }
    present = std::sqrt(sum / double(count));
    return frames;
}

TEST(NoiseEstimate, NoiseWithoutItsFinestDetailReadsNearItsLevel) {
    const struct {
        Scene scene;
        double sigma;
    } cases[] = {{Scene::Flat, 20.0}, {Scene::Textured, 8.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scene " << int(c.scene) << " sigma " << c.sigma);
        double present = 0.0;
        const std::vector<testing::Frame> frames = SmoothedNoiseFrames(c.scene, c.sigma, present);
        std::vector<ConstPicture> views;
        for (const auto& f : frames) views.push_back(f.View());
        const NoiseEstimate e = EstimateNoise(views);
        EXPECT_TRUE(e.coarseTaken);
        EXPECT_NEAR(e.luma, present, 0.3 * present);
        // No plane reads quieter than the luma noise it carries.
        for (double plane : {e.blue, e.green, e.red}) EXPECT_GE(plane, e.luma);
    }
}

// Colour-difference noise shared by 2x2 blocks (subsampled colour) on a
// picture that is saturated blue (clipped) but for a grey square of nine
// block tiles: the blocks' reading rests on those few tiles and must still
// be near the noise. Averaged over seeds, since a single reading on so few
// values scatters by several percent.
TEST(NoiseEstimate, BlockColourNoiseReadsNearItsLevelOnFewUnclippedTiles) {
    constexpr int32_t kWidth = 256, kHeight = 160, kGrey = 96;
    constexpr double kColourSigma = 8.0;
    double errors = 0.0;
    int32_t readings = 0;
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        std::mt19937 random(seed);
        std::normal_distribution<double> normal(0.0, kColourSigma);
        testing::Frame f{kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * size_t(kHeight) * 4, 255)};
        for (int32_t y = 0; y < kHeight; y += 2) {
            for (int32_t x = 0; x < kWidth; x += 2) {
                const double cb = normal(random), cr = normal(random);
                const bool grey = x < kGrey && y < kGrey;
                const double base[3] = {grey ? 128.0 : 255.0, grey ? 128.0 : 40.0, grey ? 128.0 : 0.0};
                const double delta[3] = {1.772 * cb, -0.344 * cb - 0.714 * cr, 1.402 * cr};
                for (int32_t dy = 0; dy < 2; ++dy) {
                    for (int32_t dx = 0; dx < 2; ++dx) {
                        uint8_t* px = f.pixels.data() + (size_t(y + dy) * size_t(kWidth) + size_t(x + dx)) * 4;
                        for (int p = 0; p < 3; ++p) px[p] = uint8_t(std::clamp(std::lround(base[p] + delta[p]), 0L, 255L));
                    }
                }
            }
        }
        const NoiseEstimate e = EstimateNoise({f.View()});
        ASSERT_LT(e.blockTiles.usable, 16) << "the picture should leave few unclipped tiles";
        for (double reading : {e.cbBlocks, e.crBlocks}) {
            errors += std::fabs(reading / kColourSigma - 1.0);
            ++readings;
        }
    }
    // Read on the quietest two tiles alone, the error averaged 6 %.
    EXPECT_LT(errors / readings, 0.05);
}

TEST(NoiseEstimate, FramesSmallerThanATileGiveZero) {
    const double sigma[3] = {10.0, 10.0, 10.0};
    const testing::Frame f = NoisyFrame(Scene::Flat, 8, 8, sigma, 1);
    const NoiseEstimate e = EstimateNoise({f.View()});
    EXPECT_EQ(e.green, 0.0);
    EXPECT_EQ(EstimateNoise({}).red, 0.0);
}

}  // namespace
}  // namespace corvane::analysis
