// Whole frames through the engine, per family and instruction-set level, at
// 720 x 480, 1920 x 1080 and 3840 x 2160 with the default settings, and at
// 1920 x 1080 with the tape filter and the dynamic reduction on as well.
// Names read BM_Frame/<family>/<level>/<width>x<height>[/vhs+dynamic].
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/engine_probe.h"
#include "bench/noisy_ramp.h"
#include "engine/denoise.h"

namespace {

using corvane::CpuFeatures;
using corvane::EngineProbe;
using corvane::SimdLevel;

using corvane::bench::NoisyRamp;
using corvane::bench::PictureOf;

// One benchmark case: the frame size, and whether the tape filter and the dynamic reduction are
// both switched on.
struct FrameCase {
    int32_t width, height;
    bool options;
};

// Fills the engine's state directly through the probe rather than through settings, so every case
// runs one fixed set of values. Source and destination are separate buffers with rows of 4 × width
// bytes.
void BM_Frame(benchmark::State& state, CpuFeatures cpu, FrameCase c) {
    const std::vector<uint8_t> src = NoisyRamp(c.width, c.height);
    std::vector<uint8_t> dst(src.size());
    corvane::TQvDeNoise engine(cpu);
    engine.SetSize(c.width, c.height, 4 * c.width);
    corvane::EngineState& engineState = EngineProbe::State(engine);
    engineState.LumaLevel = 20;
    engineState.ChromaLevel = 48;
    engineState.LumaSmooth = engineState.ChromaSmooth = 10;
    engineState.SharpFactor = 1.15f;
    for (int32_t i = 0; i < 6; ++i) engineState.LevelOn[i] = i < 5;  // spot size 5
    engineState.KeepAlpha = true;
    for (auto _ : state) {
        // These calls sit inside the timed loop, so their cost counts in each iteration along with
        // the frame.
        engine.SetVHS(c.options);
        engine.SetDynamic(c.options);
        engine.ProcessFrame(PictureOf(src, c.width, c.height), PictureOf(dst, c.width, c.height));
        benchmark::DoNotOptimize(dst.data());
    }
    // Each iteration processes one frame, so this rate reads as frames per second; the items count
    // pixels, e.g. 1920 × 1080 = 2,073,600 per iteration.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * int64_t(c.width) * c.height);
}

// Registers at static initialisation: each family × each level from 0 up to the detected one ×
// four cases. With three families and level 2 detected, that is 3 × 3 × 4 = 36 benchmarks.
const bool kRegistered = [] {
    using corvane::KernelFamily;
    const KernelFamily families[] = {KernelFamily::Exact, KernelFamily::Lane16Mixed, KernelFamily::Lane16};
    const FrameCase cases[] = {{720, 480, false}, {1920, 1080, false}, {3840, 2160, false}, {1920, 1080, true}};
    for (const KernelFamily family : families) {
        for (int l = 0; l <= int(corvane::DetectSimdLevel()); ++l) {
            const CpuFeatures cpu{family, SimdLevel(l)};
            for (const FrameCase& c : cases) {
                const std::string name = std::string("BM_Frame/") + corvane::KernelFamilyName(family) + "/" +
                                         corvane::SimdLevelName(cpu.simd) + "/" + std::to_string(c.width) + "x" +
                                         std::to_string(c.height) + (c.options ? "/vhs+dynamic" : "");
                benchmark::RegisterBenchmark(name.c_str(), BM_Frame, cpu, c)->Unit(benchmark::kMillisecond);
            }
        }
    }
    return true;
}();

}  // namespace
