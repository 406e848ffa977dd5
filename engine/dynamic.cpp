#include <algorithm>
#include <cstddef>

#include "engine/denoise.h"

namespace corvane {

namespace {

// Level 1, the finest blended level, works with a quarter of the frame's
// limit.
int32_t LevelLimit(int32_t dynamicLimit, int32_t level) { return level == 1 ? dynamicLimit / 4 : dynamicLimit; }

}  // namespace

// Adds this frame's motion marks of level `level` into band 0 of MaskAll, from
// the three channels' level images against their histories.
void TQvDeNoise::MarkMotion(int32_t level) {
    if (!DynamicOn || level < 1 || level >= Info.LevelCount) return;
    const TWaveletLevelInfo& layout = Info.Levels[size_t(level)];
    const ptrdiff_t rowLength = layout.LevelRowBytes / 2;
    const ptrdiff_t quarterRow = layout.LevelRowBytes / 4;
    const int32_t historyDistance = int32_t(rowLength * layout.Height);
    const int32_t limit = LevelLimit(Info.DynamicLimit, level);
    const int16_t* current = PlaneY + layout.DetailOffset;
    uint8_t* marks = Info.MaskAll.data() + layout.DetailOffset;
    for (int32_t i = 0; i < layout.RawHeight; ++i) {
        Kernels.Dynamic.MotionRow(current + i * rowLength, layout.HistoryY + i * rowLength,
                                  marks + (i / 2) * quarterRow, PlaneSize, historyDistance, layout.RawWidth, limit);
    }
}

// Blends the still samples of level `level` of a channel toward its history,
// then stores the level image as the next frame's history.
void TQvDeNoise::BlendStatic(int32_t level, const ChannelView& view) {
    if (!DynamicOn || level < 1 || level >= Info.LevelCount) return;
    const TWaveletLevelInfo& layout = Info.Levels[size_t(level)];
    const ptrdiff_t rowLength = layout.LevelRowBytes / 2;
    const ptrdiff_t quarterRow = layout.LevelRowBytes / 4;
    const int32_t limit = LevelLimit(Info.DynamicLimit, level);
    int16_t* history = view.channel == 0 ? layout.HistoryY : view.channel == 1 ? layout.HistoryI : layout.HistoryQ;
    int16_t* current = view.plane + layout.DetailOffset;
    const uint8_t* own = view.mask.data() + layout.DetailOffset;
    const uint8_t* merged = Info.MaskAll.data() + layout.DetailOffset;
    for (int32_t i = 0; i < layout.RawHeight; ++i) {
        const ptrdiff_t maskRow = (i / 2) * quarterRow;
        Kernels.Dynamic.BlendRow(current + i * rowLength, history + i * rowLength, own + maskRow, merged + maskRow,
                                 layout.BandSize, layout.RawWidth, limit);
    }
    std::copy(current, current + layout.RawHeight * rowLength, history);
}

}  // namespace corvane
