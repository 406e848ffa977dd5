// What the engine's tests share: pictures over their frame buffers with the
// geometry an engine was sized for, and a frame driven stage by stage.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/denoise.h"

namespace corvane {

inline ConstPicture FrameIn(const TQvDeNoise& engine, const std::vector<uint8_t>& pixels,
                            RowOrder order = RowOrder::BottomUp) {
    return {engine.Width, engine.Height, engine.RowBytes, order, pixels.data()};
}

inline Picture FrameOut(const TQvDeNoise& engine, std::vector<uint8_t>& pixels, RowOrder order = RowOrder::BottomUp) {
    return {engine.Width, engine.Height, engine.RowBytes, order, pixels.data()};
}

// A frame as ProcessFrame's stages are listed, each a pass of its own over
// whole planes: what the fused frame must equal, byte for byte. With
// `reconstruct` false only the masks are rebuilt (and merged with dynamic
// reduction on), and `dst` is not written.
inline void StageByStageFrame(TQvDeNoise& e, ConstPicture src, Picture dst, bool reconstruct = true) {
    if (!e.IsSized()) return;
    e.SetFrameFactors();
    e.ImportFrame(src, e.PlaneY, e.PlaneSize);
    const std::pair<int16_t**, int16_t**> tapePlanes[3] = {
        {&e.PlaneY, &e.VHSY}, {&e.PlaneI, &e.VHSI}, {&e.PlaneQ, &e.VHSQ}};
    for (int32_t k = 0; k < 3; ++k) {
        if (e.VHSOn && e.EvenHeight > 1) {
            auto [plane, tape] = tapePlanes[k];
            if (e.Family != KernelFamily::Exact) {
                e.VHSFilterTo(*plane, *tape);
                std::swap(*plane, *tape);
            } else {
                e.VHSFilter(*plane);
            }
        }
        const ChannelView view = e.ChannelOf(k);
        for (int32_t l = 0; l < e.Info.LevelCount; ++l) e.WaveletStep(l, e.Info, view, false);
        if (k == 0) e.MeasureContrast(e.Info, view);
        e.BuildMasks(e.Info, view);
        e.ApplyLevelGains(view);
    }
    if (reconstruct) {
        for (int32_t l = e.Info.LevelCount - 1; l >= 0; --l) {
            for (int32_t k = 0; k < 3; ++k) e.WaveletStep(l, e.Info, e.ChannelOf(k), true);
            if (e.DynamicOn && l > 0) {
                e.Info.DynamicLimit = std::min(8 * e.ChromaLevel, 64);
                e.MarkMotion(l);
                for (int32_t k = 0; k < 3; ++k) e.BlendStatic(l, e.ChannelOf(k));
            }
        }
        if (e.KeepAlpha) {
            e.ExportFrameKeepAlpha(dst, e.PlaneY, e.PlaneSize, src);
        } else {
            e.ExportFrame(dst, e.PlaneY, e.PlaneSize);
        }
    }
    if (e.DynamicOn) e.MergeMasks();
}

}  // namespace corvane
