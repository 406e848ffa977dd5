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
constexpr int32_t kFewestTiles = 16;       // fewer usable tiles: the measure is too coarse to rely on
constexpr double kLeastUsableShare = 0.5;  // more clipped tiles than this: the rest are not typical
constexpr double kFineShortfall = 0.6;     // fine reading below this share of the coarse one: not white noise
constexpr int32_t kCoarsest = 2;           // blocks up to this many times the finest scale are read (at 4,
                                           // clean photographs' texture reads as noise of 3)

// How many of the quietest tiles the median is read on: a share of them, but
// at least kFewestQuiet where there are that many. On small or mostly
// clipped pictures the share alone can be two tiles, whose reading was off
// by a tenth (a colour difference read as 14.0 and 11.2 where both were
// 12.6); more tiles than that would let texture count as noise.
constexpr size_t kFewestQuiet = 8;

size_t QuietTiles(size_t usable) {
    return std::min(usable, std::max(kFewestQuiet, size_t(double(usable) * kQuietShare)));
}

struct Measure {
    double sigma = 0.0;
    TileCount tiles;
};

struct Tile {
    double structure = 0.0;     // energy of the horizontal and vertical detail
    std::vector<int16_t> diagonal;  // doubled diagonal detail coefficients
};

// The tile of one plane (0 blue, 1 green, 2 red) at pixel (x0, y0); false when
// too much of it is clipped.
bool MeasureTile(const ConstPicture& f, int32_t plane, int32_t x0, int32_t y0, Tile& tile) {
    tile.structure = 0.0;
    tile.diagonal.clear();
    int32_t clipped = 0;
    for (int32_t y = y0; y < y0 + kTile; y += 2) {
        const uint8_t* r0 = f.Row(y) + plane;
        const uint8_t* r1 = f.Row(y + 1) + plane;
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

Measure PlaneNoise(const std::vector<ConstPicture>& frames, int32_t plane) {
    std::vector<Tile> tiles;
    Tile tile;
    Measure m;
    for (const ConstPicture& f : frames) {
        for (int32_t y = 0; y + kTile <= f.height; y += kTile) {
            for (int32_t x = 0; x + kTile <= f.width; x += kTile) {
                ++m.tiles.seen;
                if (MeasureTile(f, plane, x, y, tile)) tiles.push_back(tile);
            }
        }
    }
    m.tiles.usable = int32_t(tiles.size());
    if (tiles.empty()) return m;
    std::sort(tiles.begin(), tiles.end(),
              [](const Tile& l, const Tile& r) { return l.structure < r.structure; });
    const size_t used = QuietTiles(tiles.size());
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
    m.sigma = 0.5 * median * kMadToSigma;
    return m;
}

enum class Component { Luma, Cb, Cr };

float ComponentOf(const uint8_t* bgra, Component c) {
    const float b = bgra[0], g = bgra[1], r = bgra[2];
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    if (c == Component::Luma) return y;
    return c == Component::Cb ? 0.564f * (b - y) : 0.713f * (r - y);
}

// One tile of a derived plane (luma or a colour difference, in 8-bit units):
// the component of each pixel (step 1) or the mean of each step x step
// block, and how many of them hold a pixel clipped in any colour plane.
// Tiles are made one at a time: whole derived planes of a few 1080p frames
// cost far more memory than the reading needs.
struct DerivedTile {
    float values[kTile][kTile];
    int32_t clipped = 0;
};

void MakeTile(const ConstPicture& f, Component c, int32_t step, int32_t x0, int32_t y0, DerivedTile& tile) {
    tile.clipped = 0;
    for (int32_t y = 0; y < kTile; ++y) {
        for (int32_t x = 0; x < kTile; ++x) {
            float sum = 0;
            bool clipped = false;
            for (int32_t dy = 0; dy < step; ++dy) {
                for (int32_t dx = 0; dx < step; ++dx) {
                    const uint8_t* px = f.Row((y0 + y) * step + dy) +
                                        size_t((x0 + x) * step + dx) * 4;
                    sum += ComponentOf(px, c);
                    for (int k = 0; k < 3; ++k) clipped |= px[k] == 0 || px[k] == 255;
                }
            }
            tile.values[y][x] = sum / float(step * step);
            tile.clipped += clipped;
        }
    }
}

// As PlaneNoise, on derived planes of real values: the diagonal detail of the
// quietest tiles, its median magnitude read exactly.
Measure ComponentNoise(const std::vector<ConstPicture>& frames, Component c, int32_t step) {
    struct RealTile {
        double structure = 0.0;
        std::vector<float> diagonal;
    };
    std::vector<RealTile> tiles;
    Measure m;
    DerivedTile values;
    for (const ConstPicture& f : frames) {
        const int32_t width = f.width / step, height = f.height / step;
        for (int32_t y0 = 0; y0 + kTile <= height; y0 += kTile) {
            for (int32_t x0 = 0; x0 + kTile <= width; x0 += kTile) {
                ++m.tiles.seen;
                MakeTile(f, c, step, x0, y0, values);
                if (values.clipped > kMaxClipped) continue;
                RealTile tile;
                tile.diagonal.reserve(kTile * kTile / 4);
                for (int32_t y = 0; y < kTile; y += 2) {
                    for (int32_t x = 0; x < kTile; x += 2) {
                        const float a = values.values[y][x], b = values.values[y][x + 1];
                        const float c = values.values[y + 1][x], d = values.values[y + 1][x + 1];
                        const double horizontal = a - b + c - d, vertical = a + b - c - d;
                        tile.structure += horizontal * horizontal + vertical * vertical;
                        tile.diagonal.push_back(std::fabs(a - b - c + d));
                    }
                }
                tiles.push_back(std::move(tile));
            }
        }
    }
    m.tiles.usable = int32_t(tiles.size());
    if (tiles.empty()) return m;
    std::sort(tiles.begin(), tiles.end(),
              [](const RealTile& l, const RealTile& r) { return l.structure < r.structure; });
    const size_t used = QuietTiles(tiles.size());
    std::vector<float> magnitudes;
    for (size_t i = 0; i < used; ++i) magnitudes.insert(magnitudes.end(), tiles[i].diagonal.begin(), tiles[i].diagonal.end());
    auto middle = magnitudes.begin() + std::ptrdiff_t(magnitudes.size() / 2);
    std::nth_element(magnitudes.begin(), middle, magnitudes.end());
    m.sigma = 0.5 * double(*middle) * kMadToSigma;
    return m;
}

// The noise of a component, read at `step` as `fine`, and on blocks 2, 4, ...
// up to kCoarsest times as large while the reading there is well above the
// finer one: compression removes the finest detail of noise first, and the
// coarser scale then tells its strength. White noise keeps the finest
// reading; texture grows with scale as well, hence the margin
// (kFineShortfall) and the limit (kCoarsest). Readings are in the units of the one
// at `step`: the mean of a 2x2 block halves white noise, and so does the
// diagonal detail read on those means.
double Reconcile(const std::vector<ConstPicture>& frames, Component c, int32_t step, double fine, bool& coarseTaken) {
    double reading = fine;
    for (int32_t scale = 2; scale <= kCoarsest; scale *= 2) {
        const Measure coarse = ComponentNoise(frames, c, step * scale);
        const double sigma = coarse.sigma * double(scale);
        if (!EnoughTiles(coarse.tiles) || reading >= kFineShortfall * sigma) break;
        reading = sigma;
        coarseTaken = true;
    }
    return reading;
}

}  // namespace

NoiseEstimate EstimateNoise(const std::vector<ConstPicture>& frames) {
    NoiseEstimate n;
    double* planes[3] = {&n.blue, &n.green, &n.red};
    for (int32_t p = 0; p < 3; ++p) {
        const Measure m = PlaneNoise(frames, p);
        *planes[p] = m.sigma;
        n.planeTiles[p] = m.tiles;
    }
    // Luma and both colour differences skip the same clipped pixels, so
    // their tiles are the same ones.
    const Measure luma = ComponentNoise(frames, Component::Luma, 1);
    n.luma = luma.sigma;
    n.pixelTiles = luma.tiles;
    n.cb = ComponentNoise(frames, Component::Cb, 1).sigma;
    n.cr = ComponentNoise(frames, Component::Cr, 1).sigma;
    const Measure cbBlocks = ComponentNoise(frames, Component::Cb, 2);
    n.cbBlocks = cbBlocks.sigma;
    n.blockTiles = cbBlocks.tiles;
    n.crBlocks = ComponentNoise(frames, Component::Cr, 2).sigma;

    // Luma on 2x2 blocks, and the colour differences' block noise on 4x4
    // blocks, tell noise whose finest detail compression removed. (Colour
    // planes are not read coarsely: subsampled colour noise is white only on
    // 2x2 blocks and would read twice too strong there.) Each plane carries at
    // least the luma noise.
    n.luma = Reconcile(frames, Component::Luma, 1, n.luma, n.coarseTaken);
    n.cbBlocks = Reconcile(frames, Component::Cb, 2, n.cbBlocks, n.coarseTaken);
    n.crBlocks = Reconcile(frames, Component::Cr, 2, n.crBlocks, n.coarseTaken);
    if (n.coarseTaken) {
        for (double* plane : planes) *plane = std::max(*plane, n.luma);
    }
    return n;
}

bool EnoughTiles(const TileCount& tiles) { return tiles.usable >= kFewestTiles; }

bool MeasuredClosely(const TileCount& tiles) {
    return EnoughTiles(tiles) && double(tiles.usable) >= kLeastUsableShare * double(tiles.seen);
}

bool IndependentPerPlane(const NoiseEstimate& n) {
    const double planes = std::sqrt((n.blue * n.blue + n.green * n.green + n.red * n.red) / 3.0);
    return planes <= 0.0 || n.luma < 0.8 * planes;
}

}  // namespace corvane::analysis
