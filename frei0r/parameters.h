// The frei0r parameters of the corvane filter and how they map onto the
// settings: numbers from 0 to 1 (the frei0r convention) or switches over the
// fixed starting settings, or over a stored profile that the last parameter names.
#pragma once

extern "C" {
#include <frei0r.h>  // declares the entry points without C linkage of its own
}

#include <cstdint>

#include "abi/filter_settings.h"

namespace corvane::frei0r {

enum Parameter {
    kLumaParameter,
    kColorParameter,
    kSpotSizeParameter,
    kSharpnessParameter,
    kVhsParameter,
    kDynamicParameter,
    kAutoParameter,     // settings suggested for the first frames of the stream
    kPassesParameter,   // passes over shifted copies of each frame, one of kPassChoices
    kProfileParameter,  // last, so that ffmpeg's list "frei0r=corvane:0.5|0.75" sets numbers
    kParameterCount
};

// Name, type and explanation of a parameter; index out of range: nothing.
void DescribeParameter(int index, f0r_param_info_t& info);

// A numeric parameter's value for `settings`, and the settings for a value.
// Values outside 0 to 1 (or not numbers) are not taken: InRange says so first.
bool InRange(double value);
double ToParameter(int index, const TFilterSettings& settings);
void FromParameter(int index, double value, TFilterSettings& settings);

// The values of the passes parameter and the pass counts they choose; a
// value between two goes to the nearer (0.25 and up: 4, 0.75 and up: 16).
struct PassChoice {
    double value;
    int32_t passes;
};
inline constexpr PassChoice kPassChoices[] = {{0.0, 1}, {0.5, 4}, {1.0, 16}};
int32_t PassCount(double value);

}  // namespace corvane::frei0r
