#include "analysis/suggest.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "engine/denoiser.h"
#include "profiles/starting_settings.h"
#include "tests/support/noisy_frames.h"
#include "tests/support/pictures.h"

namespace corvane::analysis {
namespace {

using testing::Frame;
using testing::NoisyFrame;
using testing::SaturatedFrame;
using testing::Scene;

struct Sequence {
    std::vector<Frame> clean, noisy;
    std::vector<ConstPicture> Views() const {
        std::vector<ConstPicture> v;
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

// Noise as video makes it: luma noise on every pixel, colour-difference
// noise shared by the four pixels of each 2x2 block (subsampled colour).
Sequence MakeVideoNoiseSequence(double lumaSigma, double colourSigma) {
    const double none[3] = {0, 0, 0};
    Sequence s;
    std::mt19937 random(11);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        s.clean.push_back(NoisyFrame(Scene::Textured, 192, 128, none, seed));
        Frame noisy = s.clean.back();
        const int32_t w = noisy.width;
        std::vector<double> cb(size_t(w / 2) * size_t(noisy.height / 2)), cr(cb.size());
        for (size_t i = 0; i < cb.size(); ++i) cb[i] = colourSigma * normal(random), cr[i] = colourSigma * normal(random);
        for (int32_t y = 0; y < noisy.height; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const size_t block = size_t(y / 2) * size_t(w / 2) + size_t(x / 2);
                const double dy = lumaSigma * normal(random);
                const double delta[3] = {dy + 1.772 * cb[block], dy - 0.344 * cb[block] - 0.714 * cr[block],
                                         dy + 1.402 * cr[block]};
                for (int p = 0; p < 3; ++p) {
                    uint8_t& v = noisy.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(p)];
                    v = uint8_t(std::clamp(std::lround(v + delta[p]), 0L, 255L));
                }
            }
        }
        s.noisy.push_back(std::move(noisy));
    }
    return s;
}

// The true error of the settings in `passes` passes against the clean
// frames, per colour value.
double TrueError(const Sequence& s, const TFilterSettings& settings, int32_t passes = 1) {
    Denoiser engine(DetectCpuFeatures(), DenoiserOptions{.keepAlpha = true, .passes = passes, .threads = 2});
    const Frame& first = s.noisy[0];
    EXPECT_EQ(engine.Configure({first.width, first.height, first.width * 4}, settings), DenoiserStatus::Ok);
    double total = 0.0;
    size_t count = 0;
    for (size_t f = 0; f < s.noisy.size(); ++f) {
        std::vector<uint8_t> out(s.noisy[f].pixels.size());
        engine.Process(PictureOver(s.noisy[f].pixels.data(), engine.Geometry(), RowOrder::BottomUp),
                       PictureOver(out.data(), engine.Geometry(), RowOrder::BottomUp));
        for (size_t i = 0; i < out.size(); ++i) {
            if (i % 4 == 3) continue;
            const double d = double(out[i]) - double(s.clean[f].pixels[i]);
            total += d * d;
            ++count;
        }
    }
    return total / double(count);
}

// The fixed start (what a front end uses without a profile or a suggestion)
// spares a clean clip, at most 0.3 dB below it, and still gains on camera
// noise; the plug-in's stronger defaults do not spare it. A clean clip
// carries a trace of noise, as every recording does (about 42 dB, as a clean
// animation after x264 at CRF 18: 41.8 dB in, 42.3 out, 24.2 with the
// plug-in's defaults; the noisy clip 34.4 in, 35.0 out).
TEST(FixedStart, SparesACleanClipAndGainsOnANoisyOne) {
    const auto psnr = [](double mse) { return 10.0 * std::log10(255.0 * 255.0 / mse); };
    const Sequence clean = MakeVideoNoiseSequence(1.5, 1.0), noisy = MakeVideoNoiseSequence(4.0, 2.0);
    const auto asIs = [](const Sequence& s) {
        double total = 0.0;
        size_t count = 0;
        for (size_t f = 0; f < s.noisy.size(); ++f) {
            for (size_t i = 0; i < s.noisy[f].pixels.size(); ++i) {
                if (i % 4 == 3) continue;
                const double d = double(s.noisy[f].pixels[i]) - double(s.clean[f].pixels[i]);
                total += d * d;
                ++count;
            }
        }
        return total / double(count);
    };
    const double cleanAsIs = psnr(asIs(clean)), noisyAsIs = psnr(asIs(noisy));
    const double cleanFixed = psnr(TrueError(clean, FixedStartingSettings()));
    const double noisyFixed = psnr(TrueError(noisy, FixedStartingSettings()));
    EXPECT_GE(cleanFixed, cleanAsIs - 0.3);
    EXPECT_GT(noisyFixed, noisyAsIs);
    EXPECT_LT(psnr(TrueError(clean, BuiltInSettings())), cleanAsIs - 0.3);
}

TEST(PredictError, TracksTheTrueErrorOfDifferentSettings) {
    const Sequence s = MakeSequence(10.0);
    NoiseEstimate noise;
    noise.blue = noise.green = noise.red = 10.0;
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

// Video noise moves the colour planes together and hides its colour part
// from single pixels; the suggestion still treats every plane, gains, and
// shows no prediction it cannot back.
TEST(SuggestSettings, HoldsOnNoiseMadeInLumaAndSubsampledColour) {
    const Sequence s = MakeVideoNoiseSequence(8.0, 6.0);
    const Suggestion suggestion = SuggestSettings(s.Views());
    EXPECT_FALSE(IndependentPerPlane(suggestion.noise));
    EXPECT_GE(suggestion.settings.LuminanceLevel, 16.0f);
    EXPECT_GE(suggestion.settings.ColorLevel, 12.0f);
    EXPECT_FALSE(suggestion.predicted);
    double noisy = 0.0;
    size_t count = 0;
    for (size_t f = 0; f < s.noisy.size(); ++f) {
        for (size_t i = 0; i < s.noisy[f].pixels.size(); ++i) {
            if (i % 4 == 3) continue;
            const double d = double(s.noisy[f].pixels[i]) - double(s.clean[f].pixels[i]);
            noisy += d * d;
            ++count;
        }
    }
    EXPECT_LT(TrueError(s, suggestion.settings), 0.85 * noisy / double(count));
}

// Settings suggested for four passes, run in four passes, leave less error
// than those for one pass in one.
TEST(SuggestSettings, SuggestsForThePassesItIsGiven) {
    const Sequence s = MakeSequence(10.0);
    SuggestLimits four;
    four.passes = 4;
    four.cropSide = 96;
    SuggestLimits one = four;
    one.passes = 1;
    const double single = TrueError(s, SuggestSettings(s.Views(), one).settings, 1);
    EXPECT_LT(TrueError(s, SuggestSettings(s.Views(), four).settings, 4), 0.9 * single);
}

// Video noise is searched for several passes from the settings for one, with
// the spot size of one pass kept: the estimate, whose probe is white noise,
// chose a smaller spot for more passes on footage where that lost 1 dB.
TEST(SuggestSettings, VideoNoiseKeepsTheOnePassSpotSize) {
    const Sequence s = MakeVideoNoiseSequence(10.0, 8.0);
    SuggestLimits limits;
    limits.cropSide = 96;
    const Suggestion one = SuggestSettings(s.Views(), limits);
    ASSERT_FALSE(IndependentPerPlane(one.noise));
    for (int32_t passes : {4, 16}) {
        limits.passes = passes;
        const Suggestion more = SuggestSettings(s.Views(), limits);
        EXPECT_EQ(more.settings.SpotSize, one.settings.SpotSize) << passes << " passes";
        EXPECT_LE(TrueError(s, more.settings, passes), TrueError(s, one.settings, passes)) << passes << " passes";
    }
}

// The settings are searched on a centre crop, but the prediction is for the
// whole frames: here the crop holds only stripes, the frames a smooth ramp
// besides, which denoises far better. Without the prediction the settings
// are the same.
TEST(SuggestSettings, PredictsTheWholeFramesNotTheCrop) {
    for (double sigma : {5.0, 10.0}) {
        const Sequence s = MakeSequence(sigma);
        SuggestLimits limits;
        limits.cropSide = 64;
        const Suggestion suggestion = SuggestSettings(s.Views(), limits);
        ASSERT_TRUE(suggestion.predicted) << "sigma " << sigma;
        const auto psnr = [](double mse) { return 10.0 * std::log10(255.0 * 255.0 / mse); };
        EXPECT_NEAR(psnr(suggestion.predictedMse), psnr(TrueError(s, suggestion.settings)), 1.0) << "sigma " << sigma;
        limits.predict = false;
        const Suggestion unpredicted = SuggestSettings(s.Views(), limits);
        EXPECT_FALSE(unpredicted.predicted);
        const auto chosen = [](const TFilterSettings& t) {
            return std::tuple(t.SpotSize, t.LuminanceLevel, t.ColorLevel, t.Sharp, t.DynamicDeNoise);
        };
        EXPECT_EQ(chosen(unpredicted.settings), chosen(suggestion.settings));
    }
}

// Near black, 8 bits clip the noise away (a dark half of the picture here):
// the noise left there is weaker than Stein's estimate assumes, and the
// prediction, shown or not, allows for that.
TEST(SuggestSettings, PredictionsAllowForClippedNoise) {
    const double none[3] = {0, 0, 0};
    Sequence s;
    std::mt19937 random(5);
    std::normal_distribution<double> normal(0.0, 10.0);
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        Frame clean = NoisyFrame(Scene::Textured, 192, 128, none, seed);
        for (size_t i = 0; i < clean.pixels.size() / 2; ++i) clean.pixels[i] = uint8_t(clean.pixels[i] / 32);
        Frame noisy = clean;
        for (size_t i = 0; i < noisy.pixels.size(); ++i) {
            if (i % 4 != 3) noisy.pixels[i] = uint8_t(std::clamp(std::lround(noisy.pixels[i] + normal(random)), 0L, 255L));
        }
        s.clean.push_back(std::move(clean));
        s.noisy.push_back(std::move(noisy));
    }
    const Suggestion suggestion = SuggestSettings(s.Views());
    const auto psnr = [](double mse) { return 10.0 * std::log10(255.0 * 255.0 / mse); };
    EXPECT_NEAR(psnr(suggestion.predictedMse), psnr(TrueError(s, suggestion.settings)), 0.6);
}

TEST(SuggestSettings, CleanPicturesAreLeftAlone) {
    const double none[3] = {0, 0, 0};
    const Frame clean = NoisyFrame(Scene::Textured, 128, 96, none, 1);
    const Suggestion suggestion = SuggestSettings({clean.View()});
    EXPECT_EQ(suggestion.settings.LuminanceLevel, 0.0f);
    EXPECT_EQ(suggestion.settings.ColorLevel, 0.0f);
    // Nothing to gain, and nothing known of how the picture was made: no
    // prediction.
    EXPECT_FALSE(suggestion.predicted);
}

// Clipping hides noise: a plane of pure black and white areas measures
// quieter than it is, or as 0 once no tile is left unclipped. Such a plane
// keeps a level, no prediction is shown, and where no plane can be measured
// at all the built-in settings stay. A few tiles give a rough reading that
// still counts (pictures clipped nearly throughout, small frames).
TEST(SuggestSettings, NoiseHiddenByClippingTurnsNoPlaneOff) {
    const struct {
        const char* name;
        bool saturated[3];  // blue, green, red
        int32_t width, height;
        bool measured;
    } cases[] = {
        {"red saturated", {false, false, true}, 128, 96, true},
        {"every plane saturated", {true, true, true}, 128, 96, false},
        {"only a few tiles", {false, false, false}, 32, 32, true},
        {"smaller than a tile", {false, false, false}, 12, 12, false},
    };
    const TFilterSettings builtIn = BuiltInSettings();
    for (const auto& c : cases) {
        std::vector<Frame> frames;
        std::vector<ConstPicture> views;
        for (uint32_t seed = 1; seed <= 3; ++seed) frames.push_back(SaturatedFrame(c.width, c.height, c.saturated, 10.0, seed));
        for (const Frame& f : frames) views.push_back(f.View());
        SuggestLimits limits;
        limits.cropSide = 96;
        const Suggestion s = SuggestSettings(views, limits);
        EXPECT_EQ(s.measured, c.measured) << c.name;
        EXPECT_FALSE(s.predicted) << c.name;
        EXPECT_GE(s.settings.LuminanceLevel, 8.0f) << c.name;
        EXPECT_GE(s.settings.ColorLevel, 8.0f) << c.name;
        if (!c.measured) {
            EXPECT_EQ(s.settings.LuminanceLevel, builtIn.LuminanceLevel) << c.name;
            EXPECT_EQ(s.settings.ColorLevel, builtIn.ColorLevel) << c.name;
            EXPECT_EQ(s.settings.SpotSize, builtIn.SpotSize) << c.name;
            // Nothing measured changes nothing: the starting settings stay.
            TFilterSettings mine = builtIn;
            mine.LuminanceLevel = 3;
            ApplySuggestion(s, mine);
            EXPECT_EQ(mine.LuminanceLevel, 3.0f) << c.name;
        }
    }
}

}  // namespace
}  // namespace corvane::analysis
