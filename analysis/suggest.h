// Settings chosen for a clip's noise by predicting, without a clean picture,
// the error each candidate would leave.
#pragma once

#include <cstdint>
#include <vector>

#include "abi/filter_settings.h"
#include "engine/picture.h"
#include "analysis/noise.h"
#include "engine/cpu.h"

namespace corvane::analysis {

struct Suggestion {
    NoiseEstimate noise;         // as measured
    bool measured = false;       // false: no plane could be measured, the settings are the built-in ones
    TFilterSettings settings{};  // the built-in block with the chosen fields set
    double predictedMse = 0.0;   // per value, 8-bit units squared
    bool predicted = false;      // whether predictedMse is sure enough to be shown
    double noisyMse = 0.0;       // the error of leaving the clip as it is
    int32_t candidatesTried = 0;
};

struct SuggestLimits {
    int32_t cropSide = 256;  // side of the centre crop that is searched on (half as long again for noise per plane)
    uint32_t seed = 1;       // of the probe pattern: the same clip gives the same answer
    CpuFeatures cpu = DetectCpuFeatures();  // the kernels the candidates are tried with
    int32_t passes = 1;      // the multi-pass count the settings are for
    // Whether to predict the error on the whole frames (Suggestion::predictedMse
    // and predicted): two more runs over them, which the settings do not need.
    bool predict = true;
};

// Why a suggestion keeps the built-in settings (Suggestion::measured false).
inline constexpr char kNoiseNotMeasured[] =
    "the noise cannot be measured: too little of the picture is free of clipped (pure black or white) "
    "values, or the frames are too small";

// Predicted mean squared error of `settings` on the frames (a sequence, in
// order) whose noise is `noise`: Stein's unbiased risk estimate with the
// engine as a black box, its divergence probed with one random +-1 pattern.
double PredictError(const std::vector<ConstPicture>& frames, const NoiseEstimate& noise,
                    const TFilterSettings& settings, uint32_t seed = 1, const CpuFeatures& cpu = DetectCpuFeatures(),
                    int32_t passes = 1);

// Measures the noise of the frames and searches spot size, luma and colour
// levels, sharpness and dynamic reduction for the smallest predicted error on
// a centre crop. Noise independent per colour plane is modelled as such;
// noise made in luma and colour differences (video) as luma noise plus
// colour noise per pixel and per 2x2 block. A plane with noticeable noise
// keeps a level of at least twice its deviation. A colour plane that clipping
// hides (too few unclipped tiles, or mostly clipped ones and a deviation well
// below the others') is taken to be as noisy as the noisiest plane, and no
// prediction is made then; where no plane has enough tiles, the few there
// are give a rough reading (no prediction either). The frames should be consecutive
// ones of the clip.
Suggestion SuggestSettings(const std::vector<ConstPicture>& frames, const SuggestLimits& limits = {});

// Whether the clip has too little noise for the filter to help with: below
// the deviation (1 in 8-bit units) under which the suggestion leaves a plane
// untreated, in every plane.
bool NearlyClean(const Suggestion& suggestion);

// The largest deviation measured over the three planes, 8-bit units.
double LargestNoise(const Suggestion& suggestion);

// Copies the fields a suggestion chooses into `settings`; the others stay,
// and all stay where no noise could be measured.
void ApplySuggestion(const Suggestion& suggestion, TFilterSettings& settings);

}  // namespace corvane::analysis
