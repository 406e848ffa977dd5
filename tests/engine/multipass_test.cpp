/*
 * Checks the multi-pass filter as a whole: a factory makes each pass, and Filter builds one
 * MultiPass, resizes it once and feeds it frames in order, each into a buffer filled with 0xA5.
 * CopyPass returns its input, so with it any change in the output comes only from the shifting and
 * borders between passes, while Engines gives real denoising passes with fixed settings. The tests
 * compare one pass with the engine run directly, copy passes with the source, runs at different
 * thread counts and levels with each other, and noise against pass count, and check which sizes
 * and pass counts are refused.
 */
#include "engine/multipass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tests/engine/engine_probe.h"
#include "tests/support/pictures.h"
#include "tests/support/random_bytes.h"

namespace corvane {
namespace {

// A pass that returns its input: several passes of it must give the frame
// back exactly, whatever the shifts and borders did on the way.
class CopyPass final : public FramePass {
public:
    // Accepts any geometry with positive width, so the copy takes every size ShiftsLineUpAgain
    // uses, down to 1 × 1.
    bool Resize(const FrameGeometry& g) override { return g.width > 0; }
    void SetParameters(const FilterParameters&) override {}
    void Process(ConstPicture src, Picture dst) override {
        // Copies height × stride bytes, row padding included.
        std::memcpy(dst.pixels, src.pixels, size_t(src.height) * size_t(src.stride));
    }
};

// Each call of the returned factory makes a separate EnginePass with its own engine: luma level
// 16, colour level 20, smoothing 10, sharpness 1.0, and only the first three of six levels on. The
// dynamic flag is captured by value.
MultiPass::PassFactory Engines(bool dynamic = false) {
    return [dynamic] {
        auto pass = std::make_unique<EnginePass>(DetectCpuFeatures(), true);
        TQvDeNoise& e = pass->Engine();
        EngineProbe::State(e).LumaLevel = 16;
        EngineProbe::State(e).ChromaLevel = 20;
        EngineProbe::State(e).LumaSmooth = EngineProbe::State(e).ChromaSmooth = 10;
        EngineProbe::State(e).SharpFactor = 1.0f;
        for (int i = 0; i < 6; ++i) EngineProbe::State(e).LevelOn[i] = i < 3;
        e.SetDynamic(dynamic);
        return pass;
    };
}

struct Output {
    std::vector<std::vector<uint8_t>> frames;
};

// Filters `frames` (rows rowBytes apart) in order with one multi-pass filter.
Output Filter(const MultiPass::PassFactory& make, const MultiPassOptions& options, int32_t width, int32_t height,
           int32_t rowBytes, const std::vector<std::vector<uint8_t>>& frames) {
    // Resize must succeed before Process; input and output share one geometry, with rows rowBytes
    // apart.
    MultiPass multi(make, options);
    const FrameGeometry g{width, height, rowBytes};
    EXPECT_TRUE(multi.Resize(g));
    Output run;
    for (const auto& f : frames) {
        // The 0xA5 fill marks any byte the filter does not write.
        run.frames.emplace_back(f.size(), uint8_t(0xA5));
        multi.Process(PictureOver(f.data(), g), PictureOver(run.frames.back().data(), g));
    }
    return run;
}

std::vector<std::vector<uint8_t>> RandomFrames(int32_t count, int32_t height, int32_t rowBytes) {
    std::vector<std::vector<uint8_t>> frames;
    // Seeds 7, 8, 9 and so on make each frame different but the same on every run.
    for (int32_t i = 0; i < count; ++i) frames.push_back(RandomBytes(size_t(height) * size_t(rowBytes), 7u + i));
    return frames;
}

TEST(MultiPass, OnePassIsTheEngineByteForByte) {
    // Rows of 192 bytes hold 180 bytes of pixels and leave 12 bytes of padding, and both sides, 45
    // and 37, are odd.
    const int32_t w = 45, h = 37, rowBytes = 4 * w + 12;
    const auto frames = RandomFrames(3, h, rowBytes);
    for (bool dynamic : {false, true}) {
        // A separate engine, resized once and given the same frames in the same order, so with
        // dynamic reduction its history across frames follows the single pass's.
        auto reference = Engines(dynamic)();
        ASSERT_TRUE(reference->Resize({w, h, rowBytes}));
        // Options are passes, threads, dynamic and border: here one pass on two threads.
        const Output run = Filter(Engines(dynamic), {1, 2, dynamic, PassBorder::Mirror}, w, h, rowBytes, frames);
        for (size_t f = 0; f < frames.size(); ++f) {
            std::vector<uint8_t> expected(frames[f].size(), uint8_t(0xA5));
            reference->Process(PictureOver(frames[f].data(), {w, h, rowBytes}),
                               PictureOver(expected.data(), {w, h, rowBytes}));
            EXPECT_EQ(run.frames[f], expected) << "dynamic " << dynamic << " frame " << f;
        }
    }
}

// Shifting in and back must line every pass up again: odd sides, sides
// shorter than the shifts, both borders, any thread count.
TEST(MultiPass, ShiftsLineUpAgain) {
    const struct {
        int32_t w, h;
    } sizes[] = {{1, 1}, {2, 3}, {3, 1}, {17, 9}, {40, 31}};
    for (const auto& size : sizes) {
        const int32_t rowBytes = 4 * size.w + 8;
        const auto frames = RandomFrames(1, size.h, rowBytes);
        for (int32_t passes : {4, 16}) {
            for (PassBorder border : {PassBorder::Mirror, PassBorder::Wrap}) {
                for (int32_t threads : {1, 3}) {
                    const Output run = Filter([] { return std::make_unique<CopyPass>(); },
                                           {passes, threads, false, border}, size.w, size.h, rowBytes, frames);
                    for (int32_t y = 0; y < size.h; ++y) {
                        const size_t row = size_t(y) * size_t(rowBytes);
                        // Four bytes per pixel; only these bytes are compared with the source.
                        const size_t pixels = size_t(4 * size.w);
                        EXPECT_EQ(0, std::memcmp(&run.frames[0][row], &frames[0][row], pixels))
                            << size.w << "x" << size.h << " passes " << passes << " row " << y;
                        // Bytes beyond the row's pixels are left as they were.
                        for (size_t i = pixels; i < size_t(rowBytes); ++i) ASSERT_EQ(run.frames[0][row + i], 0xA5);
                    }
                }
            }
        }
    }
}

// The threads split the passes differently, and the averaging rows run at
// any instruction-set level; the frames, and with dynamic reduction every
// pass's history, must not depend on either.
TEST(MultiPass, ThreadsAndLevelsDoNotChangeTheResult) {
    const int32_t w = 48, h = 40;
    const auto frames = RandomFrames(3, h, 4 * w);
    for (bool dynamic : {false, true}) {
        for (PassBorder border : {PassBorder::Mirror, PassBorder::Wrap}) {
            // Sixteen passes on one, two and four threads must give the same frames. The last run
            // adds SimdLevel::C as a fifth option on three threads, so the portable averaging rows
            // must match the default level too.
            const Output one = Filter(Engines(dynamic), {16, 1, dynamic, border}, w, h, 4 * w, frames);
            const Output two = Filter(Engines(dynamic), {16, 2, dynamic, border}, w, h, 4 * w, frames);
            const Output four = Filter(Engines(dynamic), {16, 4, dynamic, border}, w, h, 4 * w, frames);
            const Output portable =
                Filter(Engines(dynamic), {16, 3, dynamic, border, SimdLevel::C}, w, h, 4 * w, frames);
            EXPECT_EQ(one.frames, two.frames) << "dynamic " << dynamic;
            EXPECT_EQ(one.frames, four.frames) << "dynamic " << dynamic;
            EXPECT_EQ(one.frames, portable.frames) << "dynamic " << dynamic;
        }
    }
}

// Waves and blocks beside a smooth ramp, with Gaussian noise of 10.
std::vector<uint8_t> Picture(int32_t w, int32_t h, bool noisy) {
    // A fixed seed makes the noisy picture the same on every run. The clean picture draws no
    // noise, so it equals the noisy one apart from the noise.
    std::mt19937 random(3);
    std::normal_distribution<double> normal(0.0, 10.0);
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int32_t p = 0; p < 4; ++p) {
                // The left two thirds hold sine waves plus a checkerboard of 12 × 10 blocks at ±20
                // around 128. The right third holds a gentle ramp that rises with x, y and the
                // channel.
                const double clean = x < 2 * w / 3 ? 128.0 + 40.0 * std::sin(x * 0.15 + p) * std::sin(y * 0.2) +
                                                         (((x / 12 + y / 10) % 2) ? 20.0 : -20.0)
                                                   : 60.0 + 0.2 * x + 0.1 * y + 10.0 * p;
                // Channel 3, the alpha, is x + y with no noise, at most 158 at 96 × 64, so it can
                // be checked byte for byte after filtering.
                const double v = p == 3 ? double(x + y) : clean + (noisy ? normal(random) : 0.0);
                // Values are rounded and clamped to 0..255 before narrowing, so noise near either
                // end saturates instead of wrapping.
                pixels[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(p)] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
    return pixels;
}

// More passes remove more noise, and the source's alpha comes through.
TEST(MultiPass, MorePassesGiveACleanerPicture) {
    const int32_t w = 96, h = 64;
    const std::vector<uint8_t> noisy = Picture(w, h, true), clean = Picture(w, h, false);
    // The first mark to beat is the noisy input's PSNR against the clean picture.
    double previous = Psnr(noisy, clean);
    const struct {
        int32_t passes;
        double gain;  // at least, over the step before
    } steps[] = {{1, 1.0}, {4, 0.3}, {16, 0.1}};
    // Each step filters the noisy picture afresh and must beat the step before by at least its
    // gain. One pass must gain 1 dB over the input, four passes 0.3 dB over one, and sixteen 0.1
    // dB over four.
    for (const auto& [passes, gain] : steps) {
        const Output run = Filter(Engines(), {passes, 2, false, PassBorder::Mirror}, w, h, 4 * w, {noisy});
        const double psnr = Psnr(run.frames[0], clean);
        EXPECT_GT(psnr, previous + gain) << passes << " passes: " << psnr << " dB after " << previous;
        previous = psnr;
        // Every fourth byte from index 3 is alpha, and each must equal the source's.
        for (size_t i = 3; i < noisy.size(); i += 4) ASSERT_EQ(run.frames[0][i], noisy[i]);
    }
}

TEST(MultiPass, RefusesWhatItsPassesCannotHold) {
    MultiPass multi(Engines(), {4, 1, false, PassBorder::Wrap});
    // Zero width is refused, while a 10 × 10 frame with 40-byte rows (four bytes per pixel, no
    // padding) is accepted.
    EXPECT_FALSE(multi.Resize({0, 10, 0}));
    EXPECT_TRUE(multi.Resize({10, 10, 40}));
    EXPECT_FALSE(ValidPassCount(2));
    EXPECT_TRUE(ValidPassCount(16));
}

}  // namespace
}  // namespace corvane
