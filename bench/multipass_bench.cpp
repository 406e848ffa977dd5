// 1080p frames in 1, 4 and 16 passes on one and on two threads, without and
// with dynamic reduction (one engine per pass), through the Denoiser as the
// front ends use it. Names read BM_Passes/<passes>/<threads>/<dynamic>; the
// counters give frames per second and the memory the denoiser holds once it
// has processed a frame, in bytes per pixel of the frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/noisy_ramp.h"
#include "engine/denoiser.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

// The process's resident memory in bytes. The engines' buffers are mapped
// blocks that count once touched, so this is read after the first frame.
int64_t ResidentBytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

void BM_Passes(benchmark::State& state) {
    const int32_t passes = int32_t(state.range(0)), threads = int32_t(state.range(1));
    corvane::TFilterSettings settings = corvane::BuiltInSettings();
    settings.DynamicDeNoise = state.range(2) != 0;
    const std::vector<uint8_t> src = corvane::bench::NoisyRamp(kWidth, kHeight);
    std::vector<uint8_t> dst(src.size(), 0);
    const int64_t before = ResidentBytes();
    corvane::Denoiser denoiser(corvane::DetectCpuFeatures(),
                               {.keepAlpha = true, .passes = passes, .threads = threads});
    if (denoiser.Configure({kWidth, kHeight, 4 * kWidth}, settings) != corvane::DenoiserStatus::Ok) {
        state.SkipWithError("the denoiser cannot hold 1080p frames");
        return;
    }
    denoiser.Process(src.data(), dst.data(), corvane::RowOrder::TopDown);
    const int64_t held = ResidentBytes() - before;
    for (auto _ : state) {
        denoiser.Process(src.data(), dst.data(), corvane::RowOrder::TopDown);
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_per_pixel"] = double(held) / (double(kWidth) * kHeight);
}

BENCHMARK(BM_Passes)
    ->ArgsProduct({{1, 4, 16}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

}  // namespace
