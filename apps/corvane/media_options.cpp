#include "apps/corvane/media_options.h"

#include <cmath>
#include <cstring>

namespace corvane::app {

bool ParseBitRate(const char* text, int64_t& bitsPerSecond) {
    if (text == nullptr || *text == '\0') return false;
    std::string number(text);
    double scale = 1;
    switch (number.back()) {
        case 'k': case 'K': scale = 1e3; break;
        case 'M': scale = 1e6; break;
        case 'G': scale = 1e9; break;
        default: break;
    }
    if (scale != 1) number.pop_back();
    double value = 0;
    if (!ParseDouble(number.c_str(), 0, 1e12, value)) return false;
    const double bits = std::round(value * scale);
    if (bits < 1 || bits > 1e12) return false;
    bitsPerSecond = int64_t(bits);
    return true;
}

OptionResult ApplyMediaOption(int argc, char** argv, int& i, MediaOptions& options, std::string& error) {
    const char* arg = argv[i];
    EncodeOptions& encode = options.encode;
    if (std::strcmp(arg, "--lossless") == 0) {
        encode.lossless = true;
        return OptionResult::Applied;
    }
    if (std::strcmp(arg, "--quiet") == 0) {
        options.quiet = true;
        return OptionResult::Applied;
    }
    std::string* text = nullptr;
    if (std::strcmp(arg, "--codec") == 0) text = &encode.codec;
    if (std::strcmp(arg, "--format") == 0) text = &encode.format;
    if (std::strcmp(arg, "--preset") == 0) text = &encode.preset;
    const bool isNumber = std::strcmp(arg, "--crf") == 0 || std::strcmp(arg, "--bitrate") == 0 ||
                          std::strcmp(arg, "--threads") == 0;
    if (text == nullptr && !isNumber) return OptionResult::NotMine;

    const char* value = OptionValue(argc, argv, i, error);
    if (value == nullptr) return OptionResult::Error;
    if (text != nullptr) {
        if (*value == '\0') {
            error = std::string("option ") + arg + " needs a value";
            return OptionResult::Error;
        }
        *text = value;
        return OptionResult::Applied;
    }
    bool ok = true;
    const char* expected = "";
    if (std::strcmp(arg, "--crf") == 0) {
        double crf = 0;
        ok = ParseDouble(value, 0, 100, crf);
        encode.crf = value;
        expected = "a number from 0 to 100";
    } else if (std::strcmp(arg, "--bitrate") == 0) {
        ok = ParseBitRate(value, encode.bitRate);
        expected = "bits per second, e.g. 2500000, 2500k or 2.5M";
    } else {
        int64_t threads = 0;
        ok = ParseInt(value, 1, 256, threads);
        options.threads = int32_t(threads);
        expected = "a whole number from 1 to 256";
    }
    if (!ok) {
        error = std::string("bad value '") + value + "' for " + arg + " (expected " + expected + ")";
        return OptionResult::Error;
    }
    return OptionResult::Applied;
}

}  // namespace corvane::app
