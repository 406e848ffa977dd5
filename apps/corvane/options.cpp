/*
 * Parsing helpers for the tool's command line, with the settings options driven by the table
 * kSettingsFields. Each field in the table that names an option is reached as --NAME, and switches
 * also as --no-NAME. A number field is parsed over its run range and stored with SetField, and the
 * same table gives the help text. SplitOptionValues turns --name=value into two arguments, so
 * functions that take a value from the next argument through OptionValue see both forms alike.
 * Each Parse function writes its output only on success.
 */
#include "apps/corvane/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>
#include <string>

#include "engine/denoiser.h"
#include "profiles/starting_settings.h"

namespace corvane::app {

bool ParseInt(const char* text, int64_t min, int64_t max, int64_t& out) {
    // An empty text would pass the end check below as 0, because strtoll leaves end at the start,
    // so it is refused here.
    if (text == nullptr || *text == '\0') return false;
    // errno is cleared so that only an overflow from this call, which strtoll reports as ERANGE,
    // is caught.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    // The end check refuses trailing text such as "12px".
    if (errno != 0 || *end != '\0' || value < min || value > max) return false;
    out = value;
    return true;
}

bool ParseDouble(const char* text, double min, double max, double& out) {
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // isfinite refuses the "inf" and "nan" that strtod accepts.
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
        // Unlike ParseTime, hours and minutes here have no limit of 59, so "1:90" gives 150 s.
        if (!ParseInt(rest.substr(0, colon).c_str(), 0, INT32_MAX, whole)) return false;
        total = total * 60 + double(whole);
        rest.erase(0, colon + 1);
    }
    double last = 0;
    // The '-' check refuses "-0", which ParseDouble would take because -0.0 is not below 0. A
    // third colon stays in rest and fails to parse. Example: "1:02:03.5" gives (1*60+2)*60+3.5 =
    // 3723.5 s.
    if (rest.empty() || rest[0] == '-' || !ParseDouble(rest.c_str(), 0, 1e9, last)) return false;
    seconds = total * 60 + last;
    return true;
}

bool ParseFrameSize(const char* text, int32_t& width, int32_t& height) {
    if (text == nullptr) return false;
    // Splits at the first 'x', as in "1920x1080". An empty side, or a second x as in "1x2x3",
    // fails ParseInt.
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
    // When the value is missing, i is left as it is.
    if (i + 1 >= argc) {
        error = std::string("option ") + argv[i] + " needs a value";
        return nullptr;
    }
    return argv[++i];
}

namespace {

// A bound as the tool shows it: "0", "64", "0.5".
std::string BoundText(double value) {
    char text[32];
    // %g gives the short form, for example 0.5 as "0.5" and 64 as "64".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Parses the value of a number option for `field` and stores it. A number
// is taken over the range a render runs (--spot also takes 0, every level
// off, though profile files cannot hold it).
bool ApplyNumber(const SettingsField& field, const char* text, TFilterSettings& settings, std::string& error) {
    const double lowest = field.runLowest;
    const bool whole = field.kind == FieldKind::Integer;
    double value = 0;
    int64_t wholeValue = 0;
    // Whole-number bounds are the float bounds cast to int64_t, which drops any fraction.
    const bool ok = whole ? ParseInt(text, int64_t(lowest), int64_t(field.highest), wholeValue)
                          : ParseDouble(text, lowest, field.highest, value);
    if (!ok) {
        error = std::string("bad value '") + text + "' for --" + field.option + " (expected " +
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

std::string SettingsOptionsHelp() {
    const TFilterSettings fixed = FixedStartingSettings();
    const TFilterSettings builtIn = BuiltInSettings();
    std::string text;
    for (const SettingsField& field : kSettingsFields) {
        // Flags fields are left out of the help, although ApplySettingsOption takes them as
        // switches.
        if (field.option == nullptr || field.kind == FieldKind::Flags) continue;
        const bool isSwitch = field.kind == FieldKind::Switch;
        const auto value = [&](const TFilterSettings& s) {
            if (isSwitch) return std::string(FieldValue<uint8_t>(s, field) != 0 ? "on" : "off");
            if (field.kind == FieldKind::Integer) return std::to_string(FieldValue<int32_t>(s, field));
            return BoundText(double(FieldValue<float>(s, field)));
        };
        std::string name = std::string(isSwitch ? "--[no-]" : "--") + field.option + (isSwitch ? "" : " N");
        // Pads the name to 17 columns, and adds at least one space after a longer name, so that
        // the labels line up.
        name.resize(std::max<size_t>(name.size() + 1, 17), ' ');
        text += "  " + name + field.label + ": ";
        if (!isSwitch) {
            text += BoundText(field.runLowest) + " to " + BoundText(field.highest) +
                    (field.kind == FieldKind::Float ? "" : ", whole") + "; ";
        }
        // Each line ends with the field's value in the fixed starting settings and in the
        // plug-in's built-in settings.
        text += "fixed start " + value(fixed) + ", plug-in " + value(builtIn) + "\n";
    }
    return text;
}

std::vector<std::string> SplitOptionValues(int argc, char** argv) {
    std::vector<std::string> args;
    bool options = true;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // The "--" argument itself is kept unchanged, and every argument after it stays whole even
        // when it holds an '='.
        if (arg == "--") options = false;
        const size_t equals = arg.find('=');
        // --plugin's value is optional, so only its = form can name any path.
        const bool optionalValue = arg.compare(0, 9, "--plugin=") == 0;
        // The check equals > 2 keeps "--=x" whole. Only the first '=' splits, so "--a=b=c" becomes
        // "--a" and "b=c".
        if (options && !optionalValue && arg.size() > 2 && arg.compare(0, 2, "--") == 0 && equals != std::string::npos && equals > 2) {
            args.push_back(arg.substr(0, equals));
            args.push_back(arg.substr(equals + 1));
        } else {
            args.push_back(arg);
        }
    }
    return args;
}

// The settings options are the fields of the record that name one.
OptionResult ApplySettingsOption(int argc, char** argv, int& i, TFilterSettings& settings, std::string& error) {
    const char* arg = argv[i];
    // An argument not starting with "--" is left to other parsers.
    if (std::strncmp(arg, "--", 2) != 0) return OptionResult::NotMine;
    for (const SettingsField& field : kSettingsFields) {
        if (field.option == nullptr) continue;
        const bool isSwitch = field.kind == FieldKind::Switch || field.kind == FieldKind::Flags;
        // A switch also comes as --no-NAME, which turns off what a profile or
        // the default settings file turned on.
        if (isSwitch && std::strncmp(arg, "--no-", 5) == 0 && std::strcmp(arg + 5, field.option) == 0) {
            SetField<uint8_t>(settings, field, 0);
            return OptionResult::Applied;
        }
        if (std::strcmp(arg + 2, field.option) != 0) continue;
        if (isSwitch) {
            SetField<uint8_t>(settings, field, 1);
            return OptionResult::Applied;
        }
        // Moves i onto the value.
        const char* text = OptionValue(argc, argv, i, error);
        if (text == nullptr) return OptionResult::Error;
        return ApplyNumber(field, text, settings, error) ? OptionResult::Applied : OptionResult::Error;
    }
    return OptionResult::NotMine;
}

bool ParsePasses(const char* text, int32_t& passes, std::string& error) {
    int64_t value = 0;
    // The range check comes first, so the cast to int32_t is exact before ValidPassCount sees the
    // value.
    if (!ParseInt(text, 1, 16, value) || !ValidPassCount(int32_t(value))) {
        error = std::string("bad value '") + text + "' for --passes (expected 1, 4 or 16)";
        return false;
    }
    passes = int32_t(value);
    return true;
}

}  // namespace corvane::app
