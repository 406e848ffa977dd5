// Noise of a clip per colour plane, measured on the finest wavelet detail.
#pragma once

#include <vector>

#include "analysis/frame_view.h"

namespace corvane::analysis {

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
};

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
// count as noise; tiles with many clipped values are left out. Frames
// smaller than one tile give 0.
NoiseEstimate EstimateNoise(const std::vector<FrameView>& frames);

}  // namespace corvane::analysis
