// TQvDeNoise: the wavelet denoise engine for one stream of BGRA frames.
//
// One object owns every buffer a stream needs: three 16-bit working planes
// (Y, I, Q scaled by 4), the layout of the multi-level 5/3 decomposition, the
// per-coefficient masks, and the buffers of the tape line filter and of the
// cross-frame (dynamic) reduction. SetSize allocates; ProcessFrame never does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/buffers.h"
#include "engine/cpu.h"
#include "engine/filter_parameters.h"
#include "engine/geometry_limit.h"
#include "engine/kernels/kernels.h"
#include "engine/kernels/shrink_kernels.h"
#include "engine/picture.h"

namespace corvane {

// The engine's arrays: stretches of the engine's buffer block (buffers.h),
// laid out by SetSize. Empty until then, and for switched-off options.
using TSmallInts = std::span<int16_t>;
using TLongInts = std::span<int32_t>;
using TNullTree = std::span<uint8_t>;

// One horizontal strip of a level's summed-area table.
struct TStrip {
    int32_t LastRow = 0;  // last level row the strip serves
    TLongInts Buf;
};

struct TWaveletLevelInfo {
    int32_t Width = 0, Height = 0;         // the level's size rounded up to even
    int32_t RawWidth = 0, RawHeight = 0;   // before rounding
    int32_t LevelRowBytes = 0;             // (2*Width + 7) & ~7
    int32_t StripRowLength = 0;            // LevelRowBytes/2 + 6 (levels 1 and up)
    int32_t DetailOffset = 0;              // element offset in a plane and in a mask
    int32_t BandSize = 0;                  // (LevelRowBytes*Height + 7) / 8
    TSmallInts Image;                      // luma copy taken by the forward step
    int32_t StripCount = 0;
    std::vector<TStrip> Strips;
    TSmallInts ContrastH, ContrastV;
    TSmallInts History;                    // previous-frame images, three channels
    int16_t* HistoryY = nullptr;
    int16_t* HistoryI = nullptr;
    int16_t* HistoryQ = nullptr;
};
using TWaveletLevelsInfo = std::vector<TWaveletLevelInfo>;

struct TWaveletInfo {
    uint32_t MinSize = 0;
    int32_t EvenWidth = 0, EvenHeight = 0;
    int32_t Width = 0, Height = 0;
    int32_t DetailCount = 0;   // length of every mask
    int32_t LevelCount = 0;    // decomposition steps
    TWaveletLevelsInfo Levels; // records 0 .. LevelCount; never shrinks
    TNullTree MaskY, MaskI, MaskQ;
    TNullTree MaskAll;         // merged masks of the dynamic reduction
    int32_t DynamicLimit = 0;
};

// What the stages of one channel work on: its plane and mask, and the
// values of this frame that differ from channel to channel. The level
// layout they share comes with them as a TWaveletInfo.
struct ChannelView {
    int32_t channel = 0;       // 0 luma, 1 and 2 colour differences
    int16_t* plane = nullptr;  // PlaneY, PlaneI or PlaneQ (or the tape filter's output)
    TNullTree mask;            // MaskY, MaskI or MaskQ
    int32_t threshold = 0;     // 16 x the channel's level
    int32_t smoothGain = 0;    // 32 x the channel's attenuation, truncated
    float sharp = 1.0f;        // SharpFactor for luma; colour is never sharpened
};

// Engine row `row` of a picture: row 0 is the picture's bottom line. Rows lie
// whole pixels apart, the distance rounded down to a multiple of 4 bytes.
template <typename Byte>
Byte* EngineRow(const BasicPicture<Byte>& picture, int32_t row) {
    const int64_t distance = picture.stride >= 0 ? picture.stride & ~int64_t(3) : -(-picture.stride & ~int64_t(3));
    const int32_t memoryRow = picture.order == RowOrder::TopDown ? picture.height - 1 - row : row;
    return picture.pixels + int64_t(memoryRow) * distance;
}

// The smallest level side the constructor sets (MinLevelSize).
inline constexpr int32_t kMinLevelSize = 8;

// Per-level weights of the thresholds, levels 0 to 15.
extern const float LevelWeightTable[16];
// Per-level exponents of the sharpness gain, levels 0 to 5.
extern const float LevelGainTable[6];

// The engine's settings, geometry and working planes, in the engine's
// declaration order. TQvDeNoise keeps them private (a private base, so that
// its stages name them directly); the tests reach them through EngineProbe.
struct EngineState {
    int32_t MinLevelSize = 0;
    KernelFamily Family = KernelFamily::Exact;
    EngineKernels Kernels;

    float SharpFactor = 0.0f;
    bool LevelOn[6] = {};
    int32_t LumaLevel = 0;
    int32_t ChromaLevel = 0;
    int32_t LumaSmooth = 0;
    int32_t ChromaSmooth = 0;
    float LumaAttenuation = 0.0f;
    float ChromaAttenuation = 0.0f;

    int32_t RowBytes = 0;
    int32_t Width = 0, Height = 0;
    int32_t EvenWidth = 0, EvenHeight = 0;
    std::vector<int16_t> ThresholdTable;
    bool DynamicOn = false;
    bool VHSOn = false;
    bool KeepAlpha = false;

    TSmallInts PlaneBuffer;
    int16_t* PlaneY = nullptr;
    int16_t* PlaneI = nullptr;
    int16_t* PlaneQ = nullptr;
    TSmallInts WorkPlane;
    int32_t PlaneSize = 0;
    TSmallInts VHSBuffer;
    int16_t* VHSY = nullptr;
    int16_t* VHSI = nullptr;
    int16_t* VHSQ = nullptr;
    TWaveletInfo Info;
};

class TQvDeNoise : private EngineState {
public:
    // Takes the kernels of the given family and level.
    explicit TQvDeNoise(const CpuFeatures& cpu);

    TQvDeNoise(const TQvDeNoise&) = delete;
    TQvDeNoise& operator=(const TQvDeNoise&) = delete;

    // Whether an engine with the given MinLevelSize can hold frames of this
    // geometry, worked out in 64 bits for any 32-bit arguments. SetSize holds
    // exactly the geometries this accepts, so a caller can ask before it
    // starts.
    static GeometryLimit CheckGeometry(int32_t width, int32_t height, int32_t rowBytes,
                                       int32_t minLevelSize = kMinLevelSize);

    // Takes a new geometry and (re)sizes every buffer. An unchanged geometry
    // keeps every buffer and its contents. A geometry that CheckGeometry
    // refuses is kept in Width, Height and RowBytes (so that callers comparing
    // them do not ask again) with EvenWidth and EvenHeight 0, and leaves the
    // engine unsized; so does an out-of-memory exception, which propagates.
    // An unsized engine processes nothing until a later SetSize completes.
    void SetSize(int32_t width, int32_t height, int32_t rowBytes);
    void SetVHS(bool on);
    void SetDynamic(bool on);
    // The parameters and both options, as a render call sets them before a
    // frame.
    void SetParameters(const FilterParameters& parameters);

    // Denoises `src` into `dst` (both of the width and height given to
    // SetSize). Engine row 0 is the picture's bottom line: memory row 0 of a
    // bottom-up picture, the last memory row of a top-down one.
    //
    // It runs the stages below in the order they are listed, with passes
    // over memory fused where that keeps data in cache: the colour
    // conversion in with the first transform step (unless the tape filter
    // needs the whole level-0 planes first), and the gains of each level with
    // its inverse step. The frames, masks and histories are those of every
    // stage run as a pass of its own, which the tests and benchmarks drive.
    void ProcessFrame(ConstPicture src, Picture dst);

    bool IsSized() const { return Sized; }
    // Whether ExportFrame keeps the source's alpha bytes instead of writing 255.
    void SetKeepAlpha(bool keep) { KeepAlpha = keep; }

    // ---- stages, called by ProcessFrame (public so tests can drive them) ----
    int32_t BuildLevels(TWaveletInfo& info);
    // This frame's smoothing factors (LumaAttenuation, ChromaAttenuation).
    void SetFrameFactors();
    // Channel 0, 1 or 2 as this frame's stages see it (the attenuations of
    // the last ProcessFrame; the plane the tape filter left).
    ChannelView ChannelOf(int32_t channel) const;

    // Colour conversion.
    void ImportFrame(ConstPicture src, int16_t* dst, int32_t planeStride);
    void ExportFrame(Picture dst, const int16_t* src, int32_t planeStride);
    void ExportFrameKeepAlpha(Picture dst, const int16_t* src, int32_t planeStride, ConstPicture alpha);

    // Tape line filter.
    void VHSFilter(int16_t* plane);
    void VHSFilterTo(const int16_t* source, int16_t* dest);

    // Wavelet transform of one level of a channel.
    void WaveletStep(int32_t level, TWaveletInfo& info, const ChannelView& view, bool inverse);

    // Shrinkage. The contrast maps come from the luma channel.
    void BuildStrips(TWaveletInfo& info, const int16_t* lumaPlane);
    void MeasureContrast(TWaveletInfo& info, const ChannelView& luma);
    void BuildMasks(TWaveletInfo& info, const ChannelView& view);
    void ApplyLevelGains(const ChannelView& view);
    void ApplyLevelGain(int32_t level, int32_t smoothGain, const ChannelView& view);

    // Dynamic reduction.
    void MarkMotion(int32_t level);
    void BlendStatic(int32_t level, const ChannelView& view);
    // The end of a frame with dynamic reduction: MaskAll := MaskY | MaskI |
    // MaskQ over levels 1 and up, the next frame's "kept last time" test.
    void MergeMasks();

private:
    // The tests' access to the engine's state (tests/engine/engine_probe.h).
    friend struct EngineProbe;

    void ImportFrameRow(const uint8_t* src, int16_t* dst, int32_t planeStride);
    void ExportFrameRow(uint8_t* dst, const int16_t* src, int32_t planeStride, const uint8_t* alpha);
    size_t LayOutBuffers(uint8_t* block);
    void ResizeStripPlan(TWaveletLevelInfo& level, int32_t rows, TBlockCarver& carver);
    void ApplyVHS(bool on);
    void ApplyDynamic(bool on);
    void ResetPlanePointers();
    int16_t*& PlanePointer(int32_t channel);
    int16_t*& VHSPointer(int32_t channel);
    void AnalyseFrame(ConstPicture src);
    void ReconstructFrame(ConstPicture src, Picture dst);

    // Shrinkage gains.
    std::optional<int32_t> LevelSmoothGain(int32_t level, const ChannelView& view) const;
    struct LevelGain {
        bool apply = false;
        int32_t unkept = 0, kept = 0;  // the e and m of ApplyGain
    };
    LevelGain LevelGainOf(int32_t level, int32_t smoothGain, const ChannelView& view) const;
    void ScaleLevel(int32_t level, const LevelGain& gain, const ChannelView& view);

    // The fused passes of ProcessFrame (fused.cpp).
    void PlanLevelGains(const ChannelView& view);
    void InverseStepWithPlannedGain(int32_t level, const ChannelView& view);
    void InverseStep(int32_t level, TWaveletInfo& info, const ChannelView& view, const LevelGain& gain);
    void ImportAndLiftFirstLevel(ConstPicture src);
    void ResizeStreamRows(TBlockCarver& carver);
    void ImportStreamRow(ConstPicture src, int32_t row);
    int16_t* StreamRow(int32_t channel, int32_t slot);

    bool Sized = false;
    // Every buffer of the current geometry; the tape filter's planes, the
    // merged mask and the histories have their place in it whether their
    // option is on or not (untouched memory costs nothing).
    TBufferBlock Block;
    TSmallInts VHSSpace;
    TNullTree MaskAllSpace;
    std::vector<TSmallInts> HistorySpace;  // per level
    // Each channel's gains of levels 0 to 5 for this frame, planned by the
    // gain stage and applied as the inverse steps reach each level.
    LevelGain PlannedGains[3][6];
    // Rows of the fused first transform step, which keeps a few rows of each
    // channel in cache instead of whole planes in memory; the rows of the
    // three channels are StreamStride elements apart.
    TSmallInts StreamBuffer;
    int16_t* StreamBase = nullptr;
    int32_t StreamPitch = 0;
    int32_t StreamStride = 0;
    // Set by every SetSize that changes the geometry: the next SetDynamic(true)
    // must rebuild MaskAll and the histories even where their lengths agree.
    bool DynamicStale = true;
};


}  // namespace corvane
