// Building and describing profiles in tests.
#pragma once

#include <sstream>
#include <string>

#include "profiles/profile.h"

namespace corvane {

inline TProfile MakeProfile(const std::string& name, float luma, float color, int32_t spot, float sharp, bool vhs,
                            bool dynamic, uint8_t advanced) {
    TProfile p;
    p.Name = name;
    p.Settings.LuminanceLevel = luma;
    p.Settings.LuminanceSmouth = 10;
    p.Settings.ColorLevel = color;
    p.Settings.ColorSmouth = 10;
    p.Settings.SpotSize = spot;
    p.Settings.Sharp = sharp;
    p.Settings.VHSDeNoise = vhs ? 1 : 0;
    p.Settings.DynamicDeNoise = dynamic ? 1 : 0;
    p.Settings.AdvancedSettings = advanced;
    return p;
}

// prefix followed by the number (written so as not to trip GCC 12's false
// -Wrestrict warning on "literal" + std::string).
inline std::string Numbered(const char* prefix, int number) {
    std::string name = prefix;
    name += std::to_string(number);
    return name;
}

// "name: the nine stored fields | the four preview fields", for comparing
// profiles in expectations and reading them in failure messages.
inline std::string Describe(const TProfile& p) {
    const TFilterSettings& s = p.Settings;
    std::ostringstream out;
    out.precision(9);
    out << p.Name << ": " << s.LuminanceLevel << ' ' << s.LuminanceSmouth << ' ' << s.ColorLevel << ' '
        << s.ColorSmouth << ' ' << s.SpotSize << ' ' << s.Sharp << ' ' << int(s.VHSDeNoise) << ' '
        << int(s.DynamicDeNoise) << ' ' << int(s.AdvancedSettings) << " | " << s.PreviewScaleX << ' '
        << s.PreviewScaleY << ' ' << s.PreviewCenterX << ' ' << s.PreviewCenterY;
    return out.str();
}

inline std::vector<std::string> DescribeAll(const TProfiles& list, int32_t count) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < count; ++i) out.push_back(Describe(list[i]));
    return out;
}

}  // namespace corvane
