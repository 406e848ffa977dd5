// corvane suggest: measures a clip's noise and suggests settings for it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/corvane/clip_sample.h"
#include "apps/corvane/commands.h"
#include "apps/corvane/options.h"
#include "profiles/starting_settings.h"

namespace corvane::app {

namespace {

// Printed to stdout for --help and to stderr after an argument error.
const char kUsage[] =
    "usage: corvane suggest [--passes N] [--json] [--save-profile NAME] CLIP\n"
    "       corvane suggest --raw --size WxH [--passes N] [--json] [--save-profile NAME] CLIP\n"
    "Measures the noise of CLIP's first frames and prints the settings predicted to leave the\n"
    "least error. --save-profile stores them as profile NAME; 'corvane denoise --auto' uses them\n"
    "directly. --passes N (1, 4 or 16) suggests settings for denoising in that many passes.\n";

// Filled by ParseArgs; an empty profile name means nothing is saved.
struct SuggestArgs {
    ClipSource source;
    bool json = false;
    std::string profile;
    // Checked by ParsePasses; the usage text names 1, 4 and 16.
    int32_t passes = 1;
};

// Returns 2 so that a caller can return it as the exit status; RunSuggest returns 1 instead when
// the suggestion itself fails.
int Fail(const std::string& message) {
    std::fprintf(stderr, "corvane suggest: %s\n", message.c_str());
    return 2;
}

// PSNR for an error in 8-bit units, where a zero MSE reports 99 dB. An MSE of 1 gives 10
// log10(65025), about 48.13 dB.
double Psnr(double mse) { return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0; }

// Empty when the arguments are sound, else the message.
std::string ParseArgs(int argc, char** argv, SuggestArgs& args) {
    // Options may come in any order, mixed with positionals; the first bad one ends parsing and
    // its message is returned.
    std::string error;
    std::vector<std::string> positional;
    bool haveSize = false;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--raw") == 0) {
            args.source.raw = true;
        } else if (std::strcmp(arg, "--json") == 0) {
            args.json = true;
        } else if (std::strcmp(arg, "--save-profile") == 0) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return error;
            args.profile = v;
        } else if (std::strcmp(arg, "--passes") == 0) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return error;
            if (!ParsePasses(v, args.passes, error)) return error;
        } else if (std::strcmp(arg, "--size") == 0) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return error;
            if (!ParseFrameSize(v, args.source.geometry.width, args.source.geometry.height)) {
                return std::string("bad frame size '") + v + "' (expected WxH, e.g. 720x480)";
            }
            haveSize = true;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return std::string("unknown option '") + arg + "'";
        } else {
            positional.push_back(arg);
        }
    }
    // There must be exactly one clip: none and two both fail here.
    if (positional.size() != 1) return "expected one CLIP";
    args.source.path = positional[0];
    // --raw and --size must come together, and --size alone and --raw alone each get their own
    // message.
    if (args.source.raw != haveSize) return args.source.raw ? "missing --size WxH" : "--size describes --raw input only";
    if (args.source.raw && !SetRawGeometry(args.source.geometry, 0, error)) return error;
    return {};
}

void Print(const analysis::Suggestion& s, bool json) {
    const TFilterSettings& f = s.settings;
    // The JSON goes on one line, and a PSNR that was not measured or predicted is written as null.
    // The to_string temporaries live until printf returns.
    if (json) {
        std::printf(
            "{\"noise\": {\"red\": %.2f, \"green\": %.2f, \"blue\": %.2f}, \"measured\": %s, \"LuminanceLevel\": %.0f, "
            "\"ColorLevel\": %.0f, \"SpotSize\": %d, \"Sharp\": %.2f, \"DynamicDeNoise\": %d, "
            "\"noisyPsnr\": %s, \"predictedPsnr\": %s}\n",
            s.noise.red, s.noise.green, s.noise.blue, s.measured ? "true" : "false", double(f.LuminanceLevel), double(f.ColorLevel), f.SpotSize,
            double(f.Sharp), f.DynamicDeNoise, s.measured ? std::to_string(Psnr(s.noisyMse)).c_str() : "null",
            s.predicted ? std::to_string(Psnr(s.predictedMse)).c_str() : "null");
        return;
    }
    if (s.measured) {
        std::printf("noise (8-bit units): red %.2f, green %.2f, blue %.2f\n", s.noise.red, s.noise.green, s.noise.blue);
    } else {
        std::printf("%s\n", analysis::kNoiseNotMeasured);
    }
    // Without a measurement the tool starts from the fixed settings.
    if (s.measured) {
        std::printf("suggested settings: %s%s\n", SettingsOptionsText(f).c_str(),
                    analysis::NearlyClean(s) ? " (nearly clean: 'corvane denoise' leaves its pictures as they are)" : "");
    } else {
        std::printf("fixed starting settings: %s\n", SettingsOptionsText(FixedStartingSettings()).c_str());
    }
    // A measured clip without a prediction says so; an unmeasured one has already printed
    // kNoiseNotMeasured.
    if (s.predicted) {
        std::printf("predicted PSNR: %.2f dB as it is, %.2f dB with these settings\n", Psnr(s.noisyMse),
                    Psnr(s.predictedMse));
    } else if (s.measured) {
        std::printf("no prediction of the PSNR: the noise cannot be measured closely enough for one\n");
    }
}

}  // namespace

int RunSuggest(int argc, char** argv) {
    // --help anywhere wins before any other argument is checked, so it works even beside a bad
    // option.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    SuggestArgs args;
    if (const std::string error = ParseArgs(argc, argv, args); !error.empty()) {
        Fail(error);
        std::fputs(kUsage, stderr);
        return 2;
    }
    analysis::Suggestion suggestion;
    std::string error;
    // Exit status is 1 for a clip that no suggestion can be made for, and 2 for bad arguments.
    if (!SuggestForClip(args.source, {.passes = args.passes}, suggestion, error)) {
        Fail(error);
        return 1;
    }
    Print(suggestion, args.json);
    // The output is flushed before saving, so a write error stops the command before any profile
    // is stored.
    if (std::fflush(stdout) != 0) return Fail("cannot write the output");
    if (args.profile.empty()) return 0;
    // As `corvane profiles save` would store them: a new instance's settings
    // with the suggested fields.
    TFilterSettings settings = NewProfileSettings();
    analysis::ApplySuggestion(suggestion, settings);
    // SaveProfile's result becomes the exit status.
    return SaveProfile(args.profile, settings);
}

}  // namespace corvane::app
