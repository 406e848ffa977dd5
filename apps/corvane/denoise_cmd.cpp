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
#include "apps/corvane/tool_media_host.h"
#include "profiles/starting_settings.h"
#include "engine/cpu.h"
#include "platform/atomic_file.h"
#include "platform/interrupts.h"

namespace corvane::app {

namespace {

// kUsage is a printf format whose one %s receives SettingsOptionsHelp(). A literal percent sign
// added to this text would have to be written as %%.
const char kUsage[] =
    "usage: corvane denoise [-y|-n] [settings] [encoding] [part] [streams] [--] IN OUT\n"
    "       corvane denoise [-y|-n] --raw --size WxH [--row-bytes N] [settings] [--] IN OUT\n"
    "settings: [--auto] [--profile NAME | --defaults] [--luma N] [--color N] [--spot N] [--sharp N]\n"
    "          [--[no-]vhs] [--[no-]dynamic] [--passes N] [--temporal R] [--cpu FAMILY[:LEVEL]] [--plugin [PATH.so]]\n"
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
    "pictures at a fraction of the speed (default 1, the plug-in's own result).\n"
    "--plugin filters through the plug-in library (PATH, --plugin=PATH, else the one installed beside\n"
    "the tool) as a video editor calls it, instead of the engine inside the tool; the frames are the same.\n"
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
    "N filter instances side by side (default: one per core; one with --dynamic).\n"
    "--quiet prints nothing but warnings and errors; --progress writes key=value progress.\n"
    "With --raw, IN holds BGRA frames back to back, each H rows of N bytes (N defaults to 4W),\n"
    "and OUT receives the denoised frames in the same layout. '-' is standard input or output.\n"
    "An existing OUT or --progress file is replaced with -y, never with -n, else after a question\n"
    "on the terminal; --progress never names IN or OUT.\n";

struct DenoiseArgs {
    bool raw = false;
    bool autoSettings = false;
    bool defaultsFile = false;
    FrameGeometry geometry;
    std::string profile;
    FilterOptions filter;
    MediaOptions media;
    // Remembered only so that a --raw run can name the video-file option it refuses. --quiet is
    // not recorded because raw runs honour it too.
    std::string mediaOption;  // the first option for video files given, other than --quiet
    Overwrite overwrite = Overwrite::Ask;
    std::string in, out;
    // Each entry is the argv index of the option's name, not of its value. ChooseRunSettings
    // reapplies these over whichever starting settings win.
    std::vector<int> settingsAt;  // argv positions of settings options, applied over the starting settings
};

bool Fail(const std::string& message) {
    std::fprintf(stderr, "corvane denoise: %s\n", message.c_str());
    return false;
}

// Says why the run failed; its exit status.
int Failed(const std::string& message) {
    Fail(message);
    return 1;
}

// The options that take a plain text value, or null.
std::string* TextOption(const char* arg, DenoiseArgs& args) {
    if (std::strcmp(arg, "--profile") == 0) return &args.profile;
    if (std::strcmp(arg, "--cpu") == 0) return &args.filter.cpu;
    return nullptr;
}

// The order of the tests matters. After "--", every argument is positional, so names that begin
// with '-' can be given. Media options are tried before settings options. A bare "-" is positional
// and means standard input or output.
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
        // Saved before OptionValue or ApplySettingsOption can move i on to the option's value.
        const int start = i;
        if (std::strcmp(arg, "--") == 0) {
            positional.insert(positional.end(), argv + i + 1, argv + argc);
            break;
        }
        if (std::strcmp(arg, "-y") == 0 || std::strcmp(arg, "-n") == 0) {
            if (!TakeOverwriteOption(arg, args.overwrite, error)) return Fail(error);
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
        } else if (std::strcmp(arg, "--temporal") == 0) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return Fail(error);
            int64_t radius = 0;
            // Radius 0 means each frame is filtered alone; 3 is the most the usage allows.
            if (!ParseInt(v, 0, 3, radius)) return Fail(std::string("bad value '") + v + "' for --temporal (expected 0 to 3)");
            args.filter.temporal = int32_t(radius);
        } else if (std::strcmp(arg, "--row-bytes") == 0) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return Fail(error);
            // An explicit 0 is rejected here, so rowBytes still being 0 after the loop means
            // --row-bytes was not given.
            if (!ParseInt(v, 1, INT32_MAX, rowBytes)) return Fail(std::string("bad row bytes '") + v + "'");
        } else if (TakePluginOption(argc, argv, i, args.filter)) {
            continue;
        } else if (std::string* text = TextOption(arg, args)) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return Fail(error);
            *text = v;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            // Fills the %s in kUsage with the ranges and defaults of the settings options.
            std::printf(kUsage, SettingsOptionsHelp().c_str());
            std::exit(0);
        } else if (const OptionResult m = ApplyMediaOption(argc, argv, i, args.media, error);
                   m != OptionResult::NotMine) {
            if (m == OptionResult::Error) return Fail(error);
            // Only the first video-file option is kept for the --raw error message.
            if (args.mediaOption.empty() && std::strcmp(arg, "--quiet") != 0) args.mediaOption = arg;
        } else if (std::strcmp(arg, "-") != 0 && arg[0] == '-') {
            // probe is scratch: applying the option here only validates its name and value. The
            // real settings are built later from settingsAt. A dash argument that no table knows
            // is an error.
            const OptionResult r = ApplySettingsOption(argc, argv, i, probe, error);
            if (r == OptionResult::Error) return Fail(error);
            if (r == OptionResult::NotMine) return Fail(std::string("unknown option '") + arg + "'");
            args.settingsAt.push_back(start);
        } else {
            positional.push_back(arg);
        }
    }
    // Exactly two names are needed, whether they are files or "-".
    if (positional.size() != 2) return Fail("expected IN and OUT");
    args.in = positional[0];
    args.out = positional[1];
    if (args.in.empty() || args.out.empty()) return Fail("IN and OUT cannot be empty names");
    // Video-file options and raw geometry options are mutually exclusive with each other's input
    // kind. A raw run must have --size.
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
    if (!cpu.empty() && args.filter.plugin) {
        return Fail("--cpu runs the engine inside the tool and --plugin a plug-in: give one of them");
    }
    // Runs only after --size has been checked, and rowBytes 0 stands for 'not given'.
    if (args.raw && !SetRawGeometry(args.geometry, rowBytes, error)) return Fail(error);
    if (args.filter.passes > 1 && args.filter.plugin) {
        return Fail("--plugin applies to one pass: the plug-in has no setting for more");
    }
    if (args.filter.temporal > 0 && args.filter.plugin) {
        return Fail("--plugin filters each frame alone: the plug-in has no setting for --temporal");
    }
    return true;
}

// The settings of the run, announced in one line before anything else a run
// that gets going prints; a run that fails at once says only what went wrong.
bool ChooseSettings(int argc, char** argv, const DenoiseArgs& args, RunSettings& run) {
    // Bundles IN, the starting-point choices and the filter options. With --quiet set, no settings
    // line is produced.
    const SettingsRequest request{{args.in, args.raw, args.geometry},
                                  {args.profile, args.defaultsFile, args.autoSettings},
                                  args.filter,
                                  args.settingsAt,
                                  args.media.quiet};
    std::string error;
    // The error is printed only when the choice fails. The caller then exits with status 2, as for
    // bad arguments.
    return ChooseRunSettings(argc, argv, request, run, error) || Fail(error);
}

// The frames of a clip that measures nearly clean: passed on as they are,
// without a pass of the filter.
class UnchangedFrames final : public FrameFilter {
public:
    bool Render(const ConstPicture& source, const Picture& result, const TFilterSettings&, std::string&) override {
        // When filtering in place, there is nothing to copy.
        if (source.pixels == result.pixels) return true;
        // The rows are copied one at a time because source and result may have different row
        // strides. Only width * 4 bytes of each row are pixels.
        for (int32_t row = 0; row < source.height; ++row) {
            std::memcpy(result.Row(row), source.Row(row), size_t(source.width) * 4);
        }
        return true;
    }
};

// The filter of a run: the denoiser, or none for a clip left as it is.
std::unique_ptr<FrameFilter> MakeRunFilter(const FilterOptions& filter, bool leaveAsIs, std::string& error) {
    // A clip left as it is still goes through the whole pipeline, so the output is written as
    // usual, just unfiltered.
    if (leaveAsIs) return std::make_unique<UnchangedFrames>();
    return MakeFrameFilter(filter, error);
}

// Threads for the passes of each filter: the cores shared out among the
// lanes that filter frames side by side (one lane for a temporal filter,
// whose frames go through it in order).
int32_t PassThreads(const FilterOptions& filter, const TFilterSettings& settings, int lanes) {
    // For example, with 8 cores and 4 lanes each filter gets 2 threads, and with 3 lanes 8/3 = 2.
    // A temporal filter gets all 8. The result is never below 1.
    const int32_t cores = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, cores / (filter.temporal > 0 ? 1 : FilterLanes(settings, lanes)));
}

// The status of an interrupted run (128 + the signal, as a shell reports
// it; the tool then ends by the signal itself), after saying so.
int Interrupted(const std::string& out) {
    // Standard output has no file name to mention.
    Fail(out == "-" ? std::string("interrupted") : "interrupted; '" + out + "' was not written");
    const Interrupts* interrupts = Interrupts::Program();
    // Without a program-wide Interrupts object, plain failure status 1 is returned.
    return interrupts != nullptr ? interrupts->ExitStatus() : 1;
}

// Exit codes: 0 done, 1 failed, 128 + the signal when interrupted.
int RunMedia(const DenoiseArgs& args, const RunSettings& run) {
    const TFilterSettings& settings = run.settings;
    const bool leaveAsIs = run.leaveAsIs;
    const std::string& line = run.line;
    std::string error;
    // The module is loaded before anything else, so a missing module fails with status 1 before
    // any output.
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
    // Cores are divided among the lanes asked for with --threads, so the filters together use
    // about one thread per core.
    filter.threads = PassThreads(filter, settings, args.media.threads);
    // The lambda captures copies of the filter options and leaveAsIs. Every filter the host asks
    // for is therefore made the same way, even after this function's locals are gone.
    ToolMediaHost host([filter, leaveAsIs](std::string& e) { return MakeRunFilter(filter, leaveAsIs, e); }, args.out);
    // Done and Interrupted return here. Only Failed falls through to print the module's error.
    switch (module->Denoise(job, host, error)) {
        case MediaResult::Done: return 0;
        case MediaResult::Interrupted: return Interrupted(args.out);
        case MediaResult::Failed: break;
    }
    Fail(error);
    return 1;
}

int RunRaw(const DenoiseArgs& args, const RunSettings& run) {
    const TFilterSettings& settings = run.settings;
    const bool leaveAsIs = run.leaveAsIs;
    const std::string& line = run.line;
    std::string error;
    PipelineSetup setup;
    setup.geometry = args.geometry;
    setup.settings = settings;
    setup.interrupts = Interrupts::Program();
    FilterOptions filter = args.filter;
    // PassThreads and MakeFilters are given the same lane count, so the cores are divided among
    // the filters that are actually made.
    filter.threads = PassThreads(filter, settings, 0);
    setup.makeFilter = [filter, leaveAsIs](std::string& e) { return MakeRunFilter(filter, leaveAsIs, e); };
    // The filters are made before IN or OUT is opened, so a filter that cannot be made leaves no
    // output begun.
    if (!MakeFilters(setup, FilterLanes(settings, 0), error)) return Failed(error);

    int in = STDIN_FILENO;
    OwnedDescriptor inFile;
    if (args.in != "-") {
        in = inFile.fd = open(args.in.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return Failed("cannot open '" + args.in + "': " + std::strerror(errno));
    }
    AtomicFileWriter writer;
    int out = STDOUT_FILENO;
    if (args.out != "-") {
        if (!writer.Open(args.out, error)) return Failed(error);
        out = fileno(writer.Stream());  // written past the stream, which stays empty
    }

    // The geometry is copied here because setup is moved into the pipeline on the next line.
    const FrameGeometry g = setup.geometry;
    FramePipeline pipeline(std::move(setup));
    RawFrameSource source(in, g);
    RawFrameSink sink(out, g, pipeline.stopping());
    const auto start = std::chrono::steady_clock::now();
    const PipelineResult result = pipeline.Run(source, sink, error);
    // An interrupted or failed run returns before Commit, so OUT is not committed.
    if (result == PipelineResult::Interrupted) return Interrupted(args.out);
    if (result == PipelineResult::Failed) return Failed(error);
    const int64_t frames = pipeline.framesWritten();
    // An input too short for a single frame is a failure. This is checked before Commit, so no OUT
    // is committed for it.
    if (frames == 0) return Failed("the input holds no frame");
    // Standard output has nothing to commit.
    if (args.out != "-" && !writer.Commit(error)) return Failed(error);
    if (args.media.quiet) return 0;
    // A raw run shows nothing while it goes: its settings come first of what it shows at the end.
    std::fprintf(stderr, "corvane denoise: %s\n", line.c_str());
    // The time is measured from just before pipeline.Run, so it excludes making the filters and
    // opening the files.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Example: 120 frames in 2.00 s print 60.0 frames/s. A single frame is reported as "1 frame",
    // without the plural.
    std::fprintf(stderr, "corvane denoise: %lld frame%s of %dx%d in %.2f s (%.1f frames/s)\n", (long long)frames,
                 frames == 1 ? "" : "s", g.width, g.height, seconds, seconds > 0 ? double(frames) / seconds : 0.0);
    return 0;
}

}  // namespace

// The order is: parse the arguments, exiting with 2 if they are bad; check OUT and the progress
// file, exiting with 1, where the user may be asked about replacing them; choose the settings,
// exiting with 2 on failure; then run. Interrupts are watched only during the run itself.
int RunDenoise(int argc, char** argv) {
    DenoiseArgs args;
    if (!ParseArgs(argc, argv, args)) return 2;
    std::string error;
    if (!CheckOutput(args.in, args.out, args.overwrite, TerminalPrompt(), error) ||
        !CheckProgress(args.in, args.out, args.media.progress, args.overwrite, TerminalPrompt(), error)) {
        Fail(error);
        return 1;
    }
    RunSettings run;
    if (!ChooseSettings(argc, argv, args, run)) return 2;
    // An interrupt ends the run rather than the process, so that the run
    // says so and removes what it began; the tool then ends by the signal.
    Interrupts::Watch watch(Interrupts::Program());
    // The run's exit status is returned as the tool's: 0 done, 1 failed, or the interrupted
    // status.
    return args.raw ? RunRaw(args, run) : RunMedia(args, run);
}

}  // namespace corvane::app
