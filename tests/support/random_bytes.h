// Reproducible noise for test inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

// `count` bytes from a linear congruential generator started at `seed`: the
// same seed gives the same bytes on every machine and in every build.
inline std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return bytes;
}

}  // namespace corvane
