// What the filter does to a frame, as the engine takes it, and how a render
// call reads it from a settings record.
#pragma once

#include <cstdint>

#include "abi/filter_settings.h"

namespace corvane {

struct FilterParameters {
    int32_t lumaLevel = 0;
    int32_t chromaLevel = 0;
    int32_t lumaSmooth = 10;
    int32_t chromaSmooth = 10;
    float sharp = 0.0f;
    bool levelOn[6] = {};  // level i treated, from the finest
    bool vhs = false;
    bool dynamic = false;
};

// Nearest integer, ties to even (20.5 -> 20, 21.5 -> 22); values beyond the
// 32-bit range saturate and NaN gives 0, so that no block can make the
// conversion undefined.
int32_t RoundLevel(float value);

// The parameters a render call takes from a settings record of either
// layout. The smoothing and preview fields are not used for rendering.
template <typename Layout>
FilterParameters ParametersOf(const Layout& record) {
    FilterParameters p;
    p.lumaLevel = RoundLevel(FieldValue<float>(record, FieldNamed("LuminanceLevel")));
    p.chromaLevel = RoundLevel(FieldValue<float>(record, FieldNamed("ColorLevel")));
    p.sharp = FieldValue<float>(record, FieldNamed("Sharp"));
    const int32_t spot = FieldValue<int32_t>(record, FieldNamed("SpotSize"));
    for (int32_t i = 0; i < 6; ++i) p.levelOn[i] = spot >= i + 1;
    p.vhs = FieldValue<uint8_t>(record, FieldNamed("VHSDeNoise")) != 0;
    p.dynamic = FieldValue<uint8_t>(record, FieldNamed("DynamicDeNoise")) != 0;
    return p;
}

}  // namespace corvane
