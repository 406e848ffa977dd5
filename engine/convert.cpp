#include <cstddef>
#include <cstring>

#include "engine/denoise.h"
#include "engine/kernels/convert_kernels.h"

namespace corvane {

// One source row into the planes' row at `dst`; an odd width repeats the
// last column once.
void TQvDeNoise::ImportFrameRow(const uint8_t* src, int16_t* dst, int32_t planeStride) {
    Kernels.Conversion.ImportRow(src, dst, planeStride, Width, kImportTable);
    if (Width & 1) {
        for (int c = 0; c < 3; ++c) dst[size_t(c) * planeStride + Width] = dst[size_t(c) * planeStride + Width - 1];
    }
}

// The planes' row at `src` into one output row, with alpha 0 or, given
// `alpha`, the alpha of the source row's pixels.
void TQvDeNoise::ExportFrameRow(uint8_t* dst, const int16_t* src, int32_t planeStride, const uint8_t* alpha) {
    if (alpha != nullptr) {
        Kernels.Conversion.ExportRowKeepAlpha(dst, src, planeStride, Width, kExportTable, alpha);
    } else {
        Kernels.Conversion.ExportRow(dst, src, planeStride, Width, kExportTable);
    }
}

void TQvDeNoise::ImportFrame(ConstPicture src, int16_t* dst, int32_t planeStride) {
    const size_t pitch = size_t(Info.Levels[0].LevelRowBytes / 2);
    for (int32_t r = 0; r < Height; ++r) ImportFrameRow(EngineRow(src, r), dst + size_t(r) * pitch, planeStride);
    if (Height & 1) {
        for (int c = 0; c < 3; ++c) {
            int16_t* plane = dst + size_t(c) * planeStride;
            std::memcpy(plane + size_t(Height) * pitch, plane + size_t(Height - 1) * pitch,
                        size_t(EvenWidth) * sizeof(int16_t));
        }
    }
}

void TQvDeNoise::ExportFrame(Picture dst, const int16_t* src, int32_t planeStride) {
    const size_t pitch = size_t(Info.Levels[0].LevelRowBytes / 2);
    for (int32_t r = 0; r < Height; ++r) {
        ExportFrameRow(EngineRow(dst, r), src + size_t(r) * pitch, planeStride, nullptr);
    }
}

void TQvDeNoise::ExportFrameKeepAlpha(Picture dst, const int16_t* src, int32_t planeStride, ConstPicture alpha) {
    const size_t pitch = size_t(Info.Levels[0].LevelRowBytes / 2);
    for (int32_t r = 0; r < Height; ++r) {
        ExportFrameRow(EngineRow(dst, r), src + size_t(r) * pitch, planeStride, EngineRow(alpha, r));
    }
}

}  // namespace corvane
