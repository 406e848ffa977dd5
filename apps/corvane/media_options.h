// The options of `corvane denoise` for media files: how OUT is encoded, how
// many plug-in instances run, and whether progress is shown.
#pragma once

#include <cstdint>
#include <string>

#include "apps/corvane/options.h"

namespace corvane::app {

struct EncodeOptions {
    std::string codec;   // encoder name; empty: the input's codec, else the format's default
    std::string format;  // output format name; empty: from OUT's file name
    std::string crf;     // constant-quality value for the encoder, as given
    int64_t bitRate = 0; // bits per second; 0: the encoder's default
    std::string preset;  // the encoder's speed preset, as given
    bool lossless = false;
};

struct MediaOptions {
    EncodeOptions encode;
    int32_t threads = 0;  // plug-in instances; 0: one per processor core
    bool quiet = false;
};

// Applies one media option at argv[i] (--codec, --format, --crf, --bitrate,
// --preset, --lossless, --threads, --quiet), advancing i past its value.
OptionResult ApplyMediaOption(int argc, char** argv, int& i, MediaOptions& options, std::string& error);

// "2500000", "2500k", "2.5M": bits per second, at least 1.
bool ParseBitRate(const char* text, int64_t& bitsPerSecond);

}  // namespace corvane::app
