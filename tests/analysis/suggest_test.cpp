#include "analysis/suggest.h"

#include <gtest/gtest.h>

#include "engine/denoiser.h"
#include "tests/support/noisy_frames.h"

namespace corvane::analysis {
namespace {

using testing::Frame;
using testing::NoisyFrame;
using testing::Scene;

struct Sequence {
    std::vector<Frame> clean, noisy;
    std::vector<FrameView> Views() const {
        std::vector<FrameView> v;
        for (const auto& f : noisy) v.push_back(f.View());
        return v;
    }
};

Sequence MakeSequence(double sigma) {
    const double none[3] = {0, 0, 0};
    const double noise[3] = {sigma, sigma, sigma};
    Sequence s;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        s.clean.push_back(NoisyFrame(Scene::Textured, 192, 128, none, seed));
        s.noisy.push_back(NoisyFrame(Scene::Textured, 192, 128, noise, seed));
    }
    return s;
}

// The true error of the settings against the clean frames, per colour value.
double TrueError(const Sequence& s, const TFilterSettings& settings) {
    Denoiser engine(DetectCpuFeatures(), DenoiserOptions{.keepAlpha = true});
    const Frame& first = s.noisy[0];
    EXPECT_EQ(engine.Configure({first.width, first.height, first.width * 4}, settings), DenoiserStatus::Ok);
    double total = 0.0;
    size_t count = 0;
    for (size_t f = 0; f < s.noisy.size(); ++f) {
        std::vector<uint8_t> out(s.noisy[f].pixels.size());
        engine.Process(s.noisy[f].pixels.data(), out.data(), RowOrder::BottomUp);
        for (size_t i = 0; i < out.size(); ++i) {
            if (i % 4 == 3) continue;
            const double d = double(out[i]) - double(s.clean[f].pixels[i]);
            total += d * d;
            ++count;
        }
    }
    return total / double(count);
}

TEST(PredictError, TracksTheTrueErrorOfDifferentSettings) {
    const Sequence s = MakeSequence(10.0);
    const NoiseEstimate noise{10.0, 10.0, 10.0};
    TFilterSettings light = BuiltInSettings(), heavy = BuiltInSettings();
    light.LuminanceLevel = light.ColorLevel = 8;
    light.SpotSize = 1;
    heavy.LuminanceLevel = heavy.ColorLevel = 64;
    heavy.SpotSize = 4;
    heavy.DynamicDeNoise = 1;
    for (const TFilterSettings& settings : {light, BuiltInSettings(), heavy}) {
        const double truth = TrueError(s, settings);
        EXPECT_NEAR(PredictError(s.Views(), noise, settings), truth, 0.15 * truth)
            << "luma " << settings.LuminanceLevel << " spot " << settings.SpotSize;
    }
}

TEST(SuggestSettings, BeatsTheNoisyClipAndTheDefaults) {
    for (double sigma : {5.0, 20.0}) {
        const Sequence s = MakeSequence(sigma);
        const Suggestion suggestion = SuggestSettings(s.Views());
        EXPECT_NEAR(suggestion.noise.green, sigma, 0.1 * sigma + 0.15);
        const double chosen = TrueError(s, suggestion.settings);
        EXPECT_LT(chosen, TrueError(s, BuiltInSettings())) << "sigma " << sigma;
        EXPECT_LT(chosen, sigma * sigma) << "sigma " << sigma;  // never worse than the clip as it is
        EXPECT_LT(suggestion.predictedMse, suggestion.noisyMse);
    }
}

TEST(SuggestSettings, CleanPicturesAreLeftAlone) {
    const double none[3] = {0, 0, 0};
    const Frame clean = NoisyFrame(Scene::Textured, 128, 96, none, 1);
    const Suggestion suggestion = SuggestSettings({clean.View()});
    EXPECT_EQ(suggestion.settings.LuminanceLevel, 0.0f);
    EXPECT_EQ(suggestion.settings.ColorLevel, 0.0f);
}

}  // namespace
}  // namespace corvane::analysis
