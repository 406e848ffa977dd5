#include <cstddef>
#include <cstring>

#include "engine/denoise.h"
#include "engine/kernels/convert_kernels.h"

namespace corvane {

// Frame rows start at multiples of the row bytes rounded down to whole
// pixels; a top-down frame keeps the picture's bottom line last.
size_t TQvDeNoise::FrameRowOffset(int32_t row) const {
    const int32_t memoryRow = FrameOrder == RowOrder::TopDown ? Height - 1 - row : row;
    return size_t(memoryRow) * size_t(RowBytes & ~3);
}

// Source row `row` into the planes' row at `dst`; an odd width repeats the
// last column once.
void TQvDeNoise::ImportFrameRow(const uint8_t* src, int32_t row, int16_t* dst, int32_t planeStride) {
    Kernels.Conversion.ImportRow(src + FrameRowOffset(row), dst, planeStride, Width, kImportTable);
    if (Width & 1) {
        for (int c = 0; c < 3; ++c) dst[size_t(c) * planeStride + Width] = dst[size_t(c) * planeStride + Width - 1];
    }
}

// The planes' row at `src` into output row `row`, with alpha 0 or, given
// `alpha`, the alpha of the source frame's pixels.
void TQvDeNoise::ExportFrameRow(uint8_t* dst, int32_t row, const int16_t* src, int32_t planeStride,
                                const uint8_t* alpha) {
    const size_t offset = FrameRowOffset(row);
    if (alpha != nullptr) {
        Kernels.Conversion.ExportRowKeepAlpha(dst + offset, src, planeStride, Width, kExportTable, alpha + offset);
    } else {
        Kernels.Conversion.ExportRow(dst + offset, src, planeStride, Width, kExportTable);
    }
}

void TQvDeNoise::ImportFrame(const uint8_t* src, int16_t* dst, int32_t planeStride) {
    const size_t pitch = size_t(Info.Levels[0].LevelRowBytes / 2);
    for (int32_t r = 0; r < Height; ++r) ImportFrameRow(src, r, dst + size_t(r) * pitch, planeStride);
    if (Height & 1) {
        for (int c = 0; c < 3; ++c) {
            int16_t* plane = dst + size_t(c) * planeStride;
            std::memcpy(plane + size_t(Height) * pitch, plane + size_t(Height - 1) * pitch,
                        size_t(EvenWidth) * sizeof(int16_t));
        }
    }
}

void TQvDeNoise::ExportFrame(uint8_t* dst, const int16_t* src, int32_t planeStride) {
    const size_t pitch = size_t(Info.Levels[0].LevelRowBytes / 2);
    for (int32_t r = 0; r < Height; ++r) ExportFrameRow(dst, r, src + size_t(r) * pitch, planeStride, nullptr);
}

void TQvDeNoise::ExportFrameKeepAlpha(uint8_t* dst, const int16_t* src, int32_t planeStride, const uint8_t* alpha) {
    const size_t pitch = size_t(Info.Levels[0].LevelRowBytes / 2);
    for (int32_t r = 0; r < Height; ++r) ExportFrameRow(dst, r, src + size_t(r) * pitch, planeStride, alpha);
}

void SetAlphaOpaque(uint8_t* pixels, int32_t rows, int32_t columns, int32_t rowPad) {
    if (rows <= 0 || columns <= 0) return;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) pixels[4 * size_t(c) + 3] = 255;
        pixels += 4 * size_t(columns) + size_t(rowPad);
    }
}

}  // namespace corvane
