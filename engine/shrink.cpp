// Coefficient shrinkage: which detail coefficients carry picture structure
// (the channel's byte mask), and the gains that keep, sharpen or remove them.
//
// Luma weighs each coefficient pair by the local contrast of the coarser
// approximation (box means from summed-area tables kept in strips) and then
// applies parent/child rules between neighbouring levels; colour is a plain
// magnitude test against level-weighted thresholds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/denoise.h"
#include "engine/kernels/shrink_kernels.h"

namespace corvane {

namespace {

constexpr uint8_t kKept = 7;
// Largest level index of the weight and gain tables.
constexpr int32_t kLastWeightLevel = 15;
constexpr int32_t kLastGainLevel = 5;
// Levels whose bands have this many rows or fewer get no contrast map.
constexpr int32_t kMinContrastRows = 6;
// A smoothing gain of 1024 scales by one: nothing to do.
constexpr int32_t kUnitSmoothGain = 1024;
constexpr int32_t kMaxSharpGain = 63;

int32_t QuarterRow(const TWaveletLevelInfo& level) { return level.LevelRowBytes / 4; }

// T[L] = Threshold * weight / 2, rounded to nearest even; 0 becomes 1 so that
// a level is never left without a test.
void FillThresholds(std::vector<int16_t>& table, int32_t levelCount, int32_t threshold) {
    if (table.size() < size_t(levelCount)) table.resize(size_t(levelCount));
    for (int32_t l = levelCount - 1; l >= 0; --l) {
        const double weight = LevelWeightTable[std::min(l, kLastWeightLevel)];
        const double t = std::clamp(std::nearbyint(double(threshold) * weight / 2.0), -32768.0, 32767.0);
        table[size_t(l)] = t == 0.0 ? int16_t(1) : int16_t(t);
    }
}

// Limit of the luma pair test: (HighBit(T*T) * T) div 4.
int32_t PairLimit(int16_t t) { return HighBit(uint32_t(int32_t(t) * t)) * t / 4; }

// The approximation that belongs to the detail bands of level L: level L+1's
// luma image, or the plane itself for the coarsest image, which is never
// decomposed.
struct Approximation {
    const int16_t* data;
    int32_t pitch;
    int32_t rows;
    const int16_t* Row(int32_t r) const { return data + size_t(r) * size_t(pitch); }
};

Approximation ApproximationOf(const TWaveletInfo& info, const int16_t* lumaPlane, int32_t level) {
    const TWaveletLevelInfo& next = info.Levels[size_t(level) + 1];
    const int16_t* data =
        level + 1 == info.LevelCount ? lumaPlane + next.DetailOffset : next.Image.data();
    return {data, next.LevelRowBytes / 2, next.Height};
}

bool HasContrastMap(const TWaveletLevelInfo& level) { return level.Height / 2 > kMinContrastRows; }

// Fills one strip of a summed-area table. Image row r sits at table row
// r - f + 3, f being the previous strip's last row (0 for the first strip).
// The first strip adds image row 0 onto a zero row 2 and mirrors the two rows
// above the image (rows 1 and 2) upwards; a later strip starts from a zero
// row 1 with the real rows f - 1 and f. Every strip ends with the three rows
// before its last row, mirrored.
void FillStrip(const ShrinkKernels& kernels, TStrip& strip, bool first, int32_t f, const Approximation& a, int32_t n,
               int32_t rowLength) {
    int32_t* const buf = strip.Buf.data();
    auto tableRow = [&](int32_t t) { return buf + size_t(t) * size_t(rowLength); };
    // Degenerate strip plans (a few rows per strip) could ask for rows
    // outside the image: reflect at the top, clamp at the bottom.
    auto imageRow = [&](int32_t r) { return a.Row(std::min(r < 0 ? -r : r, a.rows - 1)); };
    const int32_t last = strip.LastRow;
    const int32_t baseRow = first ? 2 : 1;
    std::memset(tableRow(baseRow), 0, sizeof(int32_t) * size_t(rowLength));
    for (int32_t r = first ? 0 : f - 1; r <= last; ++r) {
        kernels.SumRowDown(imageRow(r), tableRow(r - f + 3), n, rowLength);
    }
    for (int32_t k = 0; k < 3; ++k) {
        kernels.SumRowDown(imageRow(last - 1 - k), tableRow(last - f + 4 + k), n, rowLength);
    }
    if (first) {
        kernels.SumRowUp(imageRow(1), tableRow(1), n, -rowLength);
        kernels.SumRowUp(imageRow(2), tableRow(0), n, -rowLength);
    }
}

// Luma: pairs of band 0 or band 1 with band 2 at the same position, weighted
// by the horizontal or vertical contrast.
void MarkLumaLevel(const ShrinkKernels& kernels, const TWaveletLevelInfo& level, const int16_t* plane, uint8_t* mask,
                   int32_t limit) {
    const int32_t n = level.Width / 2, quarterRow = QuarterRow(level), band = level.BandSize;
    for (int32_t r = 0; r < level.Height / 2; ++r) {
        const size_t o = size_t(level.DetailOffset) + size_t(r) * size_t(quarterRow);
        const size_t contrastRow = size_t(r) * size_t(quarterRow);
        kernels.MarkPairs(plane + o, mask + o, n, 2 * band, limit, level.ContrastH.data() + contrastRow);
        kernels.MarkPairs(plane + o + band, mask + o + band, n, band, limit, level.ContrastV.data() + contrastRow);
    }
}

// Colour: magnitude test per band; a large diagonal coefficient keeps all
// three coefficients at its position. Every byte of the level's band rows is
// stored, so colour masks need no clearing first.
void MarkColourLevel(const ShrinkKernels& kernels, const TWaveletLevelInfo& level, const int16_t* plane, uint8_t* mask,
                     int32_t threshold) {
    const int32_t n = level.Width / 2, quarterRow = QuarterRow(level), band = level.BandSize;
    for (int32_t r = 0; r < level.Height / 2; ++r) {
        const size_t o = size_t(level.DetailOffset) + size_t(r) * size_t(quarterRow);
        kernels.MarkColour(plane + o, mask + o, n, band, threshold);
    }
}

// Element offset of band k, row r of a level.
size_t BandRow(const TWaveletLevelInfo& level, int32_t k, int32_t r) {
    return size_t(level.DetailOffset) + size_t(k) * size_t(level.BandSize) + size_t(r) * size_t(QuarterRow(level));
}

// One child row against its parent row. With an odd child count the last
// parent has one real child; the band row's spare element is not defined by
// the transform, so that parent is tested on a copy in which the spare
// child carries the parent's sign and an unkept mask: the parent rises
// exactly when the real child is kept and differs from it in sign.
void RaiseRow(const ShrinkKernels& kernels, const int16_t* childCoef, const uint8_t* childMask,
              const int16_t* parentCoef, uint8_t* parentMask, int32_t childCount) {
    const int32_t pairs = childCount / 2;
    if (pairs > 0) kernels.RaiseParents(childCoef, parentCoef, pairs, childMask, parentMask);
    if (childCount % 2 != 0) {
        const int16_t lonely[2] = {childCoef[childCount - 1], parentCoef[pairs]};
        const uint8_t lonelyMask[2] = {childMask[childCount - 1], 0};
        kernels.RaiseParents(lonely, parentCoef + pairs, 1, lonelyMask, parentMask + pairs);
    }
}

// Children to parents, one level at a time from the finest parent level
// down, so a mark rises at most one level.
void RaiseAllParents(const ShrinkKernels& kernels, const TWaveletInfo& info, const int16_t* plane, uint8_t* mask) {
    for (int32_t l = info.LevelCount - 2; l >= 0; --l) {
        const TWaveletLevelInfo& child = info.Levels[size_t(l)];
        const TWaveletLevelInfo& parent = info.Levels[size_t(l) + 1];
        for (int32_t k = 0; k < 3; ++k) {
            for (int32_t r = 0; r < child.Height / 2; ++r) {
                const size_t c = BandRow(child, k, r), p = BandRow(parent, k, r / 2);
                RaiseRow(kernels, plane + c, mask + c, plane + p, mask + p, child.Width / 2);
            }
        }
    }
}

// Parents to children, from the finest child level up, so a mark descends at
// most one level.
void SpreadAllChildren(const ShrinkKernels& kernels, const TWaveletInfo& info, uint8_t* mask) {
    for (int32_t l = 0; l <= info.LevelCount - 2; ++l) {
        const TWaveletLevelInfo& child = info.Levels[size_t(l)];
        const TWaveletLevelInfo& parent = info.Levels[size_t(l) + 1];
        const int32_t parents = (child.Width / 2 + 1) / 2;
        for (int32_t k = 0; k < 3; ++k) {
            for (int32_t r = 0; r < child.Height / 2; ++r) {
                kernels.SpreadToChildren(mask + BandRow(parent, k, r / 2), mask + BandRow(child, k, r), parents);
            }
        }
    }
}

}  // namespace

void TQvDeNoise::BuildStrips(TWaveletInfo& info, const int16_t* lumaPlane) {
    for (int32_t l = 0; l < info.LevelCount; ++l) {
        if (!HasContrastMap(info.Levels[size_t(l)])) continue;
        const Approximation a = ApproximationOf(info, lumaPlane, l);
        TWaveletLevelInfo& next = info.Levels[size_t(l) + 1];
        const int32_t n = info.Levels[size_t(l)].Width / 2;
        int32_t f = 0;
        for (int32_t s = 0; s < next.StripCount; ++s) {
            TStrip& strip = next.Strips[size_t(s)];
            FillStrip(Kernels.Shrink, strip, s == 0, f, a, n, next.StripRowLength);
            f = strip.LastRow;
        }
    }
}

void TQvDeNoise::MeasureContrast(TWaveletInfo& info, const ChannelView& luma) {
    BuildStrips(info, luma.plane);
    for (int32_t l = 0; l < info.LevelCount; ++l) {
        TWaveletLevelInfo& level = info.Levels[size_t(l)];
        if (!HasContrastMap(level)) continue;
        const Approximation a = ApproximationOf(info, luma.plane, l);
        const TWaveletLevelInfo& next = info.Levels[size_t(l) + 1];
        const int32_t n = level.Width / 2, quarterRow = QuarterRow(level), rowLength = next.StripRowLength;
        int32_t s = 0, f = 0;
        for (int32_t r = 0; r < level.Height / 2; ++r) {
            // A strip serves rows up to its LastRow; the next one takes over after it.
            while (r > next.Strips[size_t(s)].LastRow && s + 1 < next.StripCount) {
                f = next.Strips[size_t(s++)].LastRow;
            }
            const int32_t* base = next.Strips[size_t(s)].Buf.data() + size_t(r - f) * size_t(rowLength);
            const size_t out = size_t(r) * size_t(quarterRow);
            Kernels.Shrink.ContrastRows(base, rowLength, a.Row(r), level.ContrastH.data() + out,
                                        level.ContrastV.data() + out, n);
        }
    }
}

void TQvDeNoise::BuildMasks(TWaveletInfo& info, const ChannelView& view) {
    const TNullTree mask = view.mask;
    const int32_t threshold = view.threshold;
    if (threshold == 0) {
        std::fill(mask.begin(), mask.end(), kKept);
        return;
    }
    const bool luma = view.channel == 0;
    if (luma) std::fill(mask.begin(), mask.end(), uint8_t(0));  // the pair tests only set bytes
    FillThresholds(ThresholdTable, info.LevelCount, threshold);
    for (int32_t l = info.LevelCount - 1; l >= 0; --l) {
        const TWaveletLevelInfo& level = info.Levels[size_t(l)];
        const int16_t t = ThresholdTable[size_t(l)];
        if (luma) {
            MarkLumaLevel(Kernels.Shrink, level, view.plane, mask.data(), PairLimit(t));
        } else {
            MarkColourLevel(Kernels.Shrink, level, view.plane, mask.data(), t);
        }
    }
    if (luma) {
        RaiseAllParents(Kernels.Shrink, info, view.plane, mask.data());
        SpreadAllChildren(Kernels.Shrink, info, mask.data());
    }
}

// The smoothing gain level `level` of a channel gets, or none when the level
// is left alone.
std::optional<int32_t> TQvDeNoise::LevelSmoothGain(int32_t level, const ChannelView& view) const {
    if (LevelOn[level]) return view.smoothGain;
    if (view.channel == 0) return 32;  // sharpening only: kept and unkept get the same factor
    return std::nullopt;
}

void TQvDeNoise::ApplyLevelGains(const ChannelView& view) {
    for (int32_t l = kLastGainLevel; l >= 0; --l) {
        if (const std::optional<int32_t> gain = LevelSmoothGain(l, view)) ApplyLevelGain(l, *gain, view);
    }
}

void TQvDeNoise::ApplyLevelGain(int32_t level, int32_t smoothGain, const ChannelView& view) {
    ScaleLevel(level, LevelGainOf(level, smoothGain, view), view);
}

// Kept coefficients are scaled by m / 32 (sharpness), unkept ones by
// e / 1024 = smoothGain * m / 1024; nothing to do for a level that is not
// transformed or a smoothing gain of one.
TQvDeNoise::LevelGain TQvDeNoise::LevelGainOf(int32_t level, int32_t smoothGain, const ChannelView& view) const {
    if (level < 0 || level >= Info.LevelCount || view.mask.empty()) return {};
    const double exponent = 1.0 / double(LevelGainTable[std::min(level, kLastGainLevel)]);
    const double sharp = 32.0 * std::pow(double(view.sharp), exponent);
    const int32_t m = std::isnan(sharp) ? 0 : int32_t(std::clamp(sharp, -32768.0, double(kMaxSharpGain)));
    if (smoothGain == kUnitSmoothGain) return {};
    using Limits = std::numeric_limits<int32_t>;
    const int32_t e = int32_t(std::clamp<int64_t>(int64_t(smoothGain) * m, Limits::min(), Limits::max()));
    return {true, e, m};
}

// Applies `gain` to the three bands of a level of a channel.
void TQvDeNoise::ScaleLevel(int32_t level, const LevelGain& gain, const ChannelView& view) {
    if (!gain.apply) return;
    const TWaveletLevelInfo& info = Info.Levels[size_t(level)];
    const int32_t n = info.Width / 2;
    for (int32_t r = 0; r < info.Height / 2; ++r) {
        for (int32_t k = 0; k < 3; ++k) {
            const size_t o = BandRow(info, k, r);
            Kernels.Shrink.ApplyGain(view.plane + o, view.mask.data() + o, n, gain.unkept, gain.kept);
        }
    }
}

}  // namespace corvane
