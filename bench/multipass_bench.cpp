// 1080p frames in several passes through the Denoiser, as the front ends use
// it.
//
// BM_Passes/<passes>/<threads>/<dynamic>: 1, 4 and 16 passes on one and on
// two threads, without and with dynamic reduction (one engine per pass). The
// time column is the wall time of a frame, the processor column the whole
// process's (the worker threads' included); the counters give frames per
// second and the memory the denoiser holds once it has processed a frame, in
// bytes per pixel of the frame.
//
// BM_PassLatency/<passes>/<threads>: what a user waits for a frame in that
// many passes against one pass on one thread. Each iteration runs one frame
// of each, back to back, so that both meet the same load on a shared
// machine; the counters give both wall times per frame and their ratio, the
// processor time of each and its ratio, and the processor time of the busier
// of the calling thread and the rest of the process (the worker) per frame,
// with its ratio to one pass: the wall ratio a machine with two idle cores
// would show, which a loaded machine's wall times cannot.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/noisy_ramp.h"
#include "engine/denoiser.h"

namespace {

using corvane::bench::PictureOf;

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

double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A denoiser for 1080p frames of the built-in settings, or null (the
// benchmark skipped) when it cannot hold them.
std::unique_ptr<corvane::Denoiser> MakeDenoiser(benchmark::State& state, int32_t passes, int32_t threads,
                                                bool dynamic) {
    corvane::TFilterSettings settings = corvane::BuiltInSettings();
    settings.DynamicDeNoise = dynamic;
    auto denoiser = std::make_unique<corvane::Denoiser>(
        corvane::DetectCpuFeatures(), corvane::DenoiserOptions{.keepAlpha = true, .passes = passes, .threads = threads});
    if (denoiser->Configure({kWidth, kHeight, 4 * kWidth}, settings) != corvane::DenoiserStatus::Ok) {
        state.SkipWithError("the denoiser cannot hold 1080p frames");
        return nullptr;
    }
    return denoiser;
}

void BM_Passes(benchmark::State& state) {
    const int32_t passes = int32_t(state.range(0)), threads = int32_t(state.range(1));
    const std::vector<uint8_t> src = corvane::bench::NoisyRamp(kWidth, kHeight);
    std::vector<uint8_t> dst(src.size(), 0);
    const int64_t before = ResidentBytes();
    const auto denoiser = MakeDenoiser(state, passes, threads, state.range(2) != 0);
    if (!denoiser) return;
    denoiser->Process(PictureOf(src, kWidth, kHeight, corvane::RowOrder::TopDown),
                      PictureOf(dst, kWidth, kHeight, corvane::RowOrder::TopDown));
    const int64_t held = ResidentBytes() - before;
    for (auto _ : state) {
        denoiser->Process(PictureOf(src, kWidth, kHeight, corvane::RowOrder::TopDown),
                          PictureOf(dst, kWidth, kHeight, corvane::RowOrder::TopDown));
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_per_pixel"] = double(held) / (double(kWidth) * kHeight);
}

BENCHMARK(BM_Passes)
    ->ArgsProduct({{1, 4, 16}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(0.5);

struct FrameTimes {
    double wall = 0, processor = 0, busier = 0;  // seconds, summed over frames
};

// One frame through `denoiser`, timed into `times`.
void TimeFrame(corvane::Denoiser& denoiser, const std::vector<uint8_t>& src, std::vector<uint8_t>& dst,
               FrameTimes& times) {
    const double wall0 = Seconds(CLOCK_MONOTONIC), processor0 = Seconds(CLOCK_PROCESS_CPUTIME_ID),
                 thread0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
    denoiser.Process(PictureOf(src, kWidth, kHeight, corvane::RowOrder::TopDown),
                     PictureOf(dst, kWidth, kHeight, corvane::RowOrder::TopDown));
    benchmark::DoNotOptimize(dst.data());
    const double thread = Seconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    const double processor = Seconds(CLOCK_PROCESS_CPUTIME_ID) - processor0;
    times.wall += Seconds(CLOCK_MONOTONIC) - wall0;
    times.processor += processor;
    times.busier += std::max(thread, processor - thread);
}

void BM_PassLatency(benchmark::State& state) {
    const int32_t passes = int32_t(state.range(0)), threads = int32_t(state.range(1));
    const std::vector<uint8_t> src = corvane::bench::NoisyRamp(kWidth, kHeight);
    std::vector<uint8_t> dst(src.size(), 0);
    const auto one = MakeDenoiser(state, 1, 1, false);
    const auto several = one ? MakeDenoiser(state, passes, threads, false) : nullptr;
    if (!several) return;
    one->Process(PictureOf(src, kWidth, kHeight, corvane::RowOrder::TopDown),
                 PictureOf(dst, kWidth, kHeight, corvane::RowOrder::TopDown));
    several->Process(PictureOf(src, kWidth, kHeight, corvane::RowOrder::TopDown),
                     PictureOf(dst, kWidth, kHeight, corvane::RowOrder::TopDown));
    FrameTimes onePass, severalTimes;
    for (auto _ : state) {
        TimeFrame(*one, src, dst, onePass);
        TimeFrame(*several, src, dst, severalTimes);
    }
    const double frames = double(state.iterations());
    state.counters["one_pass_ms"] = 1e3 * onePass.wall / frames;
    state.counters["passes_ms"] = 1e3 * severalTimes.wall / frames;
    state.counters["wall_ratio"] = severalTimes.wall / onePass.wall;
    state.counters["one_pass_cpu_ms"] = 1e3 * onePass.processor / frames;
    state.counters["passes_cpu_ms"] = 1e3 * severalTimes.processor / frames;
    state.counters["cpu_ratio"] = severalTimes.processor / onePass.processor;
    state.counters["busier_thread_ms"] = 1e3 * severalTimes.busier / frames;
    state.counters["busier_ratio"] = severalTimes.busier / onePass.processor;
}

BENCHMARK(BM_PassLatency)
    ->ArgsProduct({{4, 16}, {2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace
