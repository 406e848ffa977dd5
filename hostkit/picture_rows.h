// Pictures as tools read them (top line first) against frames as the plug-in
// interface keeps them (bottom line in memory row 0): the one row reversal
// between the two orders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvane::hostkit {

// Copies `height` rows of `rowBytes` bytes from `from` to `to` in reverse row
// order. The two must not overlap.
inline void CopyRowsReversed(const uint8_t* from, uint8_t* to, int32_t height, size_t rowBytes) {
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(to + size_t(height - 1 - y) * rowBytes, from + size_t(y) * rowBytes, rowBytes);
}

}  // namespace corvane::hostkit
