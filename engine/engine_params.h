// Loading a settings block into an engine exactly as a render call does. The
// block may be of either record layout; the engine knows neither.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/denoise.h"

namespace corvane {

// Nearest integer, ties to even (20.5 -> 20, 21.5 -> 22); values beyond the
// 32-bit range saturate and NaN gives 0, so that no block can make the
// conversion undefined.
inline int32_t RoundLevel(float value) {
    const double r = std::nearbyint(double(value));
    if (!(r == r)) return 0;
    if (r <= -2147483648.0) return INT32_MIN;
    if (r >= 2147483647.0) return INT32_MAX;
    return int32_t(r);
}

// Levels rounded, both smoothing values 10, the six level switches from the
// spot size, the sharpness unchanged. The smoothing and preview fields of the
// block are not used for rendering.
template <typename Settings>
void LoadEngineParameters(TQvDeNoise& engine, const Settings& settings) {
    engine.LumaLevel = RoundLevel(settings.LuminanceLevel);
    engine.LumaSmooth = 10;
    engine.ChromaLevel = RoundLevel(settings.ColorLevel);
    engine.ChromaSmooth = 10;
    engine.SharpFactor = settings.Sharp;
    const int32_t spot = settings.SpotSize;
    for (int32_t i = 0; i < 6; ++i) engine.LevelOn[i] = spot >= i + 1;
}

}  // namespace corvane
