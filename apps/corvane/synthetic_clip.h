// A deterministic test scene for the demo and the benchmarks: edges,
// gradients, fine texture and a moving object, plus seeded Gaussian noise.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane::app {

struct SyntheticClip {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::vector<uint8_t>> clean;  // BGRA, rows of 4 * width bytes
    std::vector<std::vector<uint8_t>> noisy;
};

// Makes `frames` frames; the noise has standard deviation `sigma` (8-bit
// units) per colour byte and is the same for the same seed.
SyntheticClip MakeSyntheticClip(int32_t width, int32_t height, int32_t frames, double sigma, uint64_t seed);

// Peak signal-to-noise ratio in dB over the colour bytes of whole frames
// (alpha ignored); infinity for identical frames.
double Psnr(const std::vector<std::vector<uint8_t>>& reference, const std::vector<std::vector<uint8_t>>& test);

}  // namespace corvane::app
