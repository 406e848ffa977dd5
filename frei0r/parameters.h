// The frei0r parameters of the corvane filter and how they map onto the
// settings: numbers from 0 to 1 (the frei0r convention) or switches over the
// fixed starting settings, or over a stored profile that the last parameter names.
#pragma once

extern "C" {
#include <frei0r.h>  // declares the entry points without C linkage of its own
}

#include <cstdint>
#include <span>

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
    kProfileParameter,  // after the settings, so that ffmpeg's list "frei0r=corvane:0.5|0.75" sets numbers
    // Past frames averaged in, one of kTemporalChoices; after the profile, so
    // that the positional lists written before it keep their meaning.
    kTemporalParameter,
    kParameterCount
};

// Name, type and explanation of a parameter; index out of range: nothing.
void DescribeParameter(int index, f0r_param_info_t& info);

// A numeric parameter's value for `settings`, and the settings for a value.
// Values outside 0 to 1 (or not numbers) are not taken: InRange says so first.
bool InRange(double value);
double ToParameter(int index, const TFilterSettings& settings);
void FromParameter(int index, double value, TFilterSettings& settings);

// A parameter that chooses among a few counts: each value and the count it
// stands for. A value between two goes to the nearer, halfway to the larger.
struct Choice {
    double value;
    int32_t count;
};
// Passes: 0.25 and up choose 4, 0.75 and up 16.
inline constexpr Choice kPassChoices[] = {{0.0, 1}, {0.5, 4}, {1.0, 16}};
// The temporal radius in past frames: 0 is off, a third of the scale a frame.
inline constexpr Choice kTemporalChoices[] = {{0.0, 0}, {1.0 / 3, 1}, {2.0 / 3, 2}, {1.0, 3}};
// The choices of a parameter; empty for one that is no choice.
std::span<const Choice> ChoicesOf(int index);
// The count that `value` of a choice parameter chooses (0 for other parameters).
int32_t ChosenCount(int index, double value);

}  // namespace corvane::frei0r
