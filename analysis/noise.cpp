#include "analysis/noise.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvane::analysis {

namespace {

constexpr int32_t kTile = 16;             // tile side in pixels (8x8 Haar coefficients)
constexpr double kQuietShare = 0.25;      // share of tiles used: the quietest ones
constexpr int32_t kMaxClipped = kTile * kTile / 50;  // more clipped values than this: tile skipped
constexpr double kMadToSigma = 1.0 / 0.6744897501960817;

struct Tile {
    double structure = 0.0;     // energy of the horizontal and vertical detail
    std::vector<int16_t> diagonal;  // doubled diagonal detail coefficients
};

// The tile of one plane (0 blue, 1 green, 2 red) at pixel (x0, y0); false when
// too much of it is clipped.
bool MeasureTile(const FrameView& f, int32_t plane, int32_t x0, int32_t y0, Tile& tile) {
    tile.structure = 0.0;
    tile.diagonal.clear();
    int32_t clipped = 0;
    for (int32_t y = y0; y < y0 + kTile; y += 2) {
        const uint8_t* r0 = f.data + size_t(y) * size_t(f.rowBytes) + plane;
        const uint8_t* r1 = r0 + f.rowBytes;
        for (int32_t x = x0; x < x0 + kTile; x += 2) {
            const int32_t a = r0[4 * x], b = r0[4 * x + 4], c = r1[4 * x], d = r1[4 * x + 4];
            for (int32_t v : {a, b, c, d}) clipped += (v == 0 || v == 255);
            const int32_t horizontal = a - b + c - d;
            const int32_t vertical = a + b - c - d;
            tile.structure += double(horizontal * horizontal + vertical * vertical);
            tile.diagonal.push_back(int16_t(a - b - c + d));
        }
    }
    return clipped <= kMaxClipped;
}

double PlaneNoise(const std::vector<FrameView>& frames, int32_t plane) {
    std::vector<Tile> tiles;
    Tile tile;
    for (const FrameView& f : frames) {
        for (int32_t y = 0; y + kTile <= f.height; y += kTile) {
            for (int32_t x = 0; x + kTile <= f.width; x += kTile) {
                if (MeasureTile(f, plane, x, y, tile)) tiles.push_back(tile);
            }
        }
    }
    if (tiles.empty()) return 0.0;
    std::sort(tiles.begin(), tiles.end(),
              [](const Tile& l, const Tile& r) { return l.structure < r.structure; });
    const size_t used = std::max<size_t>(1, size_t(double(tiles.size()) * kQuietShare));
    // Whole-number magnitudes make a coarse median: it is read from their
    // histogram with each value k spread over [k - 1/2, k + 1/2].
    std::vector<size_t> histogram(511, 0);
    size_t count = 0;
    for (size_t i = 0; i < used; ++i) {
        for (int16_t v : tiles[i].diagonal) ++histogram[size_t(std::abs(int32_t(v)))];
        count += tiles[i].diagonal.size();
    }
    const double half = 0.5 * double(count);
    double below = 0.0;
    double median = 0.0;
    for (size_t k = 0; k < histogram.size(); ++k) {
        const double here = double(histogram[k]);
        if (below + here >= half && here > 0) {
            const double lower = k == 0 ? 0.0 : double(k) - 0.5;
            const double width = k == 0 ? 0.5 : 1.0;
            median = lower + width * (half - below) / here;
            break;
        }
        below += here;
    }
    // The detail was doubled (a - b - c + d).
    return 0.5 * median * kMadToSigma;
}

}  // namespace

NoiseEstimate EstimateNoise(const std::vector<FrameView>& frames) {
    return {PlaneNoise(frames, 0), PlaneNoise(frames, 1), PlaneNoise(frames, 2)};
}

}  // namespace corvane::analysis
