#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/denoise.h"
#include "engine/kernels/wavelet_lifting.h"

namespace corvane {

// One level of the 5/3 transform of a channel's plane. Forward: the level
// image (at the level's DetailOffset) becomes three detail bands in place and
// the low-pass image of the next level, which lies over the unused fourth
// quarter of the level's region. Inverse: the bands and the next image give
// back the level image. The work plane carries the vertical low-pass rows
// followed by the vertical high-pass rows between the two passes.
void TQvDeNoise::WaveletStep(int32_t level, TWaveletInfo& info, const ChannelView& view, bool inverse) {
    if (view.plane == nullptr || level < 0 || level >= info.LevelCount) return;
    if (inverse) {
        InverseStep(level, info, view, LevelGain{});
        return;
    }
    TWaveletLevelInfo& current = info.Levels[size_t(level)];
    const TWaveletLevelInfo& next = info.Levels[size_t(level) + 1];
    const size_t rowLength = size_t(current.LevelRowBytes / 2);
    int16_t* image = view.plane + current.DetailOffset;
    int16_t* nextImage = view.plane + next.DetailOffset;
    int16_t* workLow = WorkPlane.data();
    int16_t* workHigh = workLow + size_t(current.Height / 2) * rowLength;
    const int32_t width = current.Width, height = current.Height;
    const int32_t rowBytes = current.LevelRowBytes, nextRowBytes = next.LevelRowBytes;
    const int32_t bandSize = current.BandSize;

    // The luma image of each level is kept for the shrinkage stage, which
    // weighs the detail bands of a level by the contrast of the next image.
    if (view.channel == 0 && !current.Image.empty()) {
        std::copy_n(image, rowLength * size_t(height), current.Image.data());
    }
    Kernels.Wavelet.ForwardVert(image, workLow, workHigh, width, height, rowBytes, nextRowBytes, bandSize);
    Kernels.Wavelet.ForwardHorz(workLow, nextImage, image, width, height, rowBytes, nextRowBytes, bandSize);
    if (next.RawHeight & 1) {
        // The next level's padding row repeats its last real row, whole pitch.
        const size_t nextRowLength = size_t(nextRowBytes / 2);
        int16_t* lastRow = nextImage + size_t(next.RawHeight - 1) * nextRowLength;
        std::memcpy(lastRow + nextRowLength, lastRow, size_t(nextRowBytes));
    }
}

// The inverse step of `level` for a channel's plane; with a gain to apply,
// each band row is scaled right before the inverse lifts it.
void TQvDeNoise::InverseStep(int32_t level, TWaveletInfo& info, const ChannelView& view, const LevelGain& gain) {
    const TWaveletLevelInfo& current = info.Levels[size_t(level)];
    const TWaveletLevelInfo& next = info.Levels[size_t(level) + 1];
    int16_t* image = view.plane + current.DetailOffset;
    int16_t* nextImage = view.plane + next.DetailOffset;
    int16_t* workLow = WorkPlane.data();
    int16_t* workHigh = workLow + size_t(current.Height / 2) * size_t(current.LevelRowBytes / 2);
    const int32_t width = current.Width, height = current.Height;
    const int32_t rowBytes = current.LevelRowBytes, nextRowBytes = next.LevelRowBytes;
    const int32_t bandSize = current.BandSize;
    if (gain.apply) {
        const int16_t* plane = view.plane;
        const uint8_t* mask = view.mask.data();
        const int32_t n = width / 2;
        lifting::InverseRows(
            workLow, nextImage, image, width, height, rowBytes, nextRowBytes, bandSize, Kernels.Wavelet.LiftRowInverse,
            [&](int16_t* row) { Kernels.Shrink.ApplyGain(row, mask + (row - plane), n, gain.unkept, gain.kept); });
    } else {
        Kernels.Wavelet.InverseHorz(workLow, nextImage, image, width, height, rowBytes, nextRowBytes, bandSize);
    }
    Kernels.Wavelet.InverseVert(image, workLow, workHigh, width, height, rowBytes, nextRowBytes, bandSize);
}

}  // namespace corvane
