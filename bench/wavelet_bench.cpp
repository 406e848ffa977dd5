// Speed of the whole 5/3 decomposition of one full-HD plane through the
// engine, forward and back, per family (the kernels alone: kernel_bench).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/engine_probe.h"
#include "engine/denoise.h"

namespace {

using corvane::EngineProbe;

constexpr int32_t kWidth = 1920, kHeight = 1080;

std::vector<int16_t> Noise(size_t n) {
    std::vector<int16_t> v(n);
    uint32_t seed = 12345;
    for (int16_t& s : v) {
        seed = seed * 1664525u + 1013904223u;
        s = int16_t((seed >> 22) & 1023);
    }
    return v;
}

// Every forward step of the luma plane, then every inverse step.
void BM_WaveletPlane(benchmark::State& state, corvane::CpuFeatures cpu) {
    corvane::TQvDeNoise engine(cpu);
    engine.SetSize(kWidth, kHeight, 4 * kWidth);
    const std::vector<int16_t> plane = Noise(size_t(EngineProbe::State(engine).PlaneSize));
    std::copy(plane.begin(), plane.end(), EngineProbe::State(engine).PlaneY);
    const corvane::ChannelView luma = engine.ChannelOf(0);
    const int32_t levels = EngineProbe::State(engine).Info.LevelCount;
    for (auto _ : state) {
        for (int32_t l = 0; l < levels; ++l) engine.WaveletStep(l, EngineProbe::State(engine).Info, luma, false);
        for (int32_t l = levels - 1; l >= 0; --l) engine.WaveletStep(l, EngineProbe::State(engine).Info, luma, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

BENCHMARK_CAPTURE(BM_WaveletPlane, plain, corvane::CpuFeatures{corvane::KernelFamily::Exact})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WaveletPlane, fast, corvane::CpuFeatures{corvane::KernelFamily::Lane16})
    ->Unit(benchmark::kMillisecond);

}  // namespace
