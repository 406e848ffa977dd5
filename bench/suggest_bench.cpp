// The settings suggestion for three 1080p frames: its work is bounded by the
// crop it searches on, not by the frame size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "analysis/suggest.h"

namespace {

void BM_Suggest1080p(benchmark::State& state) {
    constexpr int32_t w = 1920, h = 1080;
    std::mt19937 random(1);
    std::normal_distribution<double> normal(0.0, 10.0);
    std::vector<std::vector<uint8_t>> frames(3, std::vector<uint8_t>(size_t(w) * h * 4));
    std::vector<corvane::ConstPicture> views;
    for (auto& f : frames) {
        for (size_t i = 0; i < f.size(); ++i) {
            const double clean = 128.0 + 60.0 * ((i / 4 % w) / 64 % 2) - 30.0 * ((i / 4 / w) / 48 % 2);
            f[i] = uint8_t(std::clamp(clean + normal(random), 0.0, 255.0));
        }
        views.push_back({w, h, 4 * w, corvane::RowOrder::BottomUp, f.data()});
    }
    for (auto _ : state) benchmark::DoNotOptimize(corvane::analysis::SuggestSettings(views));
}
BENCHMARK(BM_Suggest1080p)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
