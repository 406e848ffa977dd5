#include "engine/denoise.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

namespace corvane {

const float LevelWeightTable[16] = {1.0f, 1.0f, 0.84f, 0.71f, 0.6f, 0.5f, 0.42f, 0.35f,
                                    1.0f, 1.0f, 0.84f, 0.71f, 0.6f, 0.5f, 0.42f, 0.35f};
const float LevelGainTable[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// A strip buffer holds at most this many 32-bit entries (2 MiB).
constexpr int32_t kStripBudget = 536870912 / 1024;
// The widest strip row that still leaves one image row per strip after the
// six border rows (and the seventh of later strips).
constexpr int32_t kMaxStripRowLength = kStripBudget / 7;

template <typename T>
void Release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

template <typename T>
void Release(std::span<T>& v) {
    v = {};
}

}  // namespace

TQvDeNoise::TQvDeNoise(const CpuFeatures& cpu) {
    Family = cpu.family;
    Kernels = KernelsFor(cpu);
    MinLevelSize = kMinLevelSize;
}

namespace {

// One level record as BuildLevels stores it, in 64 bits.
struct LevelShape {
    int64_t rawWidth = 0, rawHeight = 0, width = 0, height = 0;
    int64_t rowBytes = 0, bandSize = 0, detailOffset = 0;
};

// A 32-bit side gives at most 32 decomposition steps (with MinSize 0).
constexpr int32_t kMaxLevelRecords = 33;

// The level layout of a geometry, worked out before anything is narrowed.
struct LevelPlan {
    int64_t evenWidth = 0, evenHeight = 0;
    int32_t levelCount = 0;
    LevelShape levels[kMaxLevelRecords];
    int64_t detailCount = 0, planeSize = 0;
};

// Lays out levels 0 .. levelCount for sides of at least 1. Frames too small
// for one decomposition step get levelCount 0 (one record, the colour round
// trip only). Every quantity stays far inside 64 bits: each is checked
// against the 32-bit range before the next one is built on it.
GeometryLimit PlanLevels(int32_t width, int32_t height, uint32_t minSize, LevelPlan& plan) {
    if (width < 1 || height < 1) return GeometryLimit::NoPixels;
    plan.evenWidth = int64_t(width) + (width & 1);
    plan.evenHeight = int64_t(height) + (height & 1);
    if (plan.evenWidth > kInt32Max || plan.evenHeight > kInt32Max) return GeometryLimit::TooLarge;
    const int32_t levelCount =
        HighBit(uint32_t(std::min(plan.evenWidth, plan.evenHeight))) - HighBit(minSize);
    plan.levelCount = std::max(levelCount, 0);

    int64_t w = plan.evenWidth, h = plan.evenHeight, total = 0, extra = 0;
    for (int32_t l = 0; l <= plan.levelCount; ++l) {
        LevelShape& level = plan.levels[l];
        level.rawWidth = w;
        level.rawHeight = h;
        w += w & 1;
        h += h & 1;
        level.width = w;
        level.height = h;
        level.rowBytes = (2 * w + 7) & ~int64_t(7);
        level.bandSize = (level.rowBytes * h + 7) / 8;
        level.detailOffset = total;
        if (level.rowBytes > kInt32Max || level.bandSize > kInt32Max || total > kInt32Max) {
            return GeometryLimit::TooLarge;
        }
        if (l >= 1 && level.rowBytes / 2 + 6 > kMaxStripRowLength) return GeometryLimit::TooWide;
        extra += (level.rowBytes / 2) * (level.rawHeight & 1) + h * 8;
        w >>= 1;
        h >>= 1;
        total = (total + 3 * level.bandSize + 7) & ~int64_t(7);
    }
    plan.detailCount = total;
    plan.planeSize = std::max((plan.levels[0].rowBytes / 2) * plan.evenHeight + extra, total);
    // The three working planes lie back to back in one buffer.
    if (total > kInt32Max || 3 * plan.planeSize > kInt32Max) return GeometryLimit::TooLarge;
    return GeometryLimit::None;
}

// The widest frame whose level 1 still fits a strip: level-1 rows are padded
// to whole multiples of 4 elements and a strip row adds 6 border elements.
constexpr int32_t kMaxDecomposedWidth = 2 * ((kMaxStripRowLength - 6) & ~3);

}  // namespace

std::string DescribeGeometryLimit(GeometryLimit limit) {
    switch (limit) {
        case GeometryLimit::None:
            return "the engine can hold the frame";
        case GeometryLimit::NoPixels:
            return "a frame needs a width and a height of at least 1 pixel";
        case GeometryLimit::ShortRows:
            return "rows must lie at least 4 x width bytes apart";
        case GeometryLimit::TooWide:
            return std::string("a frame of ")
                .append(std::to_string(2 * kMinLevelSize - 1))
                .append(" or more pixels in both directions can be at most ")
                .append(std::to_string(kMaxDecomposedWidth))
                .append(" pixels wide");
        case GeometryLimit::TooLarge:
            return std::string("the engine's three working planes can hold at most ")
                .append(std::to_string(kInt32Max))
                .append(" values (a frame of about 700 million pixels)");
    }
    return "unknown limit";
}

GeometryLimit TQvDeNoise::CheckGeometry(int32_t width, int32_t height, int32_t rowBytes, int32_t minLevelSize) {
    if (width < 1 || height < 1) return GeometryLimit::NoPixels;
    if (int64_t(rowBytes) < 4 * int64_t(width)) return GeometryLimit::ShortRows;
    LevelPlan plan;
    return PlanLevels(width, height, uint32_t(minLevelSize), plan);
}

// Stores the layout of PlanLevels in `info`. Returns the plane size, or -1
// (leaving `info` as it was) for a geometry that PlanLevels refuses.
int32_t TQvDeNoise::BuildLevels(TWaveletInfo& info) {
    LevelPlan plan;
    if (PlanLevels(info.Width, info.Height, info.MinSize, plan) != GeometryLimit::None) return -1;
    info.EvenWidth = int32_t(plan.evenWidth);
    info.EvenHeight = int32_t(plan.evenHeight);
    info.LevelCount = plan.levelCount;
    if (info.Levels.size() < size_t(info.LevelCount) + 1) info.Levels.resize(size_t(info.LevelCount) + 1);
    for (int32_t l = 0; l <= plan.levelCount; ++l) {
        const LevelShape& shape = plan.levels[l];
        TWaveletLevelInfo& level = info.Levels[size_t(l)];
        level.RawWidth = int32_t(shape.rawWidth);
        level.RawHeight = int32_t(shape.rawHeight);
        level.Width = int32_t(shape.width);
        level.Height = int32_t(shape.height);
        level.LevelRowBytes = int32_t(shape.rowBytes);
        level.DetailOffset = int32_t(shape.detailOffset);
        level.BandSize = int32_t(shape.bandSize);
    }
    info.DetailCount = int32_t(plan.detailCount);
    return int32_t(plan.planeSize);
}

// Splits a level's summed-area table into strips of at most kStripBudget
// entries. The first strip carries its rows plus six border rows; a later
// strip also carries the zero base row, so it gets seven.
void TQvDeNoise::ResizeStripPlan(TWaveletLevelInfo& level, int32_t rows, TBlockCarver& carver) {
    level.StripRowLength = level.LevelRowBytes / 2 + 6;
    const int32_t bufRows = kStripBudget / level.StripRowLength;
    const int32_t stepRows = bufRows - 6;
    level.StripCount = stepRows < rows ? (rows + stepRows - 1) / stepRows : 1;
    level.Strips.resize(size_t(level.StripCount));
    int32_t remaining = rows, covered = 0;
    for (int32_t k = 0; k < level.StripCount; ++k) {
        const int32_t border = k == 0 ? 6 : 7;
        const int32_t stripRows = stepRows < remaining ? stepRows : remaining;
        level.Strips[size_t(k)].Buf = carver.Take<int32_t>(size_t(level.StripRowLength) * size_t(stripRows + border));
        covered += stripRows;
        remaining -= stripRows;
        level.Strips[size_t(k)].LastRow = covered - 1;
    }
}

// Cuts every buffer of the geometry in Info from `block`, or with a null
// block only adds up the bytes they need. The most used buffers come first.
size_t TQvDeNoise::LayOutBuffers(uint8_t* block) {
    TBlockCarver carver(block);
    PlaneBuffer = carver.Take<int16_t>(3 * size_t(PlaneSize));
    ResizeStreamRows(carver);
    Info.MaskY = carver.Take<uint8_t>(size_t(Info.DetailCount));
    Info.MaskI = carver.Take<uint8_t>(size_t(Info.DetailCount));
    Info.MaskQ = carver.Take<uint8_t>(size_t(Info.DetailCount));
    WorkPlane = carver.Take<int16_t>(size_t(PlaneSize));
    const int32_t levelCount = Info.LevelCount;
    for (int32_t l = 0; l < levelCount; ++l) {
        TWaveletLevelInfo& level = Info.Levels[size_t(l)];
        const size_t rowLength = size_t(level.LevelRowBytes / 2);
        level.Image = carver.Take<int16_t>(rowLength * size_t(level.Height));
        if (l == 0) {
            level.StripCount = 0;
            Release(level.Strips);
        } else {
            ResizeStripPlan(level, level.Height, carver);
        }
        level.ContrastH = carver.Take<int16_t>(rowLength * size_t(level.Height / 2));
        level.ContrastV = carver.Take<int16_t>(rowLength * size_t(level.Height / 2));
    }
    // Records from a larger earlier geometry keep nothing; the coarsest record
    // only has the strip plan of the last approximation.
    for (size_t l = size_t(levelCount); l < Info.Levels.size(); ++l) {
        TWaveletLevelInfo& level = Info.Levels[l];
        Release(level.Image);
        Release(level.ContrastH);
        Release(level.ContrastV);
        level.StripCount = 0;
        Release(level.Strips);
    }
    if (levelCount > 0) ResizeStripPlan(Info.Levels[size_t(levelCount)], Info.Levels[size_t(levelCount)].Height, carver);

    // The options' buffers, which SetVHS and SetDynamic hand out.
    VHSSpace = carver.Take<int16_t>(3 * size_t(PlaneSize));
    MaskAllSpace = carver.Take<uint8_t>(size_t(Info.DetailCount));
    HistorySpace.assign(Info.Levels.size(), TSmallInts{});
    for (int32_t l = 1; l < levelCount; ++l) {
        const TWaveletLevelInfo& level = Info.Levels[size_t(l)];
        HistorySpace[size_t(l)] = carver.Take<int16_t>(3 * size_t(level.LevelRowBytes / 2) * size_t(level.Height));
    }
    return carver.Used();
}

void TQvDeNoise::SetSize(int32_t width, int32_t height, int32_t rowBytes) {
    if (Sized && width == Width && height == Height && rowBytes == RowBytes) return;
    Sized = false;
    Width = width;
    Height = height;
    RowBytes = rowBytes;
    EvenWidth = 0;
    EvenHeight = 0;
    if (CheckGeometry(width, height, rowBytes, MinLevelSize) != GeometryLimit::None) return;

    Info.MinSize = uint32_t(MinLevelSize);
    Info.Width = width;
    Info.Height = height;
    const int32_t planeSize = BuildLevels(Info);
    if (planeSize < 0) return;
    PlaneSize = planeSize;
    EvenWidth = Info.EvenWidth;
    EvenHeight = Info.EvenHeight;

    // A new block for the new geometry; the old one goes only once the new
    // one is had, and every buffer then lies in the new one.
    TBufferBlock block(LayOutBuffers(nullptr));
    LayOutBuffers(block.data());
    Block = std::move(block);
    // Sized here rather than by the first frame, so that no frame allocates.
    if (ThresholdTable.size() < size_t(Info.LevelCount)) ThresholdTable.resize(size_t(Info.LevelCount));
    DynamicStale = true;
    ApplyVHS(VHSOn);
    ApplyDynamic(DynamicOn);
    Sized = true;
}

void TQvDeNoise::SetVHS(bool on) {
    if (Sized) ApplyVHS(on);
}

void TQvDeNoise::SetDynamic(bool on) {
    if (Sized) ApplyDynamic(on);
}

void TQvDeNoise::SetParameters(const FilterParameters& p) {
    LumaLevel = p.lumaLevel;
    LumaSmooth = p.lumaSmooth;
    ChromaLevel = p.chromaLevel;
    ChromaSmooth = p.chromaSmooth;
    SharpFactor = p.sharp;
    for (int32_t i = 0; i < 6; ++i) LevelOn[i] = p.levelOn[i];
    SetVHS(p.vhs);
    SetDynamic(p.dynamic);
}

void TQvDeNoise::ApplyVHS(bool on) {
    VHSBuffer = on ? VHSSpace : TSmallInts{};
    ResetPlanePointers();
    VHSOn = on;
}

void TQvDeNoise::ApplyDynamic(bool on) {
    const int32_t levelCount = Info.LevelCount;
    if (on && (Info.MaskAll.size() != size_t(Info.DetailCount) || DynamicStale)) {
        Info.MaskAll = MaskAllSpace;
        std::fill(Info.MaskAll.begin(), Info.MaskAll.end(), uint8_t(1));
        for (size_t l = 0; l < Info.Levels.size(); ++l) {
            TWaveletLevelInfo& level = Info.Levels[l];
            if (l >= 1 && l < size_t(levelCount)) {
                const size_t n = size_t(level.LevelRowBytes / 2) * size_t(level.Height);
                level.History = HistorySpace[l];
                std::fill(level.History.begin(), level.History.end(), int16_t(0));
                level.HistoryY = level.History.data();
                level.HistoryI = level.HistoryY + n;
                level.HistoryQ = level.HistoryY + 2 * n;
            } else {
                Release(level.History);
                level.HistoryY = level.HistoryI = level.HistoryQ = nullptr;
            }
        }
        DynamicStale = false;
    } else if (!on) {
        Release(Info.MaskAll);
        for (TWaveletLevelInfo& level : Info.Levels) {
            Release(level.History);
            level.HistoryY = level.HistoryI = level.HistoryQ = nullptr;
        }
    }
    ResetPlanePointers();
    DynamicOn = on;
}

// Points the planes back at PlaneBuffer and the tape filter's destinations at
// VHSBuffer, undoing the exchanges of the previous frame.
void TQvDeNoise::ResetPlanePointers() {
    if (!PlaneBuffer.empty()) {
        PlaneY = PlaneBuffer.data();
        PlaneI = PlaneY + PlaneSize;
        PlaneQ = PlaneY + 2 * size_t(PlaneSize);
    }
    if (!VHSBuffer.empty()) {
        VHSY = VHSBuffer.data();
        VHSI = VHSY + PlaneSize;
        VHSQ = VHSY + 2 * size_t(PlaneSize);
    } else {
        VHSY = VHSI = VHSQ = nullptr;
    }
}

int16_t*& TQvDeNoise::PlanePointer(int32_t channel) {
    return channel == 0 ? PlaneY : channel == 1 ? PlaneI : PlaneQ;
}

int16_t*& TQvDeNoise::VHSPointer(int32_t channel) {
    return channel == 0 ? VHSY : channel == 1 ? VHSI : VHSQ;
}

ChannelView TQvDeNoise::ChannelOf(int32_t channel) const {
    const bool luma = channel == 0;
    ChannelView view;
    view.channel = channel;
    view.plane = channel == 0 ? PlaneY : channel == 1 ? PlaneI : PlaneQ;
    view.mask = luma ? Info.MaskY : channel == 1 ? Info.MaskI : Info.MaskQ;
    const int64_t level = luma ? LumaLevel : ChromaLevel;
    view.threshold = int32_t(std::clamp<int64_t>(16 * level, std::numeric_limits<int32_t>::min(), kInt32Max));
    const float attenuation = luma ? LumaAttenuation : ChromaAttenuation;
    view.smoothGain = int32_t(32.0f * attenuation);
    view.sharp = luma ? SharpFactor : 1.0f;  // sharpening acts on luma only
    return view;
}

namespace {

// 0.8 to the power `smooth`; 10 is the "remove unkept detail" setting and
// gives 0 rather than 0.8^10.
float Attenuation(int32_t smooth) {
    return smooth == 10 ? 0.0f : float(std::pow(0.8, double(smooth)));
}

}  // namespace

void TQvDeNoise::SetFrameFactors() {
    LumaAttenuation = Attenuation(LumaSmooth);
    ChromaAttenuation = Attenuation(ChromaSmooth);
}

void TQvDeNoise::ProcessFrame(ConstPicture src, Picture dst) {
    if (!Sized || EvenWidth == 0) return;
    SetFrameFactors();
    AnalyseFrame(src);
    ReconstructFrame(src, dst);
    if (DynamicOn) MergeMasks();
}

// The conversion in, then per channel the tape filter, the forward steps and
// the masks; each level's gains are planned for its inverse step.
void TQvDeNoise::AnalyseFrame(ConstPicture src) {
    const int32_t levelCount = Info.LevelCount;
    const bool tape = VHSOn && EvenHeight > 1;
    const bool fusedImport = !tape && levelCount > 0;
    if (fusedImport) {
        ImportAndLiftFirstLevel(src);
    } else {
        ImportFrame(src, PlaneY, PlaneSize);
    }
    for (int32_t k = 0; k < 3; ++k) {
        if (tape) {
            if (Family != KernelFamily::Exact) {
                VHSFilterTo(PlanePointer(k), VHSPointer(k));
                std::swap(PlanePointer(k), VHSPointer(k));
            } else {
                VHSFilter(PlanePointer(k));
            }
        }
        const ChannelView view = ChannelOf(k);
        for (int32_t l = fusedImport ? 1 : 0; l < levelCount; ++l) WaveletStep(l, Info, view, false);
        if (k == 0) MeasureContrast(Info, view);
        BuildMasks(Info, view);
        PlanLevelGains(view);
    }
}

// Level by level from the coarsest: the inverse steps of the three channels
// with their gains, then the level's dynamic reduction; the conversion out.
void TQvDeNoise::ReconstructFrame(ConstPicture src, Picture dst) {
    for (int32_t l = Info.LevelCount - 1; l >= 0; --l) {
        for (int32_t k = 0; k < 3; ++k) InverseStepWithPlannedGain(l, ChannelOf(k));
        if (DynamicOn && l > 0) {
            Info.DynamicLimit = std::min<int64_t>(8 * int64_t(ChromaLevel), 64);
            MarkMotion(l);
            for (int32_t k = 0; k < 3; ++k) BlendStatic(l, ChannelOf(k));
        }
    }
    if (KeepAlpha) {
        ExportFrameKeepAlpha(dst, PlaneY, PlaneSize, src);
    } else {
        ExportFrame(dst, PlaneY, PlaneSize);
    }
}

// Over the detail area of levels 1 .. LevelCount - 1.
void TQvDeNoise::MergeMasks() {
    if (Info.LevelCount <= 0) return;
    const size_t begin = size_t(Info.Levels[1].DetailOffset);
    const size_t end = size_t(Info.Levels[size_t(Info.LevelCount)].DetailOffset);
    for (size_t i = begin; i < end; ++i) {
        Info.MaskAll[i] = Info.MaskY[i] | Info.MaskI[i] | Info.MaskQ[i];
    }
}

}  // namespace corvane
