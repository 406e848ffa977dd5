// Pictures over a test's frame buffers.
#pragma once

#include <cstdint>

#include "engine/picture.h"

namespace corvane {

// Width, height and row stride come from the geometry, and rows are read bottom-up unless another
// order is given.
inline ConstPicture PictureOver(const uint8_t* pixels, const FrameGeometry& g, RowOrder order = RowOrder::BottomUp) {
    return {g.width, g.height, g.rowBytes, order, pixels};
}

// The same as above, over a writable buffer.
inline Picture PictureOver(uint8_t* pixels, const FrameGeometry& g, RowOrder order = RowOrder::BottomUp) {
    return {g.width, g.height, g.rowBytes, order, pixels};
}

}  // namespace corvane
