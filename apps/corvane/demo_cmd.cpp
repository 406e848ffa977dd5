// corvane demo: denoise a built-in noisy clip, write before/after images of
// one frame and report the picture gain and the speed.
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apps/corvane/commands.h"
#include "apps/corvane/frame_filter.h"
#include "apps/corvane/media_module.h"
#include "apps/corvane/options.h"
#include "apps/corvane/synthetic_clip.h"
#include "engine/cpu.h"
#include "platform/atomic_file.h"

namespace corvane::app {

namespace {

// Printed as it stands by --help. The six runs it describes are the ones listed in the specs table
// of Run, in the same order, so a change to one should be matched in the other.
const char kUsage[] =
    "usage: corvane demo [--out DIR] [--size WxH] [--frames N] [--noise SIGMA] [--cpu FAMILY[:LEVEL]]\n"
    "                    [--plugin [PATH.so]] [--luma L] [--color C] [--spot S] [--sharp X] [--vhs] [CLIP]\n"
    "Denoises a built-in noisy clip (default 640x360, 24 frames, noise 10) with the default settings\n"
    "(or the ones given), once without and once with dynamic reduction, then in 4 and in 16 passes,\n"
    "then with 2 frames on each side averaged in (temporal 2), in 1 and in 4 passes,\n"
    "writes before/after PNG images of its middle frame into DIR (default corvane-demo) and prints\n"
    "the PSNR of the noisy and the denoised clip against the clean one, and the frames per second.\n"
    "With a video file CLIP, its first N frames take the place of the built-in clip; the PSNR is then\n"
    "that of the denoised frames against CLIP's (lower: more was removed).\n";

// Defaults match the usage text: 640x360, 24 frames, noise sigma 10, images into corvane-demo.
// Unlike denoise, there is no profile, defaults file or suggestion layer: settings options are
// applied straight onto BuiltInSettings().
struct DemoArgs {
    std::string outDir = "corvane-demo";
    int32_t width = 640, height = 360;
    int32_t frames = 24;
    double sigma = 10.0;
    FilterOptions filter;
    TFilterSettings settings = BuiltInSettings();
    std::string clip;  // a video file instead of the built-in clip
};

// Prints the message to stderr and returns false, so a bool function can end with `return
// Fail(...)`.
bool Fail(const std::string& message) {
    std::fprintf(stderr, "corvane demo: %s\n", message.c_str());
    return false;
}

// Each argument is tried in turn as a settings option, then as the plugin option, then as CLIP
// (the first argument not starting with '-'). Only after that is it tried as one of the
// value-taking options below. A lone "-" starts with '-', so it is never taken as CLIP.
bool ParseArgs(int argc, char** argv, DemoArgs& args) {
    std::string error;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help ends the process with status 0 as soon as it is met; arguments after it are not
        // parsed.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        // An Applied option has written its value into args.settings, so the loop moves on. An
        // Error has already set `error`.
        const OptionResult applied = ApplySettingsOption(argc, argv, i, args.settings, error);
        if (applied == OptionResult::Error) return Fail(error);
        if (applied == OptionResult::Applied || TakePluginOption(argc, argv, i, args.filter)) continue;
        if (arg.rfind("-", 0) != 0 && args.clip.empty()) {
            args.clip = arg;
            continue;
        }
        const char* v = OptionValue(argc, argv, i, error);
        // For a "--" argument the error comes from OptionValue; anything else that gets here is a
        // second bare argument or a short option, and is reported as unexpected.
        if (v == nullptr) return Fail(arg.rfind("--", 0) == 0 ? error : "unexpected argument '" + arg + "'");
        int64_t n = 0;
        if (arg == "--out") {
            args.outDir = v;
        } else if (arg == "--size") {
            // The cap bounds the memory: one 8192x8192 BGRA frame is 8192*8192*4 = 268,435,456
            // bytes, and the clip is held noisy plus once per run. At the default size a frame is
            // 640*360*4 = 921,600 bytes.
            if (!ParseFrameSize(v, args.width, args.height) || args.width > 8192 || args.height > 8192) {
                return Fail(std::string("bad size '") + v + "' (expected WxH up to 8192x8192)");
            }
        } else if (arg == "--frames") {
            if (!ParseInt(v, 1, 1000, n)) return Fail(std::string("bad frame count '") + v + "' (1 to 1000)");
            args.frames = int32_t(n);
        } else if (arg == "--noise") {
            if (!ParseDouble(v, 0, 100, args.sigma)) return Fail(std::string("bad noise '") + v + "' (0 to 100)");
        } else if (arg == "--cpu") {
            // ParseCpuFamily only validates the text here. The parsed features are thrown away,
            // and the text itself is stored for MakeFrameFilter.
            CpuFeatures unused;
            if (!ParseCpuFamily(v, unused)) return Fail(std::string("bad --cpu '") + v + "'");
            args.filter.cpu = v;
        } else {
            return Fail("unknown option '" + arg + "'");
        }
    }
    // This is checked after the loop, so it does not matter in which order --cpu and --plugin
    // appear.
    if (!args.filter.cpu.empty() && args.filter.plugin) {
        return Fail("--cpu runs the engine inside the tool and --plugin a plug-in: give one of them");
    }
    return true;
}

// The whole image is written through an AtomicFileWriter, and Commit runs only after libpng has
// succeeded. A failed write returns before Commit.
bool WritePng(const std::string& path, const std::vector<uint8_t>& bgra, int32_t width, int32_t height,
              std::string& error) {
    AtomicFileWriter writer;
    if (!writer.Open(path, error)) return false;
    png_image image;
    // libpng's simplified API needs the png_image zeroed, with only `version` set, before the
    // fields are filled in.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_BGRA;
    // The row stride is width * 4 because the frames are packed BGRA with the top row first, which
    // is what PNG_FORMAT_BGRA reads. The zero asks for no 16-to-8-bit conversion, and the null
    // means no colour map.
    if (!png_image_write_to_stdio(&image, writer.Stream(), 0, bgra.data(), width * 4, nullptr)) {
        error = "cannot write '" + path + "': " + image.message;
        return false;
    }
    return writer.Commit(error);
}

// Holds one output buffer per clip frame, in clip order, plus the speed measured for the run.
struct RunResult {
    std::vector<std::vector<uint8_t>> frames;
    double fps = 0;
};

// How one run of the demo filters the clip.
struct RunSpec {
    // Runs in the specs table name only the fields they change. Every other field keeps these
    // defaults: no dynamic reduction, one pass, no temporal radius.
    bool dynamic = false;
    int32_t passes = 1;
    int32_t temporal = 0;  // frames averaged in on each side
};

// A view of noisy frame f, with no copy: packed rows 4 * width bytes apart, computed in 64 bits,
// top row first.
ConstPicture NoisyFrame(const SyntheticClip& clip, size_t f) {
    return {clip.width, clip.height, 4 * int64_t(clip.width), RowOrder::TopDown, clip.noisy[f].data()};
}

// Same layout as NoisyFrame, over result slot f. result.frames must already be sized, which
// DenoiseClip does before any frame is filtered.
Picture ResultFrame(const SyntheticClip& clip, RunResult& result, size_t f) {
    return {clip.width, clip.height, 4 * int64_t(clip.width), RowOrder::TopDown, result.frames[f].data()};
}

// Every frame on its own.
bool RenderFrames(FrameFilter& filter, const SyntheticClip& clip, const TFilterSettings& settings,
                  RunResult& result) {
    // Frames are rendered one by one in clip order, each into its own result slot. The first
    // failure ends the run.
    std::string error;
    for (size_t f = 0; f < clip.noisy.size(); ++f) {
        if (!filter.Render(NoisyFrame(clip, f), ResultFrame(clip, result, f), settings, error)) return Fail(error);
    }
    return true;
}

// The frames in order to a filter that looks ahead: each frame goes in and
// those due come out; after the last one the rest.
bool StreamFrames(FrameFilter& filter, const SyntheticClip& clip, const TFilterSettings& settings,
                  RunResult& result) {
    std::string error;
    // Counts the frames received so far. It is also the index of the next result slot, so frames
    // land in the order the filter hands them back.
    size_t received = 0;
    // Drains every frame the filter has ready. It stops when Receive reports none due, or when
    // every slot is filled.
    const auto receiveDue = [&] {
        bool due = true;
        while (due && received < clip.noisy.size()) {
            if (!filter.Receive(ResultFrame(clip, result, received), due, error)) return Fail(error);
            if (due) ++received;
        }
        return true;
    };
    for (size_t f = 0; f < clip.noisy.size(); ++f) {
        if (!filter.Submit(NoisyFrame(clip, f), settings, error)) return Fail(error);
        if (!receiveDue()) return false;
    }
    // Flush signals that no more input follows, so frames the filter held back while looking ahead
    // can come out in the final drain.
    filter.Flush();
    if (!receiveDue()) return false;
    // Any slots left unfilled would hold the zeros from the assign in DenoiseClip, so a short
    // count fails the run.
    return received == clip.noisy.size() || Fail("the filter gave back fewer frames than it took");
}

// A new filter is made for every run from that run's spec. The clock starts after the filter
// exists, so frames/s covers filtering alone.
bool DenoiseClip(const DemoArgs& args, const SyntheticClip& clip, const RunSpec& spec, RunResult& result) {
    std::string error;
    FilterOptions options = args.filter;
    options.passes = spec.passes;
    options.temporal = spec.temporal;
    // The plug-in has no setting for passes or neighbouring frames.
    options.plugin = args.filter.plugin && spec.passes == 1 && spec.temporal == 0;
    // hardware_concurrency may return 0, so the filter gets at least one thread.
    options.threads = int32_t(std::max(1u, std::thread::hardware_concurrency()));
    std::unique_ptr<FrameFilter> filter = MakeFrameFilter(options, error);
    if (!filter) return Fail(error);
    TFilterSettings settings = args.settings;
    // This overrides any --dynamic given on the command line: each run's spec decides dynamic
    // reduction.
    settings.DynamicDeNoise = spec.dynamic ? 1 : 0;
    // Every result frame is sized like the first noisy frame, so clip.noisy must hold at least one
    // frame here.
    result.frames.assign(clip.noisy.size(), std::vector<uint8_t>(clip.noisy[0].size()));
    const auto start = std::chrono::steady_clock::now();
    // Temporal runs need neighbouring frames, so they stream through Submit/Receive; the other
    // runs render each frame alone.
    const bool done = spec.temporal > 0 ? StreamFrames(*filter, clip, settings, result)
                                        : RenderFrames(*filter, clip, settings, result);
    if (!done) return false;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For example, 24 frames in 0.5 s gives 48 frames/s. A zero duration reports 0 rather than
    // dividing by zero.
    result.fps = seconds > 0 ? double(clip.noisy.size()) / seconds : 0;
    return true;
}

// The gain is this run's PSNR minus the noisy input's. For example, 32.50 dB against 28.10 dB
// prints +4.40.
void PrintRow(const char* label, double psnr, double noisyPsnr, double fps) {
    std::printf("  %-22s PSNR %6.2f dB   gain %+5.2f dB   %7.1f frames/s\n", label, psnr, psnr - noisyPsnr, fps);
}

// The runs the demo shows: one pass without and with dynamic reduction, then
// more passes, then neighbouring frames averaged in.
struct Runs {
    RunResult spatial, dynamic, passes4, passes16, temporal2, temporal2passes4;
};

// Holds a reference into a Runs. The rows from Rows() are only valid while that Runs lives; both
// callers use them inside their own loop.
struct RunRow {
    const char* label;
    const RunResult& run;
};

std::vector<RunRow> Rows(const Runs& runs) {
    return {{"denoised", runs.spatial},
            {"denoised + dynamic", runs.dynamic},
            {"4 passes", runs.passes4},
            {"16 passes", runs.passes16},
            {"temporal 2", runs.temporal2},
            {"temporal 2 + 4 passes", runs.temporal2passes4}};
}

void PrintGain(const SyntheticClip& clip, const Runs& runs) {
    const double noisyPsnr = Psnr(clip.clean, clip.noisy);
    std::printf("  %-22s PSNR %6.2f dB\n", "noisy input", noisyPsnr);
    for (const RunRow& row : Rows(runs)) PrintRow(row.label, Psnr(clip.clean, row.run.frames), noisyPsnr, row.run.fps);
    // The note depends only on the one-pass run without dynamic reduction. For example, 28.30
    // against a noisy 28.10 is a 0.20 dB gain, which is below 0.5, so the note is printed.
    if (Psnr(clip.clean, runs.spatial.frames) - noisyPsnr < 0.5) {
        std::printf("  note: the gain is about zero: this build removes little or no noise\n");
    }
}

// The middle frame: clean (when there is a clean original), before and after.
bool WriteImages(const DemoArgs& args, const SyntheticClip& clip, const RunResult& spatial) {
    // With 24 frames the index is 12, reported as frame 13 because the message counts from 1. With
    // a single frame it is frame 0.
    const size_t middle = clip.noisy.size() / 2;
    const struct {
        const char* name;
        const std::vector<uint8_t>* frame;
    } images[] = {{"clean.png", clip.clean.empty() ? nullptr : &clip.clean[middle]},
                  {"before.png", &clip.noisy[middle]},
                  {"after.png", &spatial.frames[middle]}};
    std::string error;
    std::string written;
    for (const auto& image : images) {
        if (image.frame == nullptr) continue;
        const std::string path = args.outDir + "/" + image.name;
        if (!WritePng(path, *image.frame, clip.width, clip.height, error)) return Fail(error);
        // Collects the written paths into one comma-separated list for the message.
        written += (written.empty() ? "" : ", ") + path;
    }
    std::printf("Images of frame %zu: %s\n", middle + 1, written.c_str());
    return true;
}

// The clip to show: the first frames of the user's file, or the built-in one.
bool LoadClip(const DemoArgs& args, SyntheticClip& clip) {
    if (args.clip.empty()) {
        // Only the built-in clip uses --size and --noise. It also fills clip.clean, which is what
        // later separates gain figures from differences.
        clip = MakeSyntheticClip(args.width, args.height, args.frames, args.sigma, 2026);
        std::printf("Corvane demo: %d frames of %dx%d, Gaussian noise of sigma %.1f\n", args.frames, args.width,
                    args.height, args.sigma);
        return true;
    }
    BgraClip file;
    std::string error;
    // Reads at most --frames frames from the file. clip.clean stays empty, so the results are
    // compared against the input.
    if (!ReadVideoClip(args.clip, args.frames, file, error)) return Fail(error);
    clip.width = file.width;
    clip.height = file.height;
    clip.noisy = std::move(file.frames);
    std::printf("Corvane demo: %zu frames of %dx%d from '%s'\n", clip.noisy.size(), clip.width, clip.height,
                args.clip.c_str());
    return true;
}

// Without a clean original, the rows say how far the denoised frames lie
// from the input.
void PrintDifference(const SyntheticClip& clip, const Runs& runs) {
    for (const RunRow& row : Rows(runs)) {
        std::printf("  %-22s PSNR %6.2f dB against the input   %7.1f frames/s\n", row.label,
                    Psnr(clip.noisy, row.run.frames), row.run.fps);
    }
}

bool Run(const DemoArgs& args) {
    // An existing folder is accepted and the images are written into it.
    if (mkdir(args.outDir.c_str(), 0777) != 0 && errno != EEXIST) {
        return Fail("cannot create the folder '" + args.outDir + "': " + std::strerror(errno));
    }
    SyntheticClip clip;
    if (!LoadClip(args, clip)) return false;
    const TFilterSettings& s = args.settings;
    // Dynamic reduction is not printed because each run's spec sets it.
    std::printf("Settings: luma %g, colour %g, spot size %d, sharpness %.2f%s\n", double(s.LuminanceLevel),
                double(s.ColorLevel), s.SpotSize, double(s.Sharp), s.VHSDeNoise ? ", VHS processing" : "");

    Runs runs;
    // Same order as Rows(). Designated initializers leave unnamed fields at the RunSpec defaults;
    // the first entry is one plain pass.
    const std::pair<RunSpec, RunResult*> specs[] = {
        {{.dynamic = false}, &runs.spatial},      {{.dynamic = true}, &runs.dynamic},
        {{.passes = 4}, &runs.passes4},           {{.passes = 16}, &runs.passes16},
        {{.temporal = 2}, &runs.temporal2},       {{.passes = 4, .temporal = 2}, &runs.temporal2passes4},
    };
    // The runs go one after another, each timed on its own. The first failure ends the demo before
    // anything is printed or written.
    for (const auto& [spec, result] : specs) {
        if (!DenoiseClip(args, clip, spec, *result)) return false;
    }
    if (clip.clean.empty()) {
        PrintDifference(clip, runs);
    } else {
        PrintGain(clip, runs);
    }
    // The after.png image comes from the plain one-pass run.
    return WriteImages(args, clip, runs.spatial);
}

}  // namespace

// Exit status 2 means the arguments were rejected, 1 means a run or an image write failed, and 0
// means success.
int RunDemo(int argc, char** argv) {
    DemoArgs args;
    if (!ParseArgs(argc, argv, args)) return 2;
    return Run(args) ? 0 : 1;
}

}  // namespace corvane::app
