#include "frei0r/parameters.h"

#include <algorithm>
#include <cmath>

namespace corvane::frei0r {

namespace {

struct Description {
    const char* name;
    int type;
    const char* explanation;
};

const Description kDescriptions[kParameterCount] = {
    {"luma level", F0R_PARAM_DOUBLE, "How much luma (brightness) noise to remove: 0 to 1 for levels 0 to 64"},
    {"color level", F0R_PARAM_DOUBLE, "How much colour noise to remove: 0 to 1 for levels 0 to 64"},
    {"spot size", F0R_PARAM_DOUBLE,
     "Largest noise spots to remove: 0 to 1 for 0 to 6 wavelet levels (spots of 1 to 32 pixels)"},
    {"sharpness", F0R_PARAM_DOUBLE, "Sharpness of the detail kept: 0 to 1 for 0.5 (soft) to 2.0 (sharp); 1/3 keeps it"},
    {"VHS processing", F0R_PARAM_BOOL, "Line filter for tape sources"},
    {"dynamic reduction", F0R_PARAM_BOOL,
     "Blend still areas with the previous frame (frames in order)"},
    {"auto", F0R_PARAM_BOOL,
     "Measure the noise of the first frames and use the settings suggested for it (the other parameters "
     "still override)"},
    {"profile", F0R_PARAM_STRING,
     "Name of a stored Corvane profile to start from; empty: the built-in defaults. The other parameters "
     "change it"},
};

// Whole levels and level counts map onto 0..1 by their range.
constexpr double kLevelMax = 64;
constexpr double kSpotMax = 6;
constexpr double kSharpMin = 0.5, kSharpMax = 2.0;

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

bool InRange(double value) { return value >= 0.0 && value <= 1.0; }

void DescribeParameter(int index, f0r_param_info_t& info) {
    if (index < 0 || index >= kParameterCount) return;
    info.name = kDescriptions[index].name;
    info.type = kDescriptions[index].type;
    info.explanation = kDescriptions[index].explanation;
}

double ToParameter(int index, const TFilterSettings& s) {
    switch (index) {
        case kLumaParameter: return Clamp01(double(s.LuminanceLevel) / kLevelMax);
        case kColorParameter: return Clamp01(double(s.ColorLevel) / kLevelMax);
        case kSpotSizeParameter: return Clamp01(double(s.SpotSize) / kSpotMax);
        case kSharpnessParameter: return Clamp01((double(s.Sharp) - kSharpMin) / (kSharpMax - kSharpMin));
        case kVhsParameter: return s.VHSDeNoise != 0 ? 1.0 : 0.0;
        case kDynamicParameter: return s.DynamicDeNoise != 0 ? 1.0 : 0.0;
        case kAutoParameter: return 0.0;  // off unless set
        default: return 0;
    }
}

void FromParameter(int index, double v, TFilterSettings& s) {
    if (!InRange(v)) return;
    switch (index) {
        case kLumaParameter: s.LuminanceLevel = float(v * kLevelMax); break;
        case kColorParameter: s.ColorLevel = float(v * kLevelMax); break;
        case kSpotSizeParameter: s.SpotSize = int32_t(std::lround(v * kSpotMax)); break;
        case kSharpnessParameter: s.Sharp = float(kSharpMin + v * (kSharpMax - kSharpMin)); break;
        case kVhsParameter: s.VHSDeNoise = v >= 0.5 ? 1 : 0; break;
        case kDynamicParameter: s.DynamicDeNoise = v >= 0.5 ? 1 : 0; break;
        default: break;
    }
}

}  // namespace corvane::frei0r
