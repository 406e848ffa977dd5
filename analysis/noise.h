// Noise of a clip per colour plane, measured on the finest wavelet detail
// (and the next coarser one, where compression removed the finest).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/picture.h"

namespace corvane::analysis {

// How many tiles a measure saw, and how many of them were clear enough of
// clipped values to be measured.
struct TileCount {
    int32_t seen = 0, usable = 0;
};

// Standard deviation of the noise in 8-bit picture units, per plane.
struct NoiseEstimate {
    double blue = 0.0;
    double green = 0.0;
    double red = 0.0;
    // The same noise seen as BT.601 luma and colour differences (Cb, Cr): on
    // single pixels, and for the colour differences also on the means of 2x2
    // blocks, where noise added before the colour was subsampled shows.
    double luma = 0.0;
    double cb = 0.0, cr = 0.0;
    double cbBlocks = 0.0, crBlocks = 0.0;
    // The tiles behind each measure: colour planes (blue, green, red),
    // luma and colour differences on single pixels, and on 2x2 blocks.
    TileCount planeTiles[3];
    TileCount pixelTiles, blockTiles;
    // Whether a reading above comes from the next coarser scale, because the
    // finest detail was too quiet for it: the noise is not white there
    // (compression removed its finest detail).
    bool coarseTaken = false;
};

// Whether a measure rests on enough tiles to be read at all, and whether
// besides most of its tiles were unclipped: a plane whose tiles are mostly
// clipped reads as quieter than it is (the tiles left are atypical).
bool EnoughTiles(const TileCount& tiles);
bool MeasuredClosely(const TileCount& tiles);

// Whether the noise of the three colour planes is independent, as sensor or
// added RGB noise is: luma then averages it down to about two thirds of a
// plane's deviation. Noise made in luma and colour differences (video
// codecs, YUV noise) moves the three planes together.
bool IndependentPerPlane(const NoiseEstimate& noise);

// Estimates the noise from a few frames. The diagonal detail of a 2x2 Haar
// step carries Gaussian noise at its own standard deviation; a robust median
// of its absolute values gives that deviation. Only the tiles that are
// quietest in horizontal and vertical detail (which is independent of the
// diagonal one for pure noise) are used, so that texture and edges do not
// count as noise; tiles with many clipped values are left out. A measure
// without any usable tile (frames smaller than one tile, or clipped
// throughout) gives 0, with no usable tiles counted. Luma and the colour
// differences' block noise are read once more on blocks twice as large;
// where the finest reading falls well short of that coarse one (noise whose
// finest detail a codec removed), the coarse one is taken, and every colour
// plane carries at least the luma noise.
NoiseEstimate EstimateNoise(const std::vector<ConstPicture>& frames);

}  // namespace corvane::analysis
