// corvane_evaluate CLEAN WxH NAME [NOISY KIND]: adds Gaussian noise of 5, 10
// and 20 to the clean BGRA frames of CLEAN (seeded), or takes the noisy frames
// of NOISY (noise of another kind, made elsewhere), then prints one table row
// per noise: the noise's RMS on the green plane, PSNR of the noisy frames, of the built-in settings, of the settings the
// suggestion chooses from the noisy frames (and its prediction of that, on
// the centre crop it searches, where it makes one), and of the best point of a grid
// over spot size 1-4, luma and colour levels 0-64 in steps of 8 and dynamic
// reduction off and on (sharpness 1).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "analysis/suggest.h"
#include "engine/denoiser.h"

using namespace corvane;

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

Frames AddNoise(const Frames& clean, double sigma, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, sigma);
    Frames noisy = clean;
    for (auto& f : noisy) {
        for (size_t i = 0; i < f.size(); ++i) {
            if (i % 4 != 3) f[i] = uint8_t(std::clamp(std::lround(f[i] + normal(random)), 0L, 255L));
        }
    }
    return noisy;
}

double Psnr(double mse) { return 10.0 * std::log10(255.0 * 255.0 / mse); }

double Psnr(const Frames& a, const Frames& b) {
    double total = 0.0;
    size_t count = 0;
    for (size_t f = 0; f < a.size(); ++f) {
        for (size_t i = 0; i < a[f].size(); ++i) {
            if (i % 4 == 3) continue;
            const double d = double(a[f][i]) - double(b[f][i]);
            total += d * d;
            ++count;
        }
    }
    return total > 0 ? 10.0 * std::log10(255.0 * 255.0 * double(count) / total) : 99.0;
}

// The frames denoised in order with the processor's kernels; frames the
// denoiser cannot take stay as they are.
Frames Denoise(const Frames& in, int32_t w, int32_t h, const TFilterSettings& s) {
    Denoiser denoiser(DetectCpuFeatures(), DenoiserOptions{.keepAlpha = true});
    if (denoiser.Configure({w, h, 4 * w}, s) != DenoiserStatus::Ok) return in;
    Frames out;
    for (const auto& f : in) {
        out.emplace_back(f.size());
        denoiser.Process(ConstPicture{w, h, 4 * w, RowOrder::BottomUp, f.data()},
                         Picture{w, h, 4 * w, RowOrder::BottomUp, out.back().data()});
    }
    return out;
}

std::string Describe(const TFilterSettings& s) {
    char text[64];
    std::snprintf(text, sizeof text, "s%d L%.0f C%.0f x%.2f%s", s.SpotSize, double(s.LuminanceLevel),
                  double(s.ColorLevel), double(s.Sharp), s.DynamicDeNoise ? " dyn" : "");
    return text;
}

// RMS difference of the green values of two clips.
double GreenRms(const Frames& a, const Frames& b) {
    double total = 0.0;
    size_t count = 0;
    for (size_t f = 0; f < a.size(); ++f) {
        for (size_t i = 1; i < a[f].size(); i += 4) {
            const double d = double(a[f][i]) - double(b[f][i]);
            total += d * d;
            ++count;
        }
    }
    return count > 0 ? std::sqrt(total / double(count)) : 0.0;
}

Frames ReadFrames(const char* path, int32_t w, int32_t h) {
    std::ifstream in(path, std::ios::binary);
    Frames frames;
    std::vector<uint8_t> frame(size_t(w) * size_t(h) * 4);
    while (in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size()))) frames.push_back(frame);
    return frames;
}

// The best PSNR of the grid, and its settings.
double BestOfGrid(const Frames& noisy, const Frames& clean, int32_t w, int32_t h, TFilterSettings& best) {
    double bestPsnr = -1.0;
    for (int32_t spot = 1; spot <= 4; ++spot) {
        for (int32_t luma = 0; luma <= 64; luma += 8) {
            for (int32_t colour = 0; colour <= 64; colour += 8) {
                for (uint8_t dynamic : {0, 1}) {
                    TFilterSettings s = BuiltInSettings();
                    s.SpotSize = spot;
                    s.LuminanceLevel = float(luma);
                    s.ColorLevel = float(colour);
                    s.Sharp = 1.0f;
                    s.DynamicDeNoise = dynamic;
                    const double p = Psnr(Denoise(noisy, w, h, s), clean);
                    if (p > bestPsnr) bestPsnr = p, best = s;
                }
            }
        }
    }
    return bestPsnr;
}

void PrintRow(const char* name, const std::string& kind, const Frames& noisy, const Frames& clean, int32_t w,
              int32_t h) {
    std::vector<ConstPicture> views;
    for (size_t f = 0; f < noisy.size() && f < 3; ++f) {
        views.push_back({w, h, 4 * w, RowOrder::BottomUp, noisy[f].data()});
    }
    const analysis::Suggestion suggestion = analysis::SuggestSettings(views);
    TFilterSettings bestGrid = BuiltInSettings();
    const double bestPsnr = BestOfGrid(noisy, clean, w, h, bestGrid);
    const double autoPsnr = Psnr(Denoise(noisy, w, h, suggestion.settings), clean);
    char predicted[16] = "-";
    if (suggestion.predicted) std::snprintf(predicted, sizeof predicted, "%5.2f", Psnr(suggestion.predictedMse));
    std::printf("| %s | %s | %5.2f | %5.2f | %5.2f | %s | %5.2f | %+.2f | %s | %s | %.1f | %.1f |\n", name,
                kind.c_str(), Psnr(noisy, clean), Psnr(Denoise(noisy, w, h, BuiltInSettings()), clean), autoPsnr,
                predicted, bestPsnr, autoPsnr - bestPsnr, Describe(suggestion.settings).c_str(),
                Describe(bestGrid).c_str(), suggestion.noise.green, GreenRms(noisy, clean));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int32_t w = 0, h = 0;
    if ((argc != 4 && argc != 6) || std::sscanf(argv[2], "%dx%d", &w, &h) != 2 || w < 1 || h < 1) {
        std::fprintf(stderr, "usage: corvane_evaluate CLEAN.bgra WxH NAME [NOISY.bgra KIND]\n");
        return 2;
    }
    const Frames clean = ReadFrames(argv[1], w, h);
    if (clean.empty()) {
        std::fprintf(stderr, "corvane_evaluate: no whole frame in %s\n", argv[1]);
        return 1;
    }
    if (argc == 6) {
        const Frames noisy = ReadFrames(argv[4], w, h);
        if (noisy.size() != clean.size()) {
            std::fprintf(stderr, "corvane_evaluate: %s has not as many frames as %s\n", argv[4], argv[1]);
            return 1;
        }
        PrintRow(argv[3], argv[5], noisy, clean, w, h);
        return 0;
    }
    for (double sigma : {5.0, 10.0, 20.0}) {
        char kind[16];
        std::snprintf(kind, sizeof kind, "gauss %.0f", sigma);
        PrintRow(argv[3], kind, AddNoise(clean, sigma, uint32_t(sigma)), clean, w, h);
    }
    return 0;
}
