// What a new engine costs before its first frame is out: construction,
// SetSize and one frame, as every new plug-in instance and every change of
// frame size pays it. Reported per iteration: the time, and the page faults
// of first touching the buffers ("faults"). Names read
// BM_FirstFrame/<width>x<height>.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/engine_probe.h"
#include "bench/noisy_ramp.h"
#include "engine/denoise.h"

namespace {

using corvane::EngineProbe;

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void BM_FirstFrame(benchmark::State& state, int32_t width, int32_t height) {
    std::vector<uint8_t> src(size_t(4) * size_t(width) * size_t(height));
    uint32_t seed = 12345;
    for (uint8_t& byte : src) {
        seed = seed * 1664525u + 1013904223u;
        byte = uint8_t(seed >> 24);
    }
    std::vector<uint8_t> dst(src.size());
    long faults = 0;
    for (auto _ : state) {
        const long before = MinorFaults();
        corvane::TQvDeNoise engine{corvane::DetectCpuFeatures()};
        engine.SetSize(width, height, 4 * width);
        corvane::EngineState& engineState = EngineProbe::State(engine);
        engineState.LumaLevel = 20;
        engineState.ChromaLevel = 48;
        engineState.LumaSmooth = engineState.ChromaSmooth = 10;
        engineState.SharpFactor = 1.15f;
        for (int32_t i = 0; i < 6; ++i) engineState.LevelOn[i] = i < 5;
        engineState.KeepAlpha = true;
        engine.ProcessFrame(corvane::bench::PictureOf(src, width, height),
                            corvane::bench::PictureOf(dst, width, height));
        benchmark::DoNotOptimize(dst.data());
        faults += MinorFaults() - before;
    }
    state.counters["faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
}

const bool kRegistered = [] {
    for (auto [w, h] : {std::pair{720, 480}, {1920, 1080}, {3840, 2160}}) {
        const std::string name = "BM_FirstFrame/" + std::to_string(w) + "x" + std::to_string(h);
        benchmark::RegisterBenchmark(name.c_str(), BM_FirstFrame, w, h)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
