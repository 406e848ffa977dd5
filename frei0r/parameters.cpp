/*
 * Converts between frei0r parameter values and filter settings. FieldOf ties six parameters to
 * settings fields. DescribeParameter, ToParameter and FromParameter use that field's label, kind
 * and run range, and fall back to the table or to no-ops for the other parameters. ChoicesOf and
 * ChosenCount turn the passes and temporal values into counts by picking the nearest listed
 * choice.
 */
#include "frei0r/parameters.h"

#include <algorithm>
#include <cmath>

namespace corvane::frei0r {

namespace {

// The settings field behind a parameter, or null for auto, passes, the
// profile and the temporal radius.
const SettingsField* FieldOf(int index) {
    // Only these six parameters have a settings field; auto, passes, profile and temporal fall to
    // null, and each caller must handle that case itself.
    switch (index) {
        case kLumaParameter: return &FieldNamed("LuminanceLevel");
        case kColorParameter: return &FieldNamed("ColorLevel");
        case kSpotSizeParameter: return &FieldNamed("SpotSize");
        case kSharpnessParameter: return &FieldNamed("Sharp");
        case kVhsParameter: return &FieldNamed("VHSDeNoise");
        case kDynamicParameter: return &FieldNamed("DynamicDeNoise");
        default: return nullptr;
    }
}

struct Description {
    const char* name;  // the field's label for settings parameters
    int type;
    const char* explanation;
};

// Indexed by Parameter, so entries must keep the enum's order and there must be exactly
// kParameterCount of them. A null name means the label comes from the settings field.
const Description kDescriptions[kParameterCount] = {
    {nullptr, F0R_PARAM_DOUBLE, "How much luma (brightness) noise to remove: 0 to 1 for levels 0 to 64"},
    {nullptr, F0R_PARAM_DOUBLE, "How much colour noise to remove: 0 to 1 for levels 0 to 64"},
    {nullptr, F0R_PARAM_DOUBLE,
     "Largest noise spots to remove: 0 to 1 for 0 to 6 wavelet levels (spots of 1 to 32 pixels)"},
    {nullptr, F0R_PARAM_DOUBLE, "Sharpness of the detail kept: 0 to 1 for 0.5 (soft) to 2.0 (sharp); 1/3 keeps it"},
    {nullptr, F0R_PARAM_BOOL, "Line filter for tape sources"},
    {nullptr, F0R_PARAM_BOOL,
     "Blend still areas with the previous frame (frames in order)"},
    {"auto", F0R_PARAM_BOOL,
     "Measure the noise of the first frames and use the settings suggested for it: they win over the luma, "
     "colour, spot size, sharpness and dynamic values set before it"},
    {"passes", F0R_PARAM_DOUBLE,
     "Passes over shifted copies of each frame, averaged: 0 for 1 pass, 0.5 for 4, 1 for 16 (cleaner, slower)"},
    {"profile", F0R_PARAM_STRING,
     "Name of a stored Corvane profile to start from; empty: the fixed starting settings. The other "
     "parameters change it"},
    {"temporal", F0R_PARAM_DOUBLE,
     "Past frames averaged in, motion-compensated, before the spatial filter: 0 off, 1/3 for 1 frame, 2/3 for 2, "
     "1 for 3 (cleaner, slower; a seek or a jump in time starts afresh)"},
};

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

bool InRange(double value) { return value >= 0.0 && value <= 1.0; }

void DescribeParameter(int index, f0r_param_info_t& info) {
    if (index < 0 || index >= kParameterCount) return;
    const SettingsField* field = FieldOf(index);
    info.name = field != nullptr ? field->label : kDescriptions[index].name;
    info.type = kDescriptions[index].type;
    info.explanation = kDescriptions[index].explanation;
}

// A numeric field maps onto 0..1 over the range a render runs; a switch is
// 0 or 1.
double ToParameter(int index, const TFilterSettings& s) {
    const SettingsField* field = FieldOf(index);
    if (field == nullptr) return 0.0;  // auto and temporal: off unless set; passes: one
    // The scale is linear over runLowest..highest, and values outside it clamp to 0 or 1. For
    // example, with a run range of 0.5 to 2.0, a value of 1.0 gives (1.0 - 0.5) / 1.5 = 1/3.
    const double lowest = field->runLowest, range = field->highest - field->runLowest;
    switch (field->kind) {
        case FieldKind::Integer: return Clamp01((double(FieldValue<int32_t>(s, *field)) - lowest) / range);
        case FieldKind::Switch: return FieldValue<uint8_t>(s, *field) != 0 ? 1.0 : 0.0;
        default: return Clamp01((double(FieldValue<float>(s, *field)) - lowest) / range);
    }
}

void FromParameter(int index, double value, TFilterSettings& s) {
    const SettingsField* field = FieldOf(index);
    // A NaN fails both comparisons in InRange, so it is dropped here just like an out-of-range
    // value, and the settings stay unchanged.
    if (field == nullptr || !InRange(value)) return;
    const double lowest = field->runLowest, range = field->highest - field->runLowest;
    switch (field->kind) {
        // lround rounds halves away from zero: over a 0 to 64 range, 0.5 gives 32 and 0.508 gives
        // lround(32.512) = 33.
        case FieldKind::Integer: SetField(s, *field, int32_t(std::lround(lowest + value * range))); break;
        // A switch turns on at 0.5 and above, so any in-range double maps to 0 or 1.
        case FieldKind::Switch: SetField<uint8_t>(s, *field, value >= 0.5 ? 1 : 0); break;
        default: SetField(s, *field, float(lowest + value * range)); break;
    }
}

std::span<const Choice> ChoicesOf(int index) {
    switch (index) {
        case kPassesParameter: return kPassChoices;
        case kTemporalParameter: return kTemporalChoices;
        default: return {};
    }
}

int32_t ChosenCount(int index, double value) {
    const std::span<const Choice> choices = ChoicesOf(index);
    // Parameters that are not choices always give a count of 0.
    if (choices.empty()) return 0;
    const Choice* nearest = &choices.front();
    // The `<=` lets a later choice win a tie, which sends halfway values to the larger count. For
    // passes, 0.25 is 0.25 from both 0.0 and 0.5, so 0.5 wins and gives 4. A NaN value never
    // compares true, so it keeps the first choice.
    for (const Choice& choice : choices) {
        if (std::abs(value - choice.value) <= std::abs(value - nearest->value)) nearest = &choice;
    }
    return nearest->count;
}

}  // namespace corvane::frei0r
