#include <algorithm>
#include <cstddef>

#include "engine/denoise.h"
#include "engine/kernels/dynamic_kernels.h"

namespace corvane {

namespace {

// Level 1 is the finest blended level; its differences are smaller, so its
// limit is a quarter of the frame's.
int32_t LevelLimit(int32_t dynamicLimit, int32_t level) { return level == 1 ? dynamicLimit / 4 : dynamicLimit; }

}  // namespace

// Adds this frame's motion marks of level `level` into band 0 of MaskAll, from
// the three channels' level images against their histories.
void TQvDeNoise::MarkMotion(int32_t level) {
    if (!DynamicOn || level < 1 || level >= Info.LevelCount) return;
    const TWaveletLevelInfo& info = Info.Levels[size_t(level)];
    const auto motionRow = HasSSE ? MotionRowSSE : MotionRow;
    const ptrdiff_t rowLength = info.LevelRowBytes / 2;
    const ptrdiff_t quarterRow = info.LevelRowBytes / 4;
    const int32_t historyDistance = int32_t(rowLength * info.Height);
    const int32_t limit = LevelLimit(Info.DynamicLimit, level);
    const int16_t* current = PlaneY + info.DetailOffset;
    uint8_t* marks = Info.MaskAll.data() + info.DetailOffset;
    for (int32_t i = 0; i < info.RawHeight; ++i) {
        motionRow(current + i * rowLength, info.HistoryY + i * rowLength, marks + (i / 2) * quarterRow, PlaneSize,
                  historyDistance, info.RawWidth, limit);
    }
}

// Blends the still samples of level `level` of the current channel toward its
// history, then stores the level image as the next frame's history.
void TQvDeNoise::BlendStatic(int32_t level) {
    if (!DynamicOn || level < 1 || level >= Info.LevelCount) return;
    TWaveletLevelInfo& info = Info.Levels[size_t(level)];
    const auto blendRow = HasMMX ? BlendRowMMX : BlendRow;
    const ptrdiff_t rowLength = info.LevelRowBytes / 2;
    const ptrdiff_t quarterRow = info.LevelRowBytes / 4;
    const int32_t limit = LevelLimit(Info.DynamicLimit, level);
    int16_t* history = Info.Channel == 0 ? info.HistoryY : Info.Channel == 1 ? info.HistoryI : info.HistoryQ;
    int16_t* current = Info.Plane + info.DetailOffset;
    const uint8_t* own = Mask->data() + info.DetailOffset;
    const uint8_t* merged = Info.MaskAll.data() + info.DetailOffset;
    for (int32_t i = 0; i < info.RawHeight; ++i) {
        const ptrdiff_t maskRow = (i / 2) * quarterRow;
        blendRow(current + i * rowLength, history + i * rowLength, own + maskRow, merged + maskRow, info.BandSize,
                 info.RawWidth, limit);
    }
    std::copy(current, current + info.RawHeight * rowLength, history);
}

}  // namespace corvane
