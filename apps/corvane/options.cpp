#include "apps/corvane/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

// The ranges that the settings dialog can produce.
struct NumberOption {
    const char* name;
    double min, max;
    bool whole;
    const char* expected;
    void (*store)(TFilterSettings&, double);
};

const NumberOption kNumberOptions[] = {
    {"--luma", 0, 64, false, "a number from 0 to 64", [](TFilterSettings& s, double v) { s.LuminanceLevel = float(v); }},
    {"--color", 0, 64, false, "a number from 0 to 64", [](TFilterSettings& s, double v) { s.ColorLevel = float(v); }},
    {"--spot", 0, 6, true, "a whole number from 0 to 6", [](TFilterSettings& s, double v) { s.SpotSize = int32_t(v); }},
    {"--sharp", 0.5, 2.0, false, "a number from 0.5 to 2", [](TFilterSettings& s, double v) { s.Sharp = float(v); }},
};

}  // namespace

OptionResult ApplySettingsOption(int argc, char** argv, int& i, TFilterSettings& settings, std::string& error) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--vhs") == 0) {
        settings.VHSDeNoise = 1;
        return OptionResult::Applied;
    }
    if (std::strcmp(arg, "--dynamic") == 0) {
        settings.DynamicDeNoise = 1;
        return OptionResult::Applied;
    }
    if (std::strcmp(arg, "--advanced") == 0) {
        settings.AdvancedSettings = 1;
        return OptionResult::Applied;
    }
    for (const NumberOption& option : kNumberOptions) {
        if (std::strcmp(arg, option.name) != 0) continue;
        const char* text = OptionValue(argc, argv, i, error);
        if (text == nullptr) return OptionResult::Error;
        double value = 0;
        int64_t whole = 0;
        const bool ok = option.whole ? ParseInt(text, int64_t(option.min), int64_t(option.max), whole)
                                     : ParseDouble(text, option.min, option.max, value);
        if (!ok) {
            error = std::string("bad value '") + text + "' for " + option.name + " (expected " + option.expected + ")";
            return OptionResult::Error;
        }
        option.store(settings, option.whole ? double(whole) : value);
        return OptionResult::Applied;
    }
    return OptionResult::NotMine;
}

}  // namespace corvane::app
