// The frame driver: per-frame factors, channel selection, stage order effects.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/denoise.h"
#include "tests/engine/engine_probe.h"
#include "tests/support/random_bytes.h"

namespace corvane {
namespace {

// Seeded random bytes for a frame of rows x rowBytes.
std::vector<uint8_t> NoisyFrame(int32_t rowBytes, int32_t rows, uint32_t seed) {
    return RandomBytes(size_t(rowBytes) * size_t(rows), seed);
}

// Settings shared by the tests: luma level 20, colour level 48, smoothing 10, sharpness 1.15 and
// every level on. Tests change single fields after calling it.
void SetDefaults(TQvDeNoise& engine) {
    EngineProbe::State(engine).LumaLevel = 20;
    EngineProbe::State(engine).ChromaLevel = 48;
    EngineProbe::State(engine).LumaSmooth = EngineProbe::State(engine).ChromaSmooth = 10;
    EngineProbe::State(engine).SharpFactor = 1.15f;
    for (bool& on : EngineProbe::State(engine).LevelOn) on = true;
}

TEST(ChannelOf, SmoothingFactorsAndGains) {
    struct Case {
        int32_t smooth;
        float attenuation;
        int32_t gain;
    };
    // Smoothing 10 gives no attenuation and gain 0, and smoothing 0 gives attenuation 1.0 and gain
    // 32. For 1 and 3 the attenuation is 0.8 to that power, 0.8 and 0.512, and the gains fit 32 ×
    // attenuation cut to a whole number: 25.6 → 25 and 16.384 → 16.
    for (const Case& c : {Case{10, 0.0f, 0}, Case{0, 1.0f, 32}, Case{1, 0.8f, 25}, Case{3, 0.512f, 16}}) {
        TQvDeNoise engine(CpuFeatures{});
        engine.SetSize(32, 32, 128);
        SetDefaults(engine);
        EngineProbe::State(engine).LumaSmooth = c.smooth;
        EngineProbe::State(engine).ChromaSmooth = c.smooth;
        const std::vector<uint8_t> src = NoisyFrame(128, 32, 1);
        std::vector<uint8_t> dst(src.size());
        // The factors are read only after a frame has gone through ProcessFrame.
        engine.ProcessFrame(FrameIn(engine, src), FrameOut(engine, dst));
        EXPECT_FLOAT_EQ(EngineProbe::State(engine).LumaAttenuation, c.attenuation) << c.smooth;
        EXPECT_FLOAT_EQ(EngineProbe::State(engine).ChromaAttenuation, c.attenuation) << c.smooth;
        // Channel 0 is luma and channel 2 a colour channel; both take the same smoothing here, so
        // their gains must agree.
        EXPECT_EQ(engine.ChannelOf(0).smoothGain, c.gain) << c.smooth;
        EXPECT_EQ(engine.ChannelOf(2).smoothGain, c.gain) << c.smooth;
    }
}

// Each channel's plane, mask, threshold and sharpness: luma alone is
// sharpened, and colour takes the colour level.
TEST(ChannelOf, ThresholdsPlanesMasksAndSharpnessPerChannel) {
    TQvDeNoise engine(CpuFeatures{});
    engine.SetSize(32, 32, 128);
    SetDefaults(engine);
    // The expected thresholds are 16 times the channel's level: 20 → 320 for luma and 48 → 768 for
    // both colour channels. Only luma keeps the 1.15 sharpness.
    struct Case {
        int32_t channel;
        int32_t threshold;
        int16_t* plane;
        uint8_t* mask;
        float sharp;
    } cases[] = {
        {0, 320, EngineProbe::State(engine).PlaneY, EngineProbe::State(engine).Info.MaskY.data(), 1.15f},
        {1, 768, EngineProbe::State(engine).PlaneI, EngineProbe::State(engine).Info.MaskI.data(), 1.0f},
        {2, 768, EngineProbe::State(engine).PlaneQ, EngineProbe::State(engine).Info.MaskQ.data(), 1.0f},
    };
    for (const Case& c : cases) {
        const ChannelView view = engine.ChannelOf(c.channel);
        EXPECT_EQ(view.channel, c.channel);
        EXPECT_EQ(view.threshold, c.threshold) << c.channel;
        EXPECT_EQ(view.plane, c.plane) << c.channel;
        // Each view must point at the engine's own plane and mask arrays, and each mask spans
        // DetailCount entries.
        EXPECT_EQ(view.mask.data(), c.mask) << c.channel;
        EXPECT_EQ(view.mask.size(), size_t(EngineProbe::State(engine).Info.DetailCount)) << c.channel;
        EXPECT_EQ(view.sharp, c.sharp) << c.channel;
    }
}

TEST(ProcessFrame, DynamicLimitFollowsTheColourLevel) {
    // Colour level 48 gives a limit of 64, level 5 gives 40, and level 0 gives 0. The limit is
    // read after one frame with dynamic reduction on.
    for (auto [chroma, limit] : {std::pair{48, 64}, std::pair{5, 40}, std::pair{0, 0}}) {
        TQvDeNoise engine(CpuFeatures{});
        engine.SetSize(64, 64, 256);
        SetDefaults(engine);
        EngineProbe::State(engine).ChromaLevel = chroma;
        engine.SetDynamic(true);
        const std::vector<uint8_t> src = NoisyFrame(256, 64, 2);
        std::vector<uint8_t> dst(src.size());
        engine.ProcessFrame(FrameIn(engine, src), FrameOut(engine, dst));
        EXPECT_EQ(EngineProbe::State(engine).Info.DynamicLimit, limit) << chroma;
    }
}

TEST(ProcessFrame, SharpnessIsKeptAfterTheFrame) {
    TQvDeNoise engine(CpuFeatures{KernelFamily::Lane16});
    engine.SetSize(64, 48, 256);
    SetDefaults(engine);
    const std::vector<uint8_t> src = NoisyFrame(256, 48, 3);
    std::vector<uint8_t> dst(src.size());
    engine.ProcessFrame(FrameIn(engine, src), FrameOut(engine, dst));
    // The sharpness setting must read 1.15 after the frame, just as it was set.
    EXPECT_EQ(EngineProbe::State(engine).SharpFactor, 1.15f);
}

// The analysis half of a frame, driven stage by stage.
TEST(ProcessFrame, AnalyseOnlyLeavesTheDestinationButMergesMasks) {
    TQvDeNoise engine(CpuFeatures{KernelFamily::Lane16});
    EngineState& state = EngineProbe::State(engine);
    engine.SetSize(128, 96, 512);
    SetDefaults(engine);
    engine.SetDynamic(true);
    const std::vector<uint8_t> src = NoisyFrame(512, 96, 4);
    std::vector<uint8_t> dst(src.size(), 0x42);
    // Passing false drives only the analysis stages, so the destination's 0x42 fill must survive.
    StageByStageFrame(engine, FrameIn(engine, src), FrameOut(engine, dst), false);
    EXPECT_EQ(dst, std::vector<uint8_t>(src.size(), 0x42));
    const size_t begin = size_t(state.Info.Levels[1].DetailOffset);
    // Levels has an entry past the last level whose DetailOffset ends the detail data, so levels 1
    // through LevelCount span begin to end.
    const size_t end = size_t(state.Info.Levels[size_t(state.Info.LevelCount)].DetailOffset);
    for (size_t i = begin; i < end; ++i) {
        ASSERT_EQ(state.Info.MaskAll[i], state.Info.MaskY[i] | state.Info.MaskI[i] | state.Info.MaskQ[i]) << i;
    }
    // Level 0's part is never merged: it keeps the fill of the allocation.
    for (size_t i = 0; i < begin; ++i) ASSERT_EQ(state.Info.MaskAll[i], 1) << i;
}

TEST(ProcessFrame, SameInputAndSettingsGiveTheSameOutput) {
    // Each CPU kernel family is checked on its own: the default, Lane16Mixed and Lane16.
    for (CpuFeatures cpu : {CpuFeatures{}, CpuFeatures{KernelFamily::Lane16Mixed}, CpuFeatures{KernelFamily::Lane16}}) {
        // Two engines made from scratch run the same frames, and their concatenated outputs must
        // be identical.
        std::vector<uint8_t> outputs[2];
        for (auto& out : outputs) {
            TQvDeNoise engine(cpu);
            // Width 99 is odd, and each row carries 8 bytes of padding past its 396 pixel bytes.
            engine.SetSize(99, 71, 99 * 4 + 8);
            SetDefaults(engine);
            EngineProbe::State(engine).KeepAlpha = true;
            engine.SetVHS(true);
            engine.SetDynamic(true);
            std::vector<uint8_t> dst(size_t(99 * 4 + 8) * 71);
            for (uint32_t f = 0; f < 4; ++f) {
                // Seeds alternate 10, 11, 10, 11, so frames differ and the dynamic history carries
                // from one frame to the next.
                const std::vector<uint8_t> src = NoisyFrame(99 * 4 + 8, 71, 10 + f % 2);
                engine.SetVHS(true);
                engine.SetDynamic(true);
                engine.ProcessFrame(FrameIn(engine, src), FrameOut(engine, dst));
                out.insert(out.end(), dst.begin(), dst.end());
            }
        }
        EXPECT_EQ(outputs[0], outputs[1]);
    }
}

}  // namespace
}  // namespace corvane
