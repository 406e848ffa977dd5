// Speed of the shrinkage stage on a full-HD frame: contrast maps (strips and
// box means), luma and colour masks, and the level gains, per kernel family.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/engine_probe.h"
#include "bench/noisy_ramp.h"
#include "engine/denoise.h"

namespace {

using corvane::CpuFeatures;
using corvane::EngineProbe;
using corvane::KernelFamily;
using corvane::TQvDeNoise;

constexpr int32_t kWidth = 1920, kHeight = 1080;

// A noisy frame taken through the forward transform of every channel, so
// that the stage sees real coefficient statistics.
void PrepareEngine(TQvDeNoise& engine) {
    // The pitch is 4 * width bytes: rows of packed 4-byte pixels with no padding.
    engine.SetSize(kWidth, kHeight, 4 * kWidth);
    corvane::EngineState& engineState = EngineProbe::State(engine);
    engineState.LumaLevel = 20;
    engineState.ChromaLevel = 48;
    engineState.SharpFactor = 1.15f;
    // Every level flag is set on, so every level's bands are shrunk.
    for (bool& on : engineState.LevelOn) on = true;
    std::vector<uint8_t> frame(size_t(4) * kWidth * kHeight);
    uint32_t seed = 12345;
    for (size_t i = 0; i < frame.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        // A ramp that rises by one every 8 pixels, plus the top 4 bits of the generator (0..15).
        // At x = 80 the bytes lie in 10..25.
        frame[i] = uint8_t(((i / 4) % kWidth) / 8 + (seed >> 28));  // ramp plus noise
    }
    engine.ImportFrame(corvane::bench::PictureOf(frame, kWidth, kHeight), EngineProbe::State(engine).PlaneY, EngineProbe::State(engine).PlaneSize);
    for (int32_t k = 0; k < 3; ++k) {
        const corvane::ChannelView view = engine.ChannelOf(k);
        // Levels are taken in ascending order, each channel in turn; false selects the forward
        // transform, as true selects the inverse in the stage benchmark.
        for (int32_t l = 0; l < EngineProbe::State(engine).Info.LevelCount; ++l) engine.WaveletStep(l, EngineProbe::State(engine).Info, view, false);
    }
}

void BM_MeasureContrast(benchmark::State& state, CpuFeatures cpu) {
    TQvDeNoise engine(cpu);
    PrepareEngine(engine);
    for (auto _ : state) {
        // Only channel 0 is measured. Items are one level-0 band: 960 * 540 = 518,400 per
        // iteration.
        engine.MeasureContrast(EngineProbe::State(engine).Info, engine.ChannelOf(0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth / 2) * (kHeight / 2));
}

void BM_BuildMasks(benchmark::State& state, CpuFeatures cpu, int32_t channel) {
    TQvDeNoise engine(cpu);
    PrepareEngine(engine);
    // The contrast map is measured once, before the loop, so every mask build reads the same map
    // that the frame path would have given it.
    engine.MeasureContrast(EngineProbe::State(engine).Info, engine.ChannelOf(0));
    const corvane::ChannelView view = engine.ChannelOf(channel);
    for (auto _ : state) {
        // Builds masks for channel 0 (luma) or 1 (colour), as chosen at registration.
        engine.BuildMasks(EngineProbe::State(engine).Info, view);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(EngineProbe::State(engine).Info.DetailCount));
}

// The gains zero most coefficients on the first pass; later passes scale
// the same layout, which costs the same.
void BM_ApplyLevelGains(benchmark::State& state, CpuFeatures cpu) {
    TQvDeNoise engine(cpu);
    PrepareEngine(engine);
    const corvane::ChannelView luma = engine.ChannelOf(0);
    // Contrast and masks must exist before the gains are applied; both are built once here and
    // reused.
    engine.MeasureContrast(EngineProbe::State(engine).Info, luma);
    engine.BuildMasks(EngineProbe::State(engine).Info, luma);
    for (auto _ : state) {
        engine.ApplyLevelGains(luma);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(EngineProbe::State(engine).Info.DetailCount));
}

// Exact is the plain family and Lane16 the fast one, each with its default instruction-set level.
const CpuFeatures kPlain{KernelFamily::Exact};
const CpuFeatures kFast{KernelFamily::Lane16};

BENCHMARK_CAPTURE(BM_MeasureContrast, plain, kPlain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeasureContrast, fast, kFast)->Unit(benchmark::kMillisecond);
// The last capture argument is the channel: 0 for luma and 1 for colour. It gives names such as
// BM_BuildMasks/fast_colour.
BENCHMARK_CAPTURE(BM_BuildMasks, plain_luma, kPlain, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildMasks, fast_luma, kFast, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildMasks, plain_colour, kPlain, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildMasks, fast_colour, kFast, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyLevelGains, plain, kPlain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ApplyLevelGains, fast, kFast)->Unit(benchmark::kMillisecond);

}  // namespace
