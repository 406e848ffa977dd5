/*
 * Turns the media options of the command line into MediaOptions. Switches set a flag, text options
 * keep their value as given, and the rest are parsed and checked as numbers, bit rates, times or
 * words. ApplyMediaOption tries these kinds in that order. It takes a value through OptionValue
 * only for a name it knows, so any other argument comes back as NotMine with the index untouched.
 */
#include "apps/corvane/media_options.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace corvane::app {

bool ParseBitRate(const char* text, int64_t& bitsPerSecond) {
    // An empty text is refused here because number.back() below needs at least one character.
    if (text == nullptr || *text == '\0') return false;
    std::string number(text);
    double scale = 1;
    // Only k, K, M and G are multipliers; a lowercase m stays in the text and makes the number
    // fail to parse. Example: "2.5M" gives 2.5 times 1e6, which is 2500000.
    switch (number.back()) {
        case 'k': case 'K': scale = 1e3; break;
        case 'M': scale = 1e6; break;
        case 'G': scale = 1e9; break;
        default: break;
    }
    // A lone suffix such as "k" leaves an empty number, which ParseDouble refuses.
    if (scale != 1) number.pop_back();
    double value = 0;
    if (!ParseDouble(number.c_str(), 0, 1e12, value)) return false;
    const double bits = std::round(value * scale);
    // Rounding can bring a small value such as "0.4" down to 0, which is refused here, so the
    // result is always at least 1.
    if (bits < 1 || bits > 1e12) return false;
    bitsPerSecond = int64_t(bits);
    return true;
}

bool ParseTime(const char* text, int64_t& microseconds) {
    if (text == nullptr || *text == '\0') return false;
    std::string t(text);
    double unit = 1e6;
    // The ms and us suffixes need a character before them, and a lone "s" is kept in the text and
    // then fails to parse.
    if (t.size() > 2 && t.compare(t.size() - 2, 2, "ms") == 0) {
        unit = 1e3;
        t.resize(t.size() - 2);
    } else if (t.size() > 2 && t.compare(t.size() - 2, 2, "us") == 0) {
        unit = 1;
        t.resize(t.size() - 2);
    } else if (t.size() > 1 && t.back() == 's') {
        t.pop_back();
    }
    double seconds = 0;
    size_t from = 0;
    // Splits the text at its colons into at most three parts, hours, minutes and seconds, each
    // multiplied up by 60. Example: "1:02:03.5" gives (1*60+2)*60+3.5 = 3723.5 s.
    for (int parts = 0;; ++parts) {
        const size_t colon = t.find(':', from);
        const std::string part = t.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        double value = 0;
        const bool last = colon == std::string::npos;
        // Refuses more than three parts, and refuses colons when the unit is ms or us, since the
        // clock form is only in seconds.
        if (parts > 2 || (!last && unit != 1e6)) return false;
        if (last ? !ParseDouble(part.c_str(), 0, 1e10, value) : !ParseDouble(part.c_str(), 0, 1e8, value)) return false;
        // Only the last part may have a fraction. Every part after the first must be below 60, so
        // "1:60" is refused while "90:00" gives 5400 s.
        if (!last && part.find('.') != std::string::npos) return false;
        if (parts > 0 && value >= 60) return false;
        seconds = seconds * 60 + value;
        if (last) break;
        from = colon + 1;
    }
    // Example: "250ms" gives 250 times 1e3, which is 250000 microseconds.
    microseconds = int64_t(std::llround(seconds * unit));
    return true;
}

namespace {

// Always returns Error, so that callers can return its result directly.
OptionResult BadValue(const char* arg, const char* value, const char* expected, std::string& error) {
    error = std::string("bad value '") + value + "' for " + arg + " (expected " + expected + ")";
    return OptionResult::Error;
}

// The switches, each on one flag.
bool* SwitchOption(const char* arg, MediaOptions& options) {
    // Each entry points into the caller's options, so the pointer returned sets the caller's own
    // flag.
    struct Switch {
        const char* name;
        bool* flag;
    };
    const Switch switches[] = {
        {"--lossless", &options.encode.lossless}, {"--quiet", &options.quiet},
        {"--no-audio", &options.noAudio},         {"--no-subtitles", &options.noSubtitles},
        {"--strict", &options.strict},
    };
    for (const Switch& s : switches) {
        if (std::strcmp(arg, s.name) == 0) return s.flag;
    }
    return nullptr;
}

// The options whose value is kept as text.
std::string* TextOption(const char* arg, MediaOptions& options) {
    if (std::strcmp(arg, "--codec") == 0) return &options.encode.codec;
    if (std::strcmp(arg, "--format") == 0) return &options.encode.format;
    if (std::strcmp(arg, "--preset") == 0) return &options.encode.preset;
    if (std::strcmp(arg, "--progress") == 0) return &options.progress;
    return nullptr;
}

// The options with a number, a time or a word as their value.
OptionResult ApplyValue(const char* arg, const char* value, MediaOptions& options, std::string& error) {
    EncodeOptions& encode = options.encode;
    TrimOptions& trim = options.trim;
    int64_t whole = 0;
    double number = 0;
    if (std::strcmp(arg, "--crf") == 0 || std::strcmp(arg, "--quality") == 0) {
        // The number is only checked here; crf and quality keep the text as given, and arg[2]
        // tells --crf from --quality.
        if (!ParseDouble(value, 0, 100, number)) return BadValue(arg, value, "a number from 0 to 100", error);
        (arg[2] == 'c' ? encode.crf : encode.quality) = value;
    } else if (std::strcmp(arg, "--bitrate") == 0) {
        if (!ParseBitRate(value, encode.bitRate)) {
            return BadValue(arg, value, "bits per second, e.g. 2500000, 2500k or 2.5M", error);
        }
    } else if (std::strcmp(arg, "--threads") == 0) {
        if (!ParseInt(value, 1, 256, whole)) return BadValue(arg, value, "a whole number from 1 to 256", error);
        options.threads = int32_t(whole);
    } else if (std::strcmp(arg, "--video-stream") == 0) {
        if (!ParseInt(value, 0, 1000, whole)) return BadValue(arg, value, "a whole number from 0", error);
        options.videoStream = int32_t(whole);
    } else if (std::strcmp(arg, "--frames") == 0) {
        if (!ParseInt(value, 1, INT64_MAX, whole)) return BadValue(arg, value, "a whole number from 1", error);
        trim.frames = whole;
    } else if (std::strcmp(arg, "--start") == 0 || std::strcmp(arg, "--duration") == 0) {
        // arg[2] is 's' only for --start. A start of 0 is allowed, but a duration of 0 is refused.
        const bool start = arg[2] == 's';
        if (!ParseTime(value, start ? trim.startUs : trim.durationUs) || (!start && trim.durationUs == 0)) {
            return BadValue(arg, value, "seconds or [HH:]MM:SS[.frac]", error);
        }
    } else if (std::strcmp(arg, "--interlaced") == 0) {
        if (std::strcmp(value, "tff") == 0) {
            options.encode.fields = FieldOrder::TopFirst;
        } else if (std::strcmp(value, "bff") == 0) {
            options.encode.fields = FieldOrder::BottomFirst;
        } else if (std::strcmp(value, "no") == 0) {
            options.encode.fields = FieldOrder::Progressive;
        } else {
            return BadValue(arg, value, "tff, bff or no", error);
        }
    } else {
        return OptionResult::NotMine;
    }
    return OptionResult::Applied;
}

// This list must name exactly the options that ApplyValue handles. A name missing here comes back
// as NotMine without its value being taken. A name missing there would have its value taken and
// still come back as NotMine.
bool TakesValue(const char* arg) {
    for (const char* name : {"--crf", "--quality", "--bitrate", "--threads", "--video-stream", "--frames", "--start",
                             "--duration", "--interlaced"}) {
        if (std::strcmp(arg, name) == 0) return true;
    }
    return false;
}

}  // namespace

OptionResult ApplyMediaOption(int argc, char** argv, int& i, MediaOptions& options, std::string& error) {
    const char* arg = argv[i];
    if (bool* flag = SwitchOption(arg, options)) {
        *flag = true;
        return OptionResult::Applied;
    }
    std::string* text = TextOption(arg, options);
    // An unknown option is left for other parsers, with i not advanced.
    if (text == nullptr && !TakesValue(arg)) return OptionResult::NotMine;
    // Moves i onto the value, so the caller's loop steps past it.
    const char* value = OptionValue(argc, argv, i, error);
    if (value == nullptr) return OptionResult::Error;
    if (text == nullptr) return ApplyValue(arg, value, options, error);
    // Text options refuse an empty value here; for the value options, their own parsers refuse it.
    if (*value == '\0') {
        error = std::string("option ") + arg + " needs a value";
        return OptionResult::Error;
    }
    *text = value;
    return OptionResult::Applied;
}

}  // namespace corvane::app
