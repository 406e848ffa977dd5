// The options of `corvane denoise` for media files: how OUT is encoded, how
// many plug-in instances run, and whether progress is shown.
#pragma once

#include <cstdint>
#include <string>

#include "apps/corvane/options.h"

namespace corvane::app {

// Interlaced pictures: as the input says (Auto), or as the user says.
enum class FieldOrder { Auto, Progressive, TopFirst, BottomFirst };

struct EncodeOptions {
    std::string codec;   // encoder name; empty: the input's codec, else the format's default
    std::string format;  // output format name; empty: from OUT's file name
    std::string crf;     // constant-quality value for the encoder, as given
    int64_t bitRate = 0; // bits per second; 0: the encoder's default
    std::string preset;  // the encoder's speed preset, as given
    std::string quality; // --quality: the encoder's own quality scale (CRF or quantiser), as given
    bool lossless = false;
    FieldOrder fields = FieldOrder::Auto;
};

// Which part of IN is denoised, as ffmpeg's -ss, -t and -frames:v choose it.
struct TrimOptions {
    int64_t startUs = 0;      // microseconds from the start of IN
    int64_t durationUs = -1;  // -1: to the end
    int64_t frames = -1;      // -1: every frame
};


struct MediaOptions {
    EncodeOptions encode;
    TrimOptions trim;
    int32_t threads = 0;   // plug-in instances; 0: one per processor core
    int32_t videoStream = 0;  // which of IN's video streams is denoised, from 0
    bool noAudio = false, noSubtitles = false;
    bool strict = false;   // a damaged picture ends the run instead of being concealed
    bool quiet = false;
    std::string progress;  // --progress: a file or "-" for key=value progress; empty: none
};

// Applies one media option at argv[i] (the encoding options, the part to
// denoise, the streams to keep, --threads, --quiet, --progress), advancing i
// past its value.
OptionResult ApplyMediaOption(int argc, char** argv, int& i, MediaOptions& options, std::string& error);

// "2500000", "2500k", "2.5M": bits per second, at least 1.
bool ParseBitRate(const char* text, int64_t& bitsPerSecond);

// A time as ffmpeg takes it: seconds ("12.5", "250ms") or [HH:]MM:SS[.frac],
// in microseconds, at least 0.
bool ParseTime(const char* text, int64_t& microseconds);

}  // namespace corvane::app
