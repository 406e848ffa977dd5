// Speed of the engine's frame path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/denoise.h"

namespace {

void BM_ProcessFrame(benchmark::State& state, corvane::CpuFeatures cpu) {
    const int32_t width = int32_t(state.range(0)), height = int32_t(state.range(1));
    std::vector<uint8_t> src(size_t(width) * size_t(height) * 4), dst(src.size());
    uint32_t seed = 12345;
    for (uint8_t& b : src) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    corvane::TQvDeNoise engine(cpu);
    engine.SetSize(width, height, width * 4);
    engine.LumaLevel = 20;
    engine.ChromaLevel = 48;
    engine.LumaSmooth = engine.ChromaSmooth = 10;
    engine.SharpFactor = 1.15f;
    for (bool& on : engine.LevelOn) on = true;
    engine.KeepAlpha = true;
    for (auto _ : state) {
        engine.ProcessFrame(src.data(), dst.data(), false);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_ProcessFrame, plain, corvane::CpuFeatures{false, false})->Args({720, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProcessFrame, fast, corvane::CpuFeatures{true, true})->Args({720, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
