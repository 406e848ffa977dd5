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
};

// Estimates the noise from a few frames. The diagonal detail of a 2x2 Haar
// step carries Gaussian noise at its own standard deviation; a robust median
// of its absolute values gives that deviation. Only the tiles that are
// quietest in horizontal and vertical detail (which is independent of the
// diagonal one for pure noise) are used, so that texture and edges do not
// count as noise; tiles with many clipped values are left out. Frames
// smaller than one tile give 0.
NoiseEstimate EstimateNoise(const std::vector<FrameView>& frames);

}  // namespace corvane::analysis
