#include "analysis/suggest.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <tuple>

#include "engine/denoiser.h"

namespace corvane::analysis {

namespace {

// Owned copies of frames, all of one size.
struct Clip {
    int32_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;  // BGRA, rows of 4 * width bytes
};

Clip CentreCrop(const std::vector<FrameView>& views, int32_t side) {
    Clip clip;
    if (views.empty()) return clip;
    clip.width = std::min(views[0].width, side);
    clip.height = std::min(views[0].height, side);
    const int32_t x0 = (views[0].width - clip.width) / 2 & ~1;
    const int32_t y0 = (views[0].height - clip.height) / 2 & ~1;
    for (const FrameView& v : views) {
        if (v.width != views[0].width || v.height != views[0].height) continue;
        std::vector<uint8_t> frame(size_t(clip.width) * size_t(clip.height) * 4);
        for (int32_t y = 0; y < clip.height; ++y) {
            const uint8_t* row = v.data + size_t(y0 + y) * size_t(v.rowBytes) + size_t(x0) * 4;
            std::copy(row, row + size_t(clip.width) * 4, frame.begin() + size_t(y) * size_t(clip.width) * 4);
        }
        for (size_t i = 3; i < frame.size(); i += 4) frame[i] = 255;
        clip.frames.push_back(std::move(frame));
    }
    return clip;
}

// The clip with each colour value moved by +-step (clipped to 8 bits); `signs`
// receives the direction of each move (0 where clipping cancelled it).
struct Probe {
    Clip moved;
    std::vector<std::vector<int8_t>> signs;
    int32_t step[3] = {1, 1, 1};
};

Probe MakeProbe(const Clip& clip, const NoiseEstimate& noise, uint32_t seed) {
    Probe probe;
    probe.moved = clip;
    const double sigma[3] = {noise.blue, noise.green, noise.red};
    // A step near half the noise: large enough that 8-bit rounding of the
    // output does not drown the response, small enough to stay local.
    for (int p = 0; p < 3; ++p) probe.step[p] = std::max(1, int32_t(std::lround(0.5 * sigma[p])));
    std::mt19937 random(seed);
    for (auto& frame : probe.moved.frames) {
        std::vector<int8_t> signs(frame.size(), 0);
        for (size_t i = 0; i < frame.size(); ++i) {
            if (i % 4 == 3) continue;
            const int32_t sign = (random() & 1) ? 1 : -1;
            const int32_t moved = std::clamp(int32_t(frame[i]) + sign * probe.step[i % 4], 0, 255);
            signs[i] = int8_t(moved == frame[i] ? 0 : sign);
            frame[i] = uint8_t(moved);
        }
        probe.signs.push_back(std::move(signs));
    }
    return probe;
}

// The clip's frames denoised in order; frames the denoiser cannot take stay
// as they are.
std::vector<std::vector<uint8_t>> Denoise(const Clip& clip, const TFilterSettings& settings, const CpuFeatures& cpu) {
    Denoiser denoiser(cpu, DenoiserOptions{.keepAlpha = true});
    const bool ready = denoiser.Configure({clip.width, clip.height, clip.width * 4}, settings) == DenoiserStatus::Ok;
    std::vector<std::vector<uint8_t>> out;
    for (const auto& frame : clip.frames) {
        out.emplace_back(frame.size());
        if (ready) denoiser.Process(frame.data(), out.back().data(), RowOrder::BottomUp);
        else out.back() = frame;
    }
    return out;
}

// Stein's estimate per value: |f(y) - y|^2 - sigma^2 + 2 sigma^2 div f, the
// divergence from the response to the probe.
double Sure(const Clip& clip, const Probe& probe, const NoiseEstimate& noise, const TFilterSettings& settings,
            const CpuFeatures& cpu) {
    const auto plain = Denoise(clip, settings, cpu);
    const auto moved = Denoise(probe.moved, settings, cpu);
    const double variance[3] = {noise.blue * noise.blue, noise.green * noise.green, noise.red * noise.red};
    double total = 0.0;
    size_t count = 0;
    for (size_t f = 0; f < clip.frames.size(); ++f) {
        const auto& y = clip.frames[f];
        for (size_t i = 0; i < y.size(); ++i) {
            const size_t p = i % 4;
            if (p == 3) continue;
            const double residual = double(plain[f][i]) - double(y[i]);
            const double response = double(probe.signs[f][i]) * (double(moved[f][i]) - double(plain[f][i]));
            total += residual * residual - variance[p] + 2.0 * variance[p] * response / probe.step[p];
            ++count;
        }
    }
    return count ? total / double(count) : 0.0;
}

// The searched fields of a settings block, in a form that orders and compares.
using Key = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;  // spot, luma, colour, sharp%, dynamic

TFilterSettings FromKey(const Key& k) {
    TFilterSettings s = BuiltInSettings();
    s.SpotSize = std::get<0>(k);
    s.LuminanceLevel = float(std::get<1>(k));
    s.ColorLevel = float(std::get<2>(k));
    s.Sharp = float(std::get<3>(k)) / 100.0f;
    s.DynamicDeNoise = uint8_t(std::get<4>(k));
    return s;
}

// Coordinate descent over the fields: coarse steps for two rounds, then the
// levels again in fine steps around the best.
class Search {
public:
    Search(const Clip& clip, const Probe& probe, const NoiseEstimate& noise, const CpuFeatures& cpu)
        : clip_(clip), probe_(probe), noise_(noise), cpu_(cpu) {}

    double Cost(const Key& k) {
        auto found = costs_.find(k);
        if (found != costs_.end()) return found->second;
        const double cost = Sure(clip_, probe_, noise_, FromKey(k), cpu_);
        costs_.emplace(k, cost);
        return cost;
    }

    template <size_t Field>
    void Improve(Key& best, const std::vector<int32_t>& values) {
        for (int32_t v : values) {
            Key k = best;
            std::get<Field>(k) = v;
            if (Cost(k) < Cost(best)) best = k;
        }
    }

    int32_t Tried() const { return int32_t(costs_.size()); }

private:
    const Clip& clip_;
    const Probe& probe_;
    const NoiseEstimate& noise_;
    const CpuFeatures cpu_;
    std::map<Key, double> costs_;
};

std::vector<int32_t> Around(int32_t centre, int32_t reach, int32_t step) {
    std::vector<int32_t> values;
    for (int32_t v = centre - reach; v <= centre + reach; v += step) {
        if (v >= 0 && v <= 64) values.push_back(v);
    }
    return values;
}

}  // namespace

double PredictError(const std::vector<FrameView>& frames, const NoiseEstimate& noise,
                    const TFilterSettings& settings, uint32_t seed, const CpuFeatures& cpu) {
    const Clip clip = CentreCrop(frames, INT32_MAX);
    return Sure(clip, MakeProbe(clip, noise, seed), noise, settings, cpu);
}

Suggestion SuggestSettings(const std::vector<FrameView>& frames, const SuggestLimits& limits) {
    Suggestion result;
    result.noise = EstimateNoise(frames);
    result.settings = BuiltInSettings();
    const NoiseEstimate& n = result.noise;
    result.noisyMse = (n.blue * n.blue + n.green * n.green + n.red * n.red) / 3.0;
    const Clip clip = CentreCrop(frames, limits.cropSide);
    if (clip.frames.empty()) return result;
    const Probe probe = MakeProbe(clip, n, limits.seed);
    Search search(clip, probe, n, limits.cpu);

    const std::vector<int32_t> coarse = {0, 8, 16, 24, 32, 40, 48, 56, 64};
    Key best{2, 16, 16, 100, 0};
    for (int round = 0; round < 2; ++round) {
        search.Improve<1>(best, coarse);
        search.Improve<2>(best, coarse);
        search.Improve<0>(best, {1, 2, 3, 4});
        search.Improve<4>(best, {0, 1});
        search.Improve<3>(best, {85, 100, 115});
    }
    search.Improve<1>(best, Around(std::get<1>(best), 6, 2));
    search.Improve<2>(best, Around(std::get<2>(best), 6, 2));

    result.predictedMse = search.Cost(best);
    result.candidatesTried = search.Tried();
    // Nothing predicted to beat the clip as it is: every level off.
    if (result.predictedMse >= result.noisyMse) best = Key{1, 0, 0, 100, 0};
    result.settings = FromKey(best);
    return result;
}

void ApplySuggestion(const Suggestion& suggestion, TFilterSettings& settings) {
    const TFilterSettings& s = suggestion.settings;
    settings.SpotSize = s.SpotSize;
    settings.LuminanceLevel = s.LuminanceLevel;
    settings.ColorLevel = s.ColorLevel;
    settings.Sharp = s.Sharp;
    settings.DynamicDeNoise = s.DynamicDeNoise;
}

}  // namespace corvane::analysis
