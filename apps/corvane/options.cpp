#include "apps/corvane/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace corvane::app {

bool ParseInt(const char* text, int64_t min, int64_t max, int64_t& out) {
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max) return false;
    out = value;
    return true;
}

bool ParseDouble(const char* text, double min, double max, double& out) {
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < min || value > max) return false;
    out = value;
    return true;
}

bool ParseSeconds(const char* text, double& seconds) {
    if (text == nullptr) return false;
    std::string rest = text;
    double total = 0;
    // Hours and minutes before the colons, each a whole number.
    for (int parts = 0; parts < 2; ++parts) {
        const size_t colon = rest.find(':');
        if (colon == std::string::npos) break;
        int64_t whole = 0;
        if (!ParseInt(rest.substr(0, colon).c_str(), 0, INT32_MAX, whole)) return false;
        total = total * 60 + double(whole);
        rest.erase(0, colon + 1);
    }
    double last = 0;
    if (rest.empty() || rest[0] == '-' || !ParseDouble(rest.c_str(), 0, 1e9, last)) return false;
    seconds = total * 60 + last;
    return true;
}

bool ParseFrameSize(const char* text, int32_t& width, int32_t& height) {
    if (text == nullptr) return false;
    const char* x = std::strchr(text, 'x');
    if (x == nullptr) return false;
    const std::string w(text, x);
    int64_t wv = 0, hv = 0;
    if (!ParseInt(w.c_str(), 1, INT32_MAX, wv) || !ParseInt(x + 1, 1, INT32_MAX, hv)) return false;
    width = int32_t(wv);
    height = int32_t(hv);
    return true;
}

const char* OptionValue(int argc, char** argv, int& i, std::string& error) {
    if (i + 1 >= argc) {
        error = std::string("option ") + argv[i] + " needs a value";
        return nullptr;
    }
    return argv[++i];
}

namespace {

// The settings options, each on one field of the record. A number is taken
// over the field's range, but --spot also takes 0 (every level off), which
// the engine runs though profile files cannot hold it.
struct SettingsOption {
    const char* name;
    const SettingsField* field;
    std::optional<double> lowest = std::nullopt;  // when below the field's own
};

const SettingsOption kSettingsOptions[] = {
    {"--luma", &FieldNamed("LuminanceLevel")},
    {"--color", &FieldNamed("ColorLevel")},
    {"--spot", &FieldNamed("SpotSize"), 0.0},
    {"--sharp", &FieldNamed("Sharp")},
    {"--vhs", &FieldNamed("VHSDeNoise")},
    {"--dynamic", &FieldNamed("DynamicDeNoise")},
    {"--advanced", &FieldNamed("AdvancedSettings")},
};

// A bound as the tool shows it: "0", "64", "0.5".
std::string BoundText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Parses the value of a number option for `field` and stores it.
bool ApplyNumber(const SettingsOption& option, const SettingsField& field, const char* text,
                 TFilterSettings& settings, std::string& error) {
    const double lowest = option.lowest.value_or(field.lowest);
    const bool whole = field.kind == FieldKind::Integer;
    double value = 0;
    int64_t wholeValue = 0;
    const bool ok = whole ? ParseInt(text, int64_t(lowest), int64_t(field.highest), wholeValue)
                          : ParseDouble(text, lowest, field.highest, value);
    if (!ok) {
        error = std::string("bad value '") + text + "' for " + option.name + " (expected " +
                (whole ? "a whole number" : "a number") + " from " + BoundText(lowest) + " to " +
                BoundText(field.highest) + ")";
        return false;
    }
    if (whole) {
        SetField(settings, field, int32_t(wholeValue));
    } else {
        SetField(settings, field, float(value));
    }
    return true;
}

}  // namespace

std::string SettingsOptionsText(const TFilterSettings& settings) {
    std::string text;
    for (const SettingsOption& option : kSettingsOptions) {
        const SettingsField& field = *option.field;
        if (field.kind == FieldKind::Flags) continue;  // the dialog's layout, not the render's
        if (!text.empty()) text += ' ';
        if (field.kind == FieldKind::Switch) {
            text += FieldValue<uint8_t>(settings, field) != 0 ? option.name : "--no-" + std::string(option.name + 2);
        } else if (field.kind == FieldKind::Integer) {
            text += std::string(option.name) + ' ' + std::to_string(FieldValue<int32_t>(settings, field));
        } else {
            text += std::string(option.name) + ' ' + BoundText(double(FieldValue<float>(settings, field)));
        }
    }
    return text;
}

OptionResult ApplySettingsOption(int argc, char** argv, int& i, TFilterSettings& settings, std::string& error) {
    for (const SettingsOption& option : kSettingsOptions) {
        const SettingsField& field = *option.field;
        const bool isSwitch = field.kind == FieldKind::Switch || field.kind == FieldKind::Flags;
        // A switch also comes as --no-NAME, which turns off what a profile or
        // the default settings file turned on.
        if (isSwitch && std::strncmp(argv[i], "--no-", 5) == 0 && std::strcmp(argv[i] + 5, option.name + 2) == 0) {
            SetField<uint8_t>(settings, field, 0);
            return OptionResult::Applied;
        }
        if (std::strcmp(argv[i], option.name) != 0) continue;
        if (isSwitch) {
            SetField<uint8_t>(settings, field, 1);
            return OptionResult::Applied;
        }
        const char* text = OptionValue(argc, argv, i, error);
        if (text == nullptr) return OptionResult::Error;
        return ApplyNumber(option, field, text, settings, error) ? OptionResult::Applied : OptionResult::Error;
    }
    return OptionResult::NotMine;
}

}  // namespace corvane::app
