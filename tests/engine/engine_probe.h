// What the engine's tests share: access to the engine's private state,
// pictures over their frame buffers with the geometry an engine was sized
// for, and a frame driven stage by stage.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/denoise.h"

namespace corvane {

// The engine's private state, for tests that set it up or read it back
// stage by stage.
struct EngineProbe {
    static EngineState& State(TQvDeNoise& engine) { return engine; }
    static const EngineState& State(const TQvDeNoise& engine) { return engine; }
};

inline ConstPicture FrameIn(const TQvDeNoise& engine, const std::vector<uint8_t>& pixels,
                            RowOrder order = RowOrder::BottomUp) {
    const EngineState& s = EngineProbe::State(engine);
    return {s.Width, s.Height, s.RowBytes, order, pixels.data()};
}

inline Picture FrameOut(const TQvDeNoise& engine, std::vector<uint8_t>& pixels, RowOrder order = RowOrder::BottomUp) {
    const EngineState& s = EngineProbe::State(engine);
    return {s.Width, s.Height, s.RowBytes, order, pixels.data()};
}

// A frame as ProcessFrame's stages are listed, each a pass of its own over
// whole planes: what the fused frame must equal, byte for byte. With
// `reconstruct` false only the masks are rebuilt (and merged with dynamic
// reduction on), and `dst` is not written.
inline void StageByStageFrame(TQvDeNoise& e, ConstPicture src, Picture dst, bool reconstruct = true) {
    if (!e.IsSized()) return;
    EngineState& s = EngineProbe::State(e);
    e.SetFrameFactors();
    e.ImportFrame(src, s.PlaneY, s.PlaneSize);
    const std::pair<int16_t**, int16_t**> tapePlanes[3] = {
        {&s.PlaneY, &s.VHSY}, {&s.PlaneI, &s.VHSI}, {&s.PlaneQ, &s.VHSQ}};
    for (int32_t k = 0; k < 3; ++k) {
        if (s.VHSOn && s.EvenHeight > 1) {
            auto [plane, tape] = tapePlanes[k];
            if (s.Family != KernelFamily::Exact) {
                e.VHSFilterTo(*plane, *tape);
                std::swap(*plane, *tape);
            } else {
                e.VHSFilter(*plane);
            }
        }
        const ChannelView view = e.ChannelOf(k);
        for (int32_t l = 0; l < s.Info.LevelCount; ++l) e.WaveletStep(l, s.Info, view, false);
        if (k == 0) e.MeasureContrast(s.Info, view);
        e.BuildMasks(s.Info, view);
        e.ApplyLevelGains(view);
    }
    if (reconstruct) {
        for (int32_t l = s.Info.LevelCount - 1; l >= 0; --l) {
            for (int32_t k = 0; k < 3; ++k) e.WaveletStep(l, s.Info, e.ChannelOf(k), true);
            if (s.DynamicOn && l > 0) {
                s.Info.DynamicLimit = std::min(8 * s.ChromaLevel, 64);
                e.MarkMotion(l);
                for (int32_t k = 0; k < 3; ++k) e.BlendStatic(l, e.ChannelOf(k));
            }
        }
        if (s.KeepAlpha) {
            e.ExportFrameKeepAlpha(dst, s.PlaneY, s.PlaneSize, src);
        } else {
            e.ExportFrame(dst, s.PlaneY, s.PlaneSize);
        }
    }
    if (s.DynamicOn) e.MergeMasks();
}

}  // namespace corvane
