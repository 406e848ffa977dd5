// Speed of the tape line filter and of the dynamic reduction's level passes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "bench/engine_probe.h"
#include "engine/denoise.h"

namespace {

using corvane::CpuFeatures;
using corvane::EngineProbe;
using corvane::KernelFamily;
using corvane::TQvDeNoise;

// Fills the three planes with a ramp plus a small pseudo-random ripple, so
// that extremes and still samples both occur.
void FillPlanes(TQvDeNoise& engine) {
    uint32_t seed = 12345;
    for (int16_t& v : EngineProbe::State(engine).PlaneBuffer) {
        seed = seed * 1664525u + 1013904223u;
        v = int16_t(400 + int32_t(seed >> 28));
    }
}

void BM_VHSFilter(benchmark::State& state, bool into) {
    TQvDeNoise engine(CpuFeatures{into ? KernelFamily::Lane16 : KernelFamily::Exact});
    engine.SetSize(int32_t(state.range(0)), int32_t(state.range(1)), int32_t(state.range(0)) * 4);
    engine.SetVHS(true);
    FillPlanes(engine);
    for (auto _ : state) {
        if (into) {
            engine.VHSFilterTo(EngineProbe::State(engine).PlaneY, EngineProbe::State(engine).VHSY);
        } else {
            engine.VHSFilter(EngineProbe::State(engine).PlaneY);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(EngineProbe::State(engine).EvenWidth) * EngineProbe::State(engine).EvenHeight);
}

// MarkMotion and the three channels' BlendStatic of every level, as one
// frame's inverse transform runs them; the masks are clear, so every still
// sample is blended.
void BM_DynamicLevels(benchmark::State& state, CpuFeatures cpu) {
    TQvDeNoise engine(cpu);
    engine.SetSize(int32_t(state.range(0)), int32_t(state.range(1)), int32_t(state.range(0)) * 4);
    engine.SetDynamic(true);
    FillPlanes(engine);
    std::fill(EngineProbe::State(engine).Info.MaskAll.begin(), EngineProbe::State(engine).Info.MaskAll.end(), uint8_t(0));
    EngineProbe::State(engine).Info.DynamicLimit = 64;
    int64_t samples = 0;
    for (auto _ : state) {
        for (int32_t l = EngineProbe::State(engine).Info.LevelCount - 1; l >= 1; --l) {
            engine.MarkMotion(l);
            for (int32_t k = 0; k < 3; ++k) engine.BlendStatic(l, engine.ChannelOf(k));
            const corvane::TWaveletLevelInfo& level = EngineProbe::State(engine).Info.Levels[size_t(l)];
            samples += int64_t(level.RawWidth) * level.RawHeight;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(samples);
}

BENCHMARK_CAPTURE(BM_VHSFilter, plain_in_place, false)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_VHSFilter, fast_into_buffer, true)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DynamicLevels, plain, CpuFeatures{KernelFamily::Exact})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DynamicLevels, mmx, CpuFeatures{KernelFamily::Lane16Mixed})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DynamicLevels, mmx_sse, CpuFeatures{KernelFamily::Lane16})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
