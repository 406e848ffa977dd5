// Command-line parsing shared by the corvane subcommands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/filter_settings.h"

namespace corvane::app {

// Whole-string number parsing: no trailing text, within [min, max].
bool ParseInt(const char* text, int64_t min, int64_t max, int64_t& out);
bool ParseDouble(const char* text, double min, double max, double& out);

// A time in seconds: "SS[.f]", "MM:SS[.f]" or "HH:MM:SS[.f]", not negative.
bool ParseSeconds(const char* text, double& seconds);

// "WxH" with both sides at least 1.
bool ParseFrameSize(const char* text, int32_t& width, int32_t& height);

// The value of --passes: 1, 4 or 16. False with `error` set for any other.
bool ParsePasses(const char* text, int32_t& passes, std::string& error);

enum class OptionResult { Applied, NotMine, Error };

// Applies one filter-settings option at argv[i] (--luma L, --color C,
// --spot S, --sharp X, --vhs, --dynamic, --advanced), advancing i past its
// value. NotMine leaves everything unchanged; Error sets `error`.
OptionResult ApplySettingsOption(int argc, char** argv, int& i, TFilterSettings& settings, std::string& error);

// The settings options with their ranges and defaults, one line each
// ("  --luma N       luma level: 0 to 64, whole; fixed start 8, plug-in 20"),
// from the settings field table.
std::string SettingsOptionsHelp();

// The arguments with each "--name=value" before a lone "--" split into
// "--name" and "value", so that every option takes either form.
std::vector<std::string> SplitOptionValues(int argc, char** argv);

// The value of the option at argv[i], advancing i; null (with `error` set)
// when the value is missing.
const char* OptionValue(int argc, char** argv, int& i, std::string& error);

}  // namespace corvane::app
