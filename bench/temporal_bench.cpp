// The temporal stage at full HD with radius 2: one frame's work in steady
// state (motion toward four neighbours, the weighted average) at each
// instruction-set level, the motion search toward one neighbour alone, and
// the Denoiser's whole frame (temporal average, then the spatial filter).
// The clip is a noisy ramp panning by a pixel and a half per frame, so that
// every block has a vector to find.
// Names read BM_Temporal/<what>/<level>.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/noisy_ramp.h"
#include "engine/denoiser.h"
#include "engine/motion.h"
#include "engine/temporal.h"

namespace {

using namespace corvane;

constexpr int32_t kWidth = 1920, kHeight = 1080, kRadius = 2, kFrames = 8;

// kFrames views of a wider noisy ramp, each 1.5 pixels (rounded) further right.
std::vector<std::vector<uint8_t>> PanningClip() {
    const int32_t wide = kWidth + 2 * kFrames;
    const std::vector<uint8_t> world = bench::NoisyRamp(wide, kHeight);
    std::vector<std::vector<uint8_t>> clip(kFrames, std::vector<uint8_t>(size_t(kWidth) * kHeight * 4));
    for (int32_t f = 0; f < kFrames; ++f) {
        for (int32_t y = 0; y < kHeight; ++y) {
            std::memcpy(&clip[size_t(f)][size_t(y) * kWidth * 4], &world[(size_t(y) * wide + size_t(3 * f / 2)) * 4],
                        size_t(kWidth) * 4);
        }
    }
    return clip;
}

ConstPicture PictureOf(const std::vector<uint8_t>& frame) {
    return {kWidth, kHeight, int64_t(kWidth) * 4, RowOrder::TopDown, frame.data()};
}

void BM_TemporalStage(benchmark::State& state, SimdLevel level) {
    const auto clip = PanningClip();
    TemporalStage stage(CpuFeatures{KernelFamily::Lane16, level});
    stage.Configure(kWidth, kHeight, TemporalOptions{kRadius, false, 0});
    std::vector<uint8_t> out(clip[0].size());
    const Picture picture{kWidth, kHeight, int64_t(kWidth) * 4, RowOrder::TopDown, out.data()};
    size_t next = 0;
    for (auto _ : state) {
        // One frame in, one out; the clip goes round (a cut now and then).
        while (!stage.Submit(PictureOf(clip[next]))) stage.Receive(picture);
        next = (next + 1) % clip.size();
        stage.Receive(picture);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_TemporalStage, c, SimdLevel::C)->Name("BM_Temporal/stage/c")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TemporalStage, sse2, SimdLevel::SSE2)->Name("BM_Temporal/stage/sse2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TemporalStage, avx2, SimdLevel::AVX2)->Name("BM_Temporal/stage/avx2")->Unit(benchmark::kMillisecond);

void BM_MotionSearch(benchmark::State& state) {
    const auto clip = PanningClip();
    PaddedPlane bgra;
    bgra.Size(kWidth, kHeight, kMotionBorder, 4);
    LumaPyramid luma[2];
    for (int32_t f = 0; f < 2; ++f) {
        for (int32_t y = 0; y < kHeight; ++y) std::memcpy(bgra.At(0, y), &clip[size_t(f)][size_t(y) * kWidth * 4], size_t(kWidth) * 4);
        bgra.ExtendEdges();
        luma[f].Size(kWidth, kHeight);
        luma[f].Build(bgra, KernelsFor(DetectCpuFeatures()).Motion);
    }
    MotionField field;
    field.Size(kWidth, kHeight);
    const MotionKernels& kernels = KernelsFor(DetectCpuFeatures()).Motion;
    for (auto _ : state) {
        EstimateMotion(luma[1], luma[0], kernels, field);
        benchmark::DoNotOptimize(field.level[0].blocks.data());
    }
}
BENCHMARK(BM_MotionSearch)->Name("BM_Temporal/motion")->Unit(benchmark::kMillisecond);

void BM_TemporalDenoiser(benchmark::State& state) {
    const auto clip = PanningClip();
    Denoiser denoiser(DetectCpuFeatures(), DenoiserOptions{.temporalRadius = kRadius});
    TFilterSettings settings = BuiltInSettings();
    denoiser.Configure({kWidth, kHeight, kWidth * 4}, settings);
    std::vector<uint8_t> out(clip[0].size());
    const Picture picture{kWidth, kHeight, int64_t(kWidth) * 4, RowOrder::TopDown, out.data()};
    size_t next = 0;
    for (auto _ : state) {
        while (!denoiser.Submit(PictureOf(clip[next]))) denoiser.Receive(picture);
        next = (next + 1) % clip.size();
        denoiser.Receive(picture);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TemporalDenoiser)->Name("BM_Temporal/denoiser")->Unit(benchmark::kMillisecond);

}  // namespace
