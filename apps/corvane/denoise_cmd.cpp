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
#include <optional>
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
    "settings: [--auto] [--profile NAME | --defaults] [--luma N] [--color N] [--spot N] [--sharp N]\n"
    "          [--[no-]vhs] [--[no-]dynamic] [--passes N] [--cpu FAMILY[:LEVEL]] [--plugin PATH]\n"
    "FAMILY is plain, mmx or mmx-sse; LEVEL caps the instructions of the fast kernels at c, sse2 or avx2.\n"
    "encoding: [--codec NAME] [--quality Q | --crf N | --bitrate B] [--preset P] [--lossless]\n"
    "          [--format NAME] [--interlaced tff|bff|no] [--threads N]\n"
    "part:     [--start T] [--duration D | --frames N]   (as ffmpeg's -ss, -t, -frames:v)\n"
    "streams:  [--video-stream N] [--no-audio] [--no-subtitles]\n"
    "other:    [--strict] [--quiet] [--progress FILE|-] [-h|--help]\n"
    "Every option also takes the form --name=value.\n"
    "Where the settings start, strongest first: the settings options given, then --profile NAME\n"
    "(or --defaults: as a new plug-in instance, the default settings file the settings dialog\n"
    "writes, else the plug-in's defaults), then the settings\n"
    "suggested for IN's first frames (as 'corvane suggest'; IN must be a file), then the fixed\n"
    "start below. --auto puts the suggestion over a profile or the defaults file too. A clip that\n"
    "measures nearly clean is left as it is unless a settings option or profile asks otherwise.\n"
    "The run first prints where its settings came from and the options that reproduce it.\n"
    "The settings (ranges; the fixed start; a new plug-in instance's defaults):\n"
    "%s"
    "--passes 4 or 16 averages the filter over as many shifted copies of each frame: cleaner\n"
    "pictures at a fraction of the speed (default 1, the plug-in's own result; --plugin applies to it).\n"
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
    bool defaultsFile = false;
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
    bool replace = false, keep = false;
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
            (arg[1] == 'y' ? replace : keep) = true;
            if (replace && keep) return Fail("-y (replace OUT) and -n (never replace it) cannot be given together");
            args.overwrite = replace ? Overwrite::Always : Overwrite::Never;
        } else if (std::strcmp(arg, "--defaults") == 0) {
            args.defaultsFile = true;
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
        } else if (std::strcmp(arg, "--row-bytes") == 0) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return Fail(error);
            if (!ParseInt(v, 1, INT32_MAX, rowBytes)) return Fail(std::string("bad row bytes '") + v + "'");
        } else if (std::string* text = TextOption(arg, args)) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return Fail(error);
            *text = v;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::printf(kUsage, SettingsOptionsHelp().c_str());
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
    if (!args.profile.empty() && args.defaultsFile) {
        return Fail("--profile and --defaults each name where the settings start: give one of them");
    }
    if (!cpu.empty() && !args.filter.pluginPath.empty()) {
        return Fail("--cpu runs the engine inside the tool and --plugin a plug-in: give one of them");
    }
    if (args.raw && !SetRawGeometry(args.geometry, rowBytes, error)) return Fail(error);
    if (args.filter.passes > 1 && !args.filter.pluginPath.empty()) {
        return Fail("--plugin applies to one pass: the plug-in has no setting for more");
    }
    return true;
}

// Whether IN can be read twice, a sample first and then in full.
bool Rereadable(const std::string& in) {
    struct stat info;
    return in != "-" && !(stat(in.c_str(), &info) == 0 && !S_ISREG(info.st_mode));
}

std::string Describe(const std::string& in) { return in == "-" ? std::string("standard input") : "'" + in + "'"; }

// The suggestion for IN where the starting point wants one and IN can be
// sampled; else `whyNot` says why not (empty: the run itself will say what is
// wrong with IN). False only when --auto asked for one that cannot be made.
bool SampleClip(const DenoiseArgs& args, analysis::Suggestion& suggestion, std::optional<ClipSuggestion>& clip,
                std::string& whyNot) {
    if (!Rereadable(args.in)) {
        if (args.autoSettings) {
            return Fail("--auto reads IN twice (a sample, then the whole clip): give a regular file, not " +
                        Describe(args.in));
        }
        whyNot = Describe(args.in) + " is read once, not sampled";
        return true;
    }
    // The run prints the settings it chose, not a predicted error.
    const analysis::SuggestLimits limits{.cpu = CpuFeaturesFor(args.filter.cpu.c_str()),
                                         .passes = args.filter.passes, .predict = false};
    std::string error;
    if (!SuggestForClip({args.in, args.raw, args.geometry}, limits, suggestion, error)) {
        return args.autoSettings ? Fail(error) : true;
    }
    if (!suggestion.measured) {
        whyNot = analysis::kNoiseNotMeasured;
        return true;
    }
    clip = ClipSuggestion{true, analysis::LargestNoise(suggestion), analysis::NearlyClean(suggestion),
                          [&suggestion](TFilterSettings& s) { analysis::ApplySuggestion(suggestion, s); }};
    return true;
}

// The settings by the one rule for every front end (options given > profile
// or defaults file > the suggestion for IN > the fixed start), announced in
// one line (`line`, empty with --quiet) before anything else a run that gets
// going prints; a run that fails at once says only what went wrong.
// `leaveAsIs` is set for a clip that measures nearly clean and that nothing
// asks to filter.
bool ChooseSettings(int argc, char** argv, const DenoiseArgs& args, TFilterSettings& settings, bool& leaveAsIs,
                    std::string& line) {
    const StartingRequest request{args.profile, args.defaultsFile, args.autoSettings};
    analysis::Suggestion suggestion;
    std::optional<ClipSuggestion> clip;
    std::string whyNot, error;
    if (WantsSuggestion(request) && !SampleClip(args, suggestion, clip, whyNot)) return false;
    StartingPoint point;
    if (!ChooseStartingPoint(request, clip ? &*clip : nullptr, whyNot, point, error)) return Fail(error);
    settings = point.settings;
    for (int at : args.settingsAt) ApplySettingsOption(argc, argv, at, settings, error);
    const bool optionsGiven = !args.settingsAt.empty();
    leaveAsIs = LeaveAsIs(point, optionsGiven);
    if (!args.media.quiet) line = StartingLine(point, settings, optionsGiven, args.filter.passes);
    return true;
}

// The frames of a clip that measures nearly clean: passed on as they are,
// without a pass of the filter.
class UnchangedFrames final : public FrameFilter {
public:
    bool Render(const FrameGeometry& geometry, const TFilterSettings&, const uint8_t* src, uint8_t* dst,
                std::string&) override {
        if (src != dst) std::memcpy(dst, src, size_t(geometry.rowBytes) * size_t(geometry.height));
        return true;
    }
};

// The filter of a run: the denoiser, or none for a clip left as it is.
std::unique_ptr<FrameFilter> MakeRunFilter(const FilterOptions& filter, bool leaveAsIs, std::string& error) {
    if (leaveAsIs) return std::make_unique<UnchangedFrames>();
    return MakeFrameFilter(filter, error);
}

// Threads for the passes of each filter: the cores shared out among the
// lanes that filter frames side by side.
int32_t PassThreads(const TFilterSettings& settings, int lanes) {
    const int32_t cores = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, cores / FilterLanes(settings, lanes));
}

// The tool's side of a media run: the filters, and OUT written through a
// temporary file that this process removes on failure and on the signals
// that end it.
class ToolMediaHost final : public MediaHost {
public:
    ToolMediaHost(const FilterOptions& filter, bool leaveAsIs, const std::string& out)
        : filter_(filter), leaveAsIs_(leaveAsIs), out_(out) {}

    std::unique_ptr<FrameFilter> MakeFilter(std::string& error) override {
        return MakeRunFilter(filter_, leaveAsIs_, error);
    }
    std::FILE* OpenOutput(std::string& error) override {
        if (out_ == "-") return stdout;
        return writer_.Open(out_, error) ? writer_.Stream() : nullptr;
    }
    bool CommitOutput(std::string& error) override { return writer_.Commit(error); }

private:
    FilterOptions filter_;
    bool leaveAsIs_;
    std::string out_;
    AtomicFileWriter writer_;
};

// Exit codes: 0 done, 1 failed, 130 interrupted (as a shell reports Ctrl-C).
int RunMedia(const DenoiseArgs& args, const TFilterSettings& settings, bool leaveAsIs, const std::string& line) {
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
    job.settingsLine = line;
    FilterOptions filter = args.filter;
    filter.threads = PassThreads(settings, args.media.threads);
    ToolMediaHost host(filter, leaveAsIs, args.out);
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

bool RunRaw(const DenoiseArgs& args, const TFilterSettings& settings, bool leaveAsIs, const std::string& line) {
    std::string error;
    PipelineSetup setup;
    setup.geometry = args.geometry;
    setup.geometry.bottomUp = true;  // as the plug-in takes frames, from the read to the write
    setup.settings = settings;
    FilterOptions filter = args.filter;
    filter.threads = PassThreads(settings, 0);
    setup.makeFilter = [filter, leaveAsIs](std::string& e) { return MakeRunFilter(filter, leaveAsIs, e); };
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
    // A raw run shows nothing while it goes: its settings come first of what it shows at the end.
    std::fprintf(stderr, "corvane denoise: %s\n", line.c_str());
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
    bool leaveAsIs = false;
    std::string line;
    if (!ChooseSettings(argc, argv, args, settings, leaveAsIs, line)) return 2;
    return args.raw ? (RunRaw(args, settings, leaveAsIs, line) ? 0 : 1) : RunMedia(args, settings, leaveAsIs, line);
}

}  // namespace corvane::app
