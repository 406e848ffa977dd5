#include "apps/corvane/synthetic_clip.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::app {

namespace {

constexpr double kPi = 3.14159265358979323846;

// splitmix64: small, fast and the same on every platform.
struct Random {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Uniform() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // Box-Muller; one value per call keeps the sequence simple.
    double Gaussian() {
        const double u1 = std::max(Uniform(), 1e-300), u2 = Uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    }
};

struct Rgb {
    double r, g, b;
};

// The clean scene at (x, y) in frame t.
Rgb ScenePixel(int32_t x, int32_t y, int32_t t, int32_t w, int32_t h) {
    const double fx = double(x) / w, fy = double(y) / h;
    // Smooth gradients of moderate colour as the background, as in most
    // natural footage.
    Rgb c{70 + 110 * fx, 80 + 90 * fy, 140 - 70 * fx * fy};
    // A panel of fine vertical stripes (texture the filter should keep).
    if (fx > 0.08 && fx < 0.38 && fy > 0.12 && fy < 0.45) {
        const double s = 0.5 + 0.5 * std::sin(2 * kPi * x / 6.0);
        c = {70 + 120 * s, 70 + 120 * s, 80 + 110 * s};
    }
    // A hard-edged disc.
    const double dx = fx - 0.68, dy = (fy - 0.32) * h / w;
    if (dx * dx + dy * dy < 0.14 * 0.14) c = {200, 120, 95};
    // Thin dark lines.
    if ((y % 41 == 0 || x % 67 == 0) && fy > 0.55) c = {20, 25, 30};
    // A bright square moving across the lower half.
    const int32_t side = std::max(8, h / 6);
    const int32_t sx = (w / 10 + 5 * t) % std::max(1, w - side), sy = h * 6 / 10;
    if (x >= sx && x < sx + side && y >= sy && y < sy + side) c = {230, 220, 165};
    return c;
}

uint8_t ToByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

SyntheticClip MakeSyntheticClip(int32_t width, int32_t height, int32_t frames, double sigma, uint64_t seed) {
    SyntheticClip clip;
    clip.width = width;
    clip.height = height;
    Random random{seed};
    const size_t bytes = size_t(width) * size_t(height) * 4;
    for (int32_t t = 0; t < frames; ++t) {
        std::vector<uint8_t> clean(bytes), noisy(bytes);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const Rgb c = ScenePixel(x, y, t, width, height);
                const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
                const double channels[3] = {c.b, c.g, c.r};
                for (int k = 0; k < 3; ++k) {
                    clean[i + size_t(k)] = ToByte(channels[k]);
                    noisy[i + size_t(k)] = ToByte(channels[k] + sigma * random.Gaussian());
                }
                clean[i + 3] = noisy[i + 3] = 255;
            }
        }
        clip.clean.push_back(std::move(clean));
        clip.noisy.push_back(std::move(noisy));
    }
    return clip;
}

double Psnr(const std::vector<std::vector<uint8_t>>& reference, const std::vector<std::vector<uint8_t>>& test) {
    double sum = 0;
    size_t count = 0;
    for (size_t f = 0; f < reference.size() && f < test.size(); ++f) {
        for (size_t i = 0; i < reference[f].size(); ++i) {
            if (i % 4 == 3) continue;
            const double d = double(reference[f][i]) - double(test[f][i]);
            sum += d * d;
            ++count;
        }
    }
    if (count == 0 || sum == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

}  // namespace corvane::app
