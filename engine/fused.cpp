// The fused passes of ProcessFrame. Each computes exactly what the stages it
// replaces compute, in an order that keeps the data in cache:
//
// - The first transform step (level 0) of all three channels lifts frame
//   rows as the colour conversion produces them: two rows in, one row of
//   each of the four quarters (the next image and three bands) out. The
//   level-0 planes themselves are never written, nor read back; nor is the
//   luma copy of level 0's image taken, which nothing reads.
// - The gains of a level are applied by its inverse step, to each band row
//   right before the row is lifted, instead of in a pass of their own.
//
// The streamed rows live in StreamBuffer: per channel a ring of three image
// rows, the high rows of the current and the previous row pair, and a low
// row.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/denoise.h"

namespace corvane {

namespace {

// Rows of each channel in StreamBuffer.
constexpr int32_t kImageSlots = 3;    // slots 0-2: image row r at slot r % 3
constexpr int32_t kHighSlot = 3;      // slots 3-4: high row of pair k at 3 + k % 2
constexpr int32_t kLowSlot = 5;       // the low row of the current pair
constexpr int32_t kStreamSlots = 6;
// Rows start on 64-byte boundaries.
constexpr int32_t kAlignBytes = 64;
constexpr int32_t kAlignElements = kAlignBytes / int32_t(sizeof(int16_t));

int16_t* ImageSlot(int16_t* base, int32_t pitch, int32_t row) { return base + (row % kImageSlots) * pitch; }

}  // namespace

// Lays out the stream rows for the current geometry (called by SetSize); the
// carver starts every buffer on a 64-byte boundary.
void TQvDeNoise::ResizeStreamRows(TBlockCarver& carver) {
    StreamPitch = (EvenWidth + kAlignElements - 1) & ~(kAlignElements - 1);
    StreamStride = kStreamSlots * StreamPitch;
    StreamBuffer = carver.Take<int16_t>(size_t(3) * size_t(StreamStride));
    StreamBase = StreamBuffer.data();
}

int16_t* TQvDeNoise::StreamRow(int32_t channel, int32_t slot) {
    return StreamBase + size_t(channel) * size_t(StreamStride) + size_t(slot) * size_t(StreamPitch);
}

void TQvDeNoise::PlanLevelGains(const ChannelView& view) {
    for (int32_t l = 0; l < 6; ++l) {
        const std::optional<int32_t> gain = LevelSmoothGain(l, view);
        PlannedGains[view.channel][l] = gain ? LevelGainOf(l, *gain, view) : LevelGain{};
    }
}

// The inverse step of `level` for a channel with the level's planned gain.
void TQvDeNoise::InverseStepWithPlannedGain(int32_t level, const ChannelView& view) {
    if (view.plane == nullptr || level < 0 || level >= Info.LevelCount) return;
    InverseStep(level, Info, view, level < 6 ? PlannedGains[view.channel][level] : LevelGain{});
}

// Frame row `row` of the level-0 image into its ring slot of each channel;
// the padding row of an odd height repeats the last row.
void TQvDeNoise::ImportStreamRow(ConstPicture src, int32_t row) {
    int16_t* slot = ImageSlot(StreamBase, StreamPitch, row);
    if (row < Height) {
        ImportFrameRow(EngineRow(src, row), slot, StreamStride);
        return;
    }
    const int16_t* above = ImageSlot(StreamBase, StreamPitch, row - 1);
    for (int32_t c = 0; c < 3; ++c) {
        std::copy_n(above + size_t(c) * StreamStride, EvenWidth, slot + size_t(c) * StreamStride);
    }
}

// Forward step of level 0 for all three channels, lifting row pairs as the
// frame's rows are converted.
void TQvDeNoise::ImportAndLiftFirstLevel(ConstPicture src) {
    const TWaveletLevelInfo& level = Info.Levels[0];
    const TWaveletLevelInfo& next = Info.Levels[1];
    const int32_t pairs = level.Height / 2, half = level.Width / 2;
    const size_t quarterRow = size_t(level.LevelRowBytes / 4), nextPitch = size_t(next.LevelRowBytes / 2);
    const size_t band = size_t(level.BandSize);
    ImportStreamRow(src, 0);
    for (int32_t k = 0; k < pairs; ++k) {
        const bool last = k == pairs - 1;
        ImportStreamRow(src, 2 * k + 1);
        if (!last) ImportStreamRow(src, 2 * k + 2);
        for (int32_t c = 0; c < 3; ++c) {
            int16_t* rows = StreamRow(c, 0);
            int16_t* low = StreamRow(c, kLowSlot);
            int16_t* high = StreamRow(c, kHighSlot + k % 2);
            const int16_t* highPrev = k > 0 ? StreamRow(c, kHighSlot + (k - 1) % 2) : nullptr;
            Kernels.Wavelet.LiftPairForward(
                ImageSlot(rows, StreamPitch, 2 * k), ImageSlot(rows, StreamPitch, 2 * k + 1),
                last ? nullptr : ImageSlot(rows, StreamPitch, 2 * k + 2), highPrev, low, high, level.Width);
            int16_t* plane = PlanePointer(c);
            int16_t* nextRow = plane + next.DetailOffset + k * nextPitch;
            int16_t* band0 = plane + level.DetailOffset + k * quarterRow;
            Kernels.Wavelet.LiftRowForward(low, nextRow, band0, half);
            if (half & 1) nextRow[half] = nextRow[half - 1];  // the next level's padding column
            Kernels.Wavelet.LiftRowForward(high, band0 + band, band0 + 2 * band, half);
        }
    }
    if (next.RawHeight & 1) {
        // The next level's padding row repeats its last real row, whole pitch.
        for (int32_t c = 0; c < 3; ++c) {
            int16_t* lastRow = PlanePointer(c) + next.DetailOffset + size_t(next.RawHeight - 1) * nextPitch;
            std::copy_n(lastRow, nextPitch, lastRow + nextPitch);
        }
    }
}

}  // namespace corvane
