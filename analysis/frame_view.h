// A read-only view of one BGRA frame (top-down or bottom-up does not matter
// to the analysis).
#pragma once

#include <cstdint>

namespace corvane::analysis {

struct FrameView {
    const uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
};

}  // namespace corvane::analysis
