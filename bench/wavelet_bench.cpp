// Speed of the 5/3 lifting: each kernel form on a full-HD level, and the
// whole decomposition of one plane through the engine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/denoise.h"
#include "engine/kernels/wavelet_kernels.h"

namespace {

using corvane::WaveletKernel;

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

// One kernel on a 1920 x 1080 level. Every buffer is a full level, so any
// pointer role fits; the kernels' inputs are never their own outputs.
void BM_WaveletKernel(benchmark::State& state, WaveletKernel kernel) {
    const int32_t rowBytes = (2 * kWidth + 7) & ~7, nextRowBytes = (kWidth + 7) & ~7;
    const int32_t bandSize = (rowBytes * kHeight + 7) / 8;
    const size_t length = size_t(rowBytes / 2) * kHeight;
    std::vector<int16_t> a = Noise(length), b = Noise(length), c = Noise(length);
    for (auto _ : state) {
        kernel(a.data(), b.data(), c.data(), kWidth, kHeight, rowBytes, nextRowBytes, bandSize);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

#define WAVELET_KERNEL_BENCH(form, name) BENCHMARK_CAPTURE(BM_WaveletKernel, form##_##name, corvane::form::name)
WAVELET_KERNEL_BENCH(plain, ForwardVert);
WAVELET_KERNEL_BENCH(plain, ForwardHorz);
WAVELET_KERNEL_BENCH(plain, InverseHorz);
WAVELET_KERNEL_BENCH(plain, InverseVert);
WAVELET_KERNEL_BENCH(fast, ForwardVert);
WAVELET_KERNEL_BENCH(fast, ForwardHorz);
WAVELET_KERNEL_BENCH(fast, InverseHorz);
WAVELET_KERNEL_BENCH(fast, InverseVert);
#if defined(__SSE2__)
WAVELET_KERNEL_BENCH(sse2, ForwardVert);
WAVELET_KERNEL_BENCH(sse2, ForwardHorz);
WAVELET_KERNEL_BENCH(sse2, InverseHorz);
WAVELET_KERNEL_BENCH(sse2, InverseVert);
#endif

// Every forward step of the luma plane, then every inverse step.
void BM_WaveletPlane(benchmark::State& state, corvane::CpuFeatures cpu) {
    corvane::TQvDeNoise engine(cpu);
    engine.SetSize(kWidth, kHeight, 4 * kWidth);
    const std::vector<int16_t> plane = Noise(size_t(engine.PlaneSize));
    std::copy(plane.begin(), plane.end(), engine.PlaneY);
    engine.SelectChannel(0);
    const int32_t levels = engine.Info.LevelCount;
    for (auto _ : state) {
        for (int32_t l = 0; l < levels; ++l) engine.WaveletStep(l, engine.Info, false);
        for (int32_t l = levels - 1; l >= 0; --l) engine.WaveletStep(l, engine.Info, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

BENCHMARK_CAPTURE(BM_WaveletPlane, plain, corvane::CpuFeatures{false, false})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WaveletPlane, fast, corvane::CpuFeatures{true, true})->Unit(benchmark::kMillisecond);

}  // namespace
