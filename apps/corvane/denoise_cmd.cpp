// corvane denoise: a video file in, its denoised copy out; or raw BGRA frames
// in, denoised frames of the same layout out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "apps/corvane/clip_sample.h"
#include "apps/corvane/commands.h"
#include "apps/corvane/frame_filter.h"
#include "apps/corvane/frame_pipeline.h"
#include "apps/corvane/media_module.h"
#include "apps/corvane/media_options.h"
#include "apps/corvane/options.h"
#include "apps/corvane/output_checks.h"
#include "apps/corvane/raw_frames.h"
#include "profiles/starting_settings.h"
#include "engine/cpu.h"
#include "platform/atomic_file.h"

namespace corvane::app {

namespace {

const char kUsage[] =
    "usage: corvane denoise [-y|-n] [settings] [encoding] [part] [streams] [--] IN OUT\n"
    "       corvane denoise [-y|-n] --raw --size WxH [--row-bytes N] [settings] [--] IN OUT\n"
    "settings: [--auto] [--profile NAME] [--luma L] [--color C] [--spot S] [--sharp X] [--[no-]vhs]\n"
    "          [--[no-]dynamic] [--passes N] [--temporal R] [--cpu FAMILY[:LEVEL]] [--plugin PATH]\n"
    "FAMILY is plain, mmx or mmx-sse; LEVEL caps the instructions of the fast kernels at c, sse2 or avx2.\n"
    "encoding: [--codec NAME] [--quality Q | --crf N | --bitrate B] [--preset P] [--lossless]\n"
    "          [--format NAME] [--interlaced tff|bff|no] [--threads N]\n"
    "part:     [--start T] [--duration D | --frames N]   (as ffmpeg's -ss, -t, -frames:v)\n"
    "streams:  [--video-stream N] [--no-audio] [--no-subtitles]\n"
    "other:    [--strict] [--quiet] [--progress FILE|-] [-h|--help]\n"
    "--auto: settings suggested for IN's first frames (as 'corvane suggest'); options given\n"
    "beside it override single fields. Without --auto, a profile, settings options or a default\n"
    "settings file, the suggestion is used too, and the settings chosen are printed.\n"
    "--passes 4 or 16 averages the filter over as many shifted copies of each frame: cleaner\n"
    "pictures at a fraction of the speed (default 1, the plug-in's own result; --plugin applies to it).\n"
    "--temporal R (1 to 3) averages each frame with R frames on each side, moved onto it block by\n"
    "block where they match (motion-compensated), before the settings' filter, which is lowered to\n"
    "the noise left; the first and last frames use the frames there are (default 0: each frame alone).\n"
    "IN and OUT are video files or still images; video stream N of IN (default 0) is denoised,\n"
    "every other stream is copied; a stream OUT's format cannot hold is converted (sound, text\n"
    "subtitles) or left out with a note. OUT keeps IN's codec unless --codec names another\n"
    "(--lossless: FFV1), at a quality that looks like the source (x264/x265 CRF 18, VP9 CRF 24)\n"
    "or at IN's bit rate; --quality sets the encoder's CRF or quantiser. Its format follows OUT's\n"
    "name or --format. Interlaced video is denoised field by field and stays interlaced.\n"
    "Damaged pictures are concealed and counted (--strict: they end the run). --threads runs\n"
    "N plug-in instances side by side (default: one per core; one with --dynamic).\n"
    "--quiet prints nothing but warnings and errors; --progress writes key=value progress.\n"
    "With --raw, IN holds BGRA frames back to back, each H rows of N bytes (N defaults to 4W),\n"
    "and OUT receives the denoised frames in the same layout. '-' is standard input or output.\n"
    "An existing OUT is replaced with -y, never with -n, else after a question on the terminal.\n";

struct DenoiseArgs {
    bool raw = false;
    bool autoSettings = false;
    FrameGeometry geometry;
    std::string profile;
    FilterOptions filter;
    MediaOptions media;
    std::string mediaOption;  // the first option for video files given, other than --quiet
    Overwrite overwrite = Overwrite::Ask;
    std::string in, out;
    std::vector<int> settingsAt;  // argv positions of settings options, applied over the starting settings
};

bool Fail(const std::string& message) {
    std::fprintf(stderr, "corvane denoise: %s\n", message.c_str());
    return false;
}

// The options that take a plain text value, or null.
std::string* TextOption(const char* arg, DenoiseArgs& args) {
    if (std::strcmp(arg, "--profile") == 0) return &args.profile;
    if (std::strcmp(arg, "--cpu") == 0) return &args.filter.cpu;
    if (std::strcmp(arg, "--plugin") == 0) return &args.filter.pluginPath;
    return nullptr;
}

bool ParseArgs(int argc, char** argv, DenoiseArgs& args) {
    std::string error;
    std::vector<std::string> positional;
    bool haveSize = false;
    int64_t rowBytes = 0;
    // Settings options are collected first and applied after the starting
    // settings (defaults file or profile) are known.
    TFilterSettings probe = BuiltInSettings();
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        const int start = i;
        if (std::strcmp(arg, "--") == 0) {
            positional.insert(positional.end(), argv + i + 1, argv + argc);
            break;
        }
        if (std::strcmp(arg, "-y") == 0 || std::strcmp(arg, "-n") == 0) {
            args.overwrite = arg[1] == 'y' ? Overwrite::Always : Overwrite::Never;
        } else if (std::strcmp(arg, "--raw") == 0) {
            args.raw = true;
        } else if (std::strcmp(arg, "--auto") == 0) {
            args.autoSettings = true;
        } else if (std::strcmp(arg, "--size") == 0) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return Fail(error);
            if (!ParseFrameSize(v, args.geometry.width, args.geometry.height)) {
                return Fail(std::string("bad frame size '") + v + "' (expected WxH, e.g. 720x480)");
            }
            haveSize = true;
        } else if (std::strcmp(arg, "--passes") == 0) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return Fail(error);
            if (!ParsePasses(v, args.filter.passes, error)) return Fail(error);
        } else if (std::strcmp(arg, "--temporal") == 0) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return Fail(error);
            int64_t radius = 0;
            if (!ParseInt(v, 0, 3, radius)) return Fail(std::string("bad value '") + v + "' for --temporal (expected 0 to 3)");
            args.filter.temporal = int32_t(radius);
        } else if (std::strcmp(arg, "--row-bytes") == 0) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return Fail(error);
            if (!ParseInt(v, 1, INT32_MAX, rowBytes)) return Fail(std::string("bad row bytes '") + v + "'");
        } else if (std::string* text = TextOption(arg, args)) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return Fail(error);
            *text = v;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (const OptionResult m = ApplyMediaOption(argc, argv, i, args.media, error);
                   m != OptionResult::NotMine) {
            if (m == OptionResult::Error) return Fail(error);
            if (args.mediaOption.empty() && std::strcmp(arg, "--quiet") != 0) args.mediaOption = arg;
        } else if (std::strcmp(arg, "-") != 0 && arg[0] == '-') {
            const OptionResult r = ApplySettingsOption(argc, argv, i, probe, error);
            if (r == OptionResult::Error) return Fail(error);
            if (r == OptionResult::NotMine) return Fail(std::string("unknown option '") + arg + "'");
            args.settingsAt.push_back(start);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) return Fail("expected IN and OUT");
    args.in = positional[0];
    args.out = positional[1];
    if (args.in.empty() || args.out.empty()) return Fail("IN and OUT cannot be empty names");
    if (!args.raw) {
        if (haveSize || rowBytes != 0) return Fail("--size and --row-bytes describe --raw input only");
    } else {
        if (!args.mediaOption.empty()) {
            return Fail(args.mediaOption + " applies to video files, not to --raw frames (a raw run filters all of IN)");
        }
        if (!haveSize) return Fail("missing --size WxH");
    }

    CpuFeatures unused;
    const std::string& cpu = args.filter.cpu;
    if (!cpu.empty() && !ParseCpuFamily(cpu.c_str(), unused)) {
        return Fail("bad --cpu '" + cpu + "' (expected plain, mmx or mmx-sse, optionally with :c, :sse2 or :avx2)");
    }
    if (!cpu.empty() && !args.filter.pluginPath.empty()) {
        return Fail("--cpu runs the engine inside the tool and --plugin a plug-in: give one of them");
    }
    if (args.raw && !SetRawGeometry(args.geometry, rowBytes, error)) return Fail(error);
    if (args.filter.passes > 1 && !args.filter.pluginPath.empty()) {
        return Fail("--plugin applies to one pass: the plug-in has no setting for more");
    }
    if (args.filter.temporal > 0 && !args.filter.pluginPath.empty()) {
        return Fail("--plugin filters each frame alone: the plug-in has no setting for --temporal");
    }
    return true;
}

// Starting settings, then the suggestion, then single fields given on the
// command line.
// Whether IN can be read twice, a sample first and then in full.
bool Rereadable(const std::string& in) {
    struct stat info;
    return in != "-" && !(stat(in.c_str(), &info) == 0 && !S_ISREG(info.st_mode));
}

std::string Describe(const std::string& in) { return in == "-" ? std::string("standard input") : "'" + in + "'"; }

// Starting settings, then the suggestion, then single fields given on the
// command line. The suggestion comes in with --auto, and when nothing else
// chooses the settings (no profile, no settings option, no default settings
// file); `note` then names the settings in one line, for the end of a run
// that succeeds (a failed run says only what went wrong).
bool ChooseSettings(int argc, char** argv, const DenoiseArgs& args, TFilterSettings& settings, std::string& note) {
    std::string error;
    if (!LoadStartingSettings(args.profile, settings, error)) return Fail(error);
    const bool chosen = !args.profile.empty() || !args.settingsAt.empty() || HasDefaultSettingsFile();
    if (args.autoSettings && !Rereadable(args.in)) {
        return Fail("--auto reads IN twice (a sample, then the whole clip): give a regular file, not " +
                    Describe(args.in));
    }
    const bool suggest = args.autoSettings || (!chosen && Rereadable(args.in));
    analysis::Suggestion suggestion;
    // The run prints the settings it chose, not a predicted error.
    const analysis::SuggestLimits limits{.cpu = CpuFeaturesFor(args.filter.cpu.c_str()),
                                         .passes = args.filter.passes, .predict = false};
    if (suggest && !SuggestForClip({args.in, args.raw, args.geometry}, limits, suggestion, error)) {
        // Unasked for, a sample that cannot be read leaves the run itself to
        // say what is wrong with IN.
        if (args.autoSettings) return Fail(error);
        return true;
    }
    if (suggest) analysis::ApplySuggestion(suggestion, settings);
    char noise[64];
    std::snprintf(noise, sizeof noise, "%.1f", suggestion.noise.green);
    // Unmeasured noise leaves the starting settings as they are.
    const std::string source = !suggest ? "the built-in settings (" + Describe(args.in) + " is read once, not sampled)"
                               : suggestion.measured ? "settings suggested for noise " + std::string(noise)
                                                     : std::string(analysis::kNoiseNotMeasured) + "; settings";
    if (args.autoSettings) {
        const TFilterSettings& f = settings;
        std::fprintf(stderr, "corvane denoise: --auto: %s: --luma %.0f --color %.0f --spot %d --sharp %.2f%s\n",
                     source.c_str(), double(f.LuminanceLevel), double(f.ColorLevel), f.SpotSize, double(f.Sharp),
                     f.DynamicDeNoise ? " --dynamic" : "");
    } else if (!chosen && !args.media.quiet) {
        note = "corvane denoise: " + source + ": " + SettingsOptionsText(settings) + "\n";
    }
    for (int at : args.settingsAt) ApplySettingsOption(argc, argv, at, settings, error);
    return true;
}

// Threads for the passes of each filter: the cores shared out among the
// lanes that filter frames side by side (one lane for a temporal filter,
// whose frames go through it in order).
int32_t PassThreads(const FilterOptions& filter, const TFilterSettings& settings, int lanes) {
    const int32_t cores = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, cores / (filter.temporal > 0 ? 1 : FilterLanes(settings, lanes)));
}

// The tool's side of a media run: the filters, and OUT written through a
// temporary file that this process removes on failure and on the signals
// that end it.
class ToolMediaHost final : public MediaHost {
public:
    ToolMediaHost(const FilterOptions& filter, const std::string& out) : filter_(filter), out_(out) {}

    std::unique_ptr<FrameFilter> MakeFilter(std::string& error) override { return MakeFrameFilter(filter_, error); }
    std::FILE* OpenOutput(std::string& error) override {
        if (out_ == "-") return stdout;
        return writer_.Open(out_, error) ? writer_.Stream() : nullptr;
    }
    bool CommitOutput(std::string& error) override { return writer_.Commit(error); }

private:
    FilterOptions filter_;
    std::string out_;
    AtomicFileWriter writer_;
};

// Exit codes: 0 done, 1 failed, 130 interrupted (as a shell reports Ctrl-C).
int RunMedia(const DenoiseArgs& args, const TFilterSettings& settings) {
    std::string error;
    MediaModule* module = LoadMediaModule(error);
    if (module == nullptr) {
        Fail(error);
        return 1;
    }
    MediaJob job;
    job.in = args.in;
    job.out = args.out;
    job.options = args.media;
    job.settings = settings;
    FilterOptions filter = args.filter;
    filter.threads = PassThreads(filter, settings, args.media.threads);
    ToolMediaHost host(filter, args.out);
    switch (module->Denoise(job, host, error)) {
        case MediaResult::Done: return 0;
        case MediaResult::Interrupted:
            Fail(args.out == "-" ? std::string("interrupted") : "interrupted; '" + args.out + "' was not written");
            return 130;
        case MediaResult::Failed: break;
    }
    Fail(error);
    return 1;
}

bool RunRaw(const DenoiseArgs& args, const TFilterSettings& settings) {
    std::string error;
    PipelineSetup setup;
    setup.geometry = args.geometry;
    setup.geometry.bottomUp = true;  // as the plug-in takes frames, from the read to the write
    setup.settings = settings;
    FilterOptions filter = args.filter;
    filter.threads = PassThreads(filter, settings, 0);
    setup.makeFilter = [filter](std::string& e) { return MakeFrameFilter(filter, e); };
    if (!MakeFilters(setup, FilterLanes(settings, 0), error)) return Fail(error);

    int in = STDIN_FILENO;
    OwnedDescriptor inFile;
    if (args.in != "-") {
        in = inFile.fd = open(args.in.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return Fail("cannot open '" + args.in + "': " + std::strerror(errno));
    }
    AtomicFileWriter writer;
    int out = STDOUT_FILENO;
    if (args.out != "-") {
        if (!writer.Open(args.out, error)) return Fail(error);
        out = fileno(writer.Stream());  // written past the stream, which stays empty
    }

    const FrameGeometry g = setup.geometry;
    FramePipeline pipeline(std::move(setup));
    RawFrameSource source(in, g);
    RawFrameSink sink(out, g, pipeline.stopping());
    const auto start = std::chrono::steady_clock::now();
    if (pipeline.Run(source, sink, error) != PipelineResult::Done) return Fail(error);
    const int64_t frames = pipeline.framesWritten();
    if (frames == 0) return Fail("the input holds no frame");
    if (args.out != "-" && !writer.Commit(error)) return Fail(error);
    if (args.media.quiet) return true;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "corvane denoise: %lld frame%s of %dx%d in %.2f s (%.1f frames/s)\n", (long long)frames,
                 frames == 1 ? "" : "s", g.width, g.height, seconds, seconds > 0 ? double(frames) / seconds : 0.0);
    return true;
}

}  // namespace

int RunDenoise(int argc, char** argv) {
    DenoiseArgs args;
    TFilterSettings settings = BuiltInSettings();
    if (!ParseArgs(argc, argv, args)) return 2;
    std::string error;
    if (!CheckOutput(args.in, args.out, args.overwrite, TerminalPrompt(), error)) {
        Fail(error);
        return 1;
    }
    std::string note;
    if (!ChooseSettings(argc, argv, args, settings, note)) return 2;
    const int code = args.raw ? (RunRaw(args, settings) ? 0 : 1) : RunMedia(args, settings);
    if (code == 0) std::fputs(note.c_str(), stderr);
    return code;
}

}  // namespace corvane::app
