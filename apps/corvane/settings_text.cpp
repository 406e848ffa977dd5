/*
 * Pairs each stored field of a settings record with its key and printed text. Fractional values go
 * through NumberText with a point, SpotSize and AdvancedSettings print as whole numbers, and the
 * two switches print 1 for any non-zero value.
 */
#include "apps/corvane/settings_text.h"

#include "profiles/profile_file.h"

namespace corvane::app {

std::vector<StoredField> StoredFields(const TFilterSettings& s) {
    return {
        {"LuminanceLevel", NumberText(s.LuminanceLevel, '.')},
        {"LuminanceSmouth", NumberText(s.LuminanceSmouth, '.')},
        {"ColorLevel", NumberText(s.ColorLevel, '.')},
        {"ColorSmouth", NumberText(s.ColorSmouth, '.')},
        {"SpotSize", std::to_string(s.SpotSize)},
        {"Sharp", NumberText(s.Sharp, '.')},
        {"VHSDeNoise", s.VHSDeNoise != 0 ? "1" : "0"},
        {"DynamicDeNoise", s.DynamicDeNoise != 0 ? "1" : "0"},
        {"AdvancedSettings", std::to_string(static_cast<unsigned>(s.AdvancedSettings))},
    };
}

}  // namespace corvane::app
