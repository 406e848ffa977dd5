// Picture: one 8-bit BGRA picture as every part of Corvane hands it around
// (the Denoiser's door, the tool's frame pipeline, analysis, the preview, the
// plug-in's host buffers).
//
// `pixels` points at memory row 0; `stride` is the distance in bytes from one
// memory row to the next and may be negative (a view that walks up through
// memory, such as a bottom-up buffer read top line first). `order` says which
// picture line memory row 0 holds: the bottom one (the plug-in interface's
// frames) or the top one (files, decoders, frei0r).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace corvane {

// Which memory row holds the picture's bottom line: the first (the plug-in
// interface's order) or the last (files, decoders, frei0r).
enum class RowOrder : uint8_t { BottomUp, TopDown };

// The size of a picture and the distance between its rows, without pixels:
// what an engine is sized for.
struct FrameGeometry {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;  // distance between the first bytes of two rows
    bool operator==(const FrameGeometry&) const = default;
};

template <typename Byte>
struct BasicPicture {
    static_assert(std::is_same_v<std::remove_const_t<Byte>, uint8_t>, "pictures are bytes");

    int32_t width = 0;
    int32_t height = 0;
    int64_t stride = 0;
    RowOrder order = RowOrder::BottomUp;
    Byte* pixels = nullptr;

    // The first byte of memory row `row` (0 is the row `pixels` points at).
    Byte* Row(int32_t row) const { return pixels + int64_t(row) * stride; }

    // A side, rows at least a width of pixels apart and pixels to read.
    bool Usable() const {
        return pixels != nullptr && width > 0 && height > 0 && std::llabs(stride) >= 4 * int64_t(width);
    }

    // The geometry an engine is sized for; rows further apart than 32 bits
    // can express give 0, which no engine accepts.
    FrameGeometry Geometry() const {
        const int64_t distance = std::llabs(stride);
        return {width, height, distance <= INT32_MAX ? int32_t(distance) : 0};
    }

    // The read-only view of the same picture.
    operator BasicPicture<const uint8_t>() const
        requires(!std::is_const_v<Byte>)
    {
        return {width, height, stride, order, pixels};
    }
};

using Picture = BasicPicture<uint8_t>;
using ConstPicture = BasicPicture<const uint8_t>;

}  // namespace corvane
