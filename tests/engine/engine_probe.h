// What the engine's tests share: pictures over their frame buffers with the
// geometry an engine was sized for.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/denoise.h"

namespace corvane {

inline ConstPicture FrameIn(const TQvDeNoise& engine, const std::vector<uint8_t>& pixels,
                            RowOrder order = RowOrder::BottomUp) {
    return {engine.Width, engine.Height, engine.RowBytes, order, pixels.data()};
}

inline Picture FrameOut(const TQvDeNoise& engine, std::vector<uint8_t>& pixels, RowOrder order = RowOrder::BottomUp) {
    return {engine.Width, engine.Height, engine.RowBytes, order, pixels.data()};
}

}  // namespace corvane
