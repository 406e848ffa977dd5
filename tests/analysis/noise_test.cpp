#include "analysis/noise.h"

#include <gtest/gtest.h>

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
    std::vector<FrameView> views;
    for (const auto& f : frames) views.push_back(f.View());
    const NoiseEstimate e = EstimateNoise(views);
    const double found[3] = {e.blue, e.green, e.red};
    for (int p = 0; p < 3; ++p) {
        // 8-bit rounding adds a variance of 1/12 to the added noise.
        const double expected = std::sqrt(c.sigma[p] * c.sigma[p] + 1.0 / 12.0);
        EXPECT_NEAR(found[p], expected, 0.1 * expected + 0.15) << "plane " << p;
    }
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
