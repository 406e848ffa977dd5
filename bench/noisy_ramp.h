// The benchmarks' picture: a horizontal ramp per channel with noise, detail
// to keep and noise to remove, as a real picture has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/picture.h"

namespace corvane::bench {

// Pictures over a benchmark's frame, rows of whole pixels.
inline ConstPicture PictureOf(const std::vector<uint8_t>& pixels, int32_t width, int32_t height,
                              RowOrder order = RowOrder::BottomUp) {
    return {width, height, 4 * int64_t(width), order, pixels.data()};
}

inline Picture PictureOf(std::vector<uint8_t>& pixels, int32_t width, int32_t height,
                         RowOrder order = RowOrder::BottomUp) {
    return {width, height, 4 * int64_t(width), order, pixels.data()};
}

inline std::vector<uint8_t> NoisyRamp(int32_t width, int32_t height) {
    std::vector<uint8_t> frame(size_t(4) * size_t(width) * size_t(height));
    uint32_t seed = 12345;
    for (size_t i = 0; i < frame.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t x = int32_t((i / 4) % size_t(width));
        frame[i] = uint8_t((x * int32_t(i % 4 + 1)) / 16 + int32_t(seed >> 27));
    }
    return frame;
}

}  // namespace corvane::bench
