// Pictures over a test's frame buffers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/picture.h"

namespace corvane {

inline ConstPicture PictureOver(const uint8_t* pixels, const FrameGeometry& g, RowOrder order = RowOrder::BottomUp) {
    return {g.width, g.height, g.rowBytes, order, pixels};
}

inline Picture PictureOver(uint8_t* pixels, const FrameGeometry& g, RowOrder order = RowOrder::BottomUp) {
    return {g.width, g.height, g.rowBytes, order, pixels};
}

// PSNR in dB of two BGRA frames of the same size over B, G and R (alpha
// left out); 99 for equal frames.
inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

}  // namespace corvane
