// Synthetic BGRA frames with Gaussian noise of a known deviation added.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/picture.h"

namespace corvane::testing {

enum class Scene { Flat, Textured };

struct Frame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // BGRA, rows of 4 * width bytes
    ConstPicture View() const { return {width, height, 4 * width, RowOrder::BottomUp, pixels.data()}; }
};

// The clean picture: flat mid-grey, or two thirds of fine stripes and sharp
// blocks beside a smooth ramp.
inline double CleanValue(Scene scene, int32_t x, int32_t y, int32_t width, int32_t plane) {
    if (scene == Scene::Flat) return 100.0 + 20.0 * plane;
    if (x < 2 * width / 3) {
        const double stripes = 50.0 * std::sin(x * 0.9 + plane) * std::sin(y * 0.6);
        const double blocks = ((x / 7 + y / 5) % 2) ? 30.0 : -30.0;
        return 128.0 + stripes + blocks;
    }
    return 60.0 + 0.2 * x + 0.1 * y + 10.0 * plane;
}

// sigma[plane] per blue, green, red.
inline Frame NoisyFrame(Scene scene, int32_t width, int32_t height, const double sigma[3], uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    Frame f{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4, 255)};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t p = 0; p < 3; ++p) {
                const double v = CleanValue(scene, x, y, width, p) + sigma[p] * normal(random);
                f.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(p)] =
                    uint8_t(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
    return f;
}

// The textured picture with the planes marked in `saturated` (blue, green,
// red) turned into pure black and white areas, then noise of deviation
// `sigma` added to every plane: noise that clipping hides.
inline Frame SaturatedFrame(int32_t width, int32_t height, const bool saturated[3], double sigma, uint32_t seed) {
    const double none[3] = {0, 0, 0};
    Frame f = NoisyFrame(Scene::Textured, width, height, none, seed);
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, sigma);
    for (size_t i = 0; i < f.pixels.size(); ++i) {
        const size_t p = i % 4;
        if (p == 3) continue;
        const double clean = saturated[p] ? (f.pixels[i] >= 128 ? 255.0 : 0.0) : double(f.pixels[i]);
        f.pixels[i] = uint8_t(std::clamp(std::lround(clean + normal(random)), 0L, 255L));
    }
    return f;
}

}  // namespace corvane::testing
