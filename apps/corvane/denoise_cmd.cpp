// corvane denoise: raw BGRA frames in, denoised frames of the same layout out.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apps/corvane/commands.h"
#include "apps/corvane/frame_filter.h"
#include "apps/corvane/options.h"
#include "apps/corvane/settings_source.h"
#include "engine/cpu.h"
#include "platform/atomic_file.h"

namespace corvane::app {

namespace {

// Frames larger than this are refused rather than attempted.
constexpr int64_t kMaxFrameBytes = int64_t(1) << 30;

const char kUsage[] =
    "usage: corvane denoise --raw --size WxH [--row-bytes N] [--profile NAME]\n"
    "                       [--luma L] [--color C] [--spot S] [--sharp X] [--vhs] [--dynamic]\n"
    "                       [--cpu FAMILY[:LEVEL]] [--plugin PATH] IN OUT\n"
    "FAMILY is plain, mmx or mmx-sse; LEVEL caps the instructions of the fast kernels at c, sse2 or avx2.\n"
    "IN holds BGRA frames back to back, each H rows of N bytes (N defaults to 4W);\n"
    "OUT receives the denoised frames in the same layout. '-' is standard input or output.\n";

struct DenoiseArgs {
    bool raw = false;
    FrameGeometry geometry;
    std::string profile;
    std::string cpu;
    FilterOptions filter;
    std::string in, out;
};

bool Fail(const std::string& message) {
    std::fprintf(stderr, "corvane denoise: %s\n", message.c_str());
    return false;
}

// The options that take a plain text value, or null.
std::string* TextOption(const char* arg, DenoiseArgs& args) {
    if (std::strcmp(arg, "--profile") == 0) return &args.profile;
    if (std::strcmp(arg, "--cpu") == 0) return &args.cpu;
    if (std::strcmp(arg, "--plugin") == 0) return &args.filter.pluginPath;
    return nullptr;
}

bool ParseArgs(int argc, char** argv, DenoiseArgs& args, TFilterSettings& settings) {
    std::string error;
    std::vector<std::string> positional;
    bool haveSize = false;
    int64_t rowBytes = 0;
    // Settings options are collected first and applied after the starting
    // settings (defaults file or profile) are known.
    TFilterSettings probe = BuiltInSettings();
    std::vector<int> settingsAt;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        const int start = i;
        if (std::strcmp(arg, "--raw") == 0) {
            args.raw = true;
        } else if (std::strcmp(arg, "--size") == 0) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return Fail(error);
            if (!ParseFrameSize(v, args.geometry.width, args.geometry.height)) {
                return Fail(std::string("bad frame size '") + v + "' (expected WxH, e.g. 720x480)");
            }
            haveSize = true;
        } else if (std::strcmp(arg, "--row-bytes") == 0) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return Fail(error);
            if (!ParseInt(v, 1, INT32_MAX, rowBytes)) return Fail(std::string("bad row bytes '") + v + "'");
        } else if (std::string* text = TextOption(arg, args)) {
            const char* v = OptionValue(argc, argv, i, error);
            if (v == nullptr) return Fail(error);
            *text = v;
        } else if (std::strcmp(arg, "--help") == 0) {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (std::strcmp(arg, "-") != 0 && arg[0] == '-') {
            const OptionResult r = ApplySettingsOption(argc, argv, i, probe, error);
            if (r == OptionResult::Error) return Fail(error);
            if (r == OptionResult::NotMine) return Fail(std::string("unknown option '") + arg + "'");
            settingsAt.push_back(start);
        } else {
            positional.push_back(arg);
        }
    }
    if (!args.raw) return Fail("only raw input is supported: give --raw");
    if (!haveSize) return Fail("missing --size WxH");
    if (positional.size() != 2) return Fail("expected IN and OUT");
    args.in = positional[0];
    args.out = positional[1];

    FrameGeometry& g = args.geometry;
    const int64_t minRowBytes = 4 * int64_t(g.width);
    if (rowBytes == 0) rowBytes = minRowBytes;
    if (rowBytes < minRowBytes) {
        return Fail("row bytes " + std::to_string(rowBytes) + " are fewer than 4 x width = " +
                    std::to_string(minRowBytes));
    }
    if (rowBytes > INT32_MAX || rowBytes * g.height > kMaxFrameBytes) return Fail("frames of this size are too large");
    g.rowBytes = int32_t(rowBytes);
    if (!EngineCanHold(g, error)) return Fail(error);

    CpuFeatures unused;
    if (!args.cpu.empty() && !ParseCpuFamily(args.cpu.c_str(), unused)) {
        return Fail("bad --cpu '" + args.cpu + "' (expected plain, mmx or mmx-sse, optionally with :c, :sse2 or :avx2)");
    }
    if (!LoadStartingSettings(args.profile, settings, error)) return Fail(error);
    for (int at : settingsAt) ApplySettingsOption(argc, argv, at, settings, error);
    return true;
}

// Reads exactly one frame. Returns 1 for a frame, 0 at a clean end of input,
// -1 on a short or unreadable input (with `error` set).
int ReadFrame(std::FILE* in, std::vector<uint8_t>& frame, int64_t index, std::string& error) {
    const size_t got = std::fread(frame.data(), 1, frame.size(), in);
    if (got == frame.size()) return 1;
    if (std::ferror(in)) {
        error = "cannot read the input: " + std::string(std::strerror(errno));
        return -1;
    }
    if (got == 0) return 0;
    error = "the input ends inside frame " + std::to_string(index + 1) + " (" + std::to_string(got) + " of " +
            std::to_string(frame.size()) + " bytes)";
    return -1;
}

bool Run(const DenoiseArgs& args, const TFilterSettings& settings) {
    std::string error;
    if (!args.cpu.empty()) setenv("CORVANE_CPU", args.cpu.c_str(), 1);
    std::unique_ptr<FrameFilter> filter = MakeFrameFilter(args.filter, error);
    if (!filter) return Fail(error);

    std::FILE* in = stdin;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> inFile(nullptr, std::fclose);
    if (args.in != "-") {
        inFile.reset(std::fopen(args.in.c_str(), "rb"));
        if (!inFile) return Fail("cannot open '" + args.in + "': " + std::strerror(errno));
        in = inFile.get();
    }
    AtomicFileWriter writer;
    std::FILE* out = stdout;
    if (args.out != "-") {
        if (!writer.Open(args.out, error)) return Fail(error);
        out = writer.Stream();
    }

    const FrameGeometry& g = args.geometry;
    const size_t frameBytes = size_t(g.rowBytes) * size_t(g.height);
    std::vector<uint8_t> src(frameBytes), dst(frameBytes, 0);  // padding beyond 4W stays zero
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int r = ReadFrame(in, src, frames, error);
        if (r < 0) return Fail(error);
        if (r == 0) break;
        if (!filter->Render(g, settings, src.data(), dst.data(), error)) return Fail(error);
        if (std::fwrite(dst.data(), 1, frameBytes, out) != frameBytes) {
            return Fail("cannot write the output: " + std::string(std::strerror(errno)));
        }
        ++frames;
    }
    if (frames == 0) return Fail("the input holds no frame");
    if (args.out == "-") {
        if (std::fflush(stdout) != 0) return Fail("cannot write the output: " + std::string(std::strerror(errno)));
    } else if (!writer.Commit(error)) {
        return Fail(error);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "corvane denoise: %lld frame%s of %dx%d in %.2f s (%.1f frames/s)\n", (long long)frames,
                 frames == 1 ? "" : "s", g.width, g.height, seconds, seconds > 0 ? double(frames) / seconds : 0.0);
    return true;
}

}  // namespace

int RunDenoise(int argc, char** argv) {
    DenoiseArgs args;
    TFilterSettings settings = BuiltInSettings();
    if (!ParseArgs(argc, argv, args, settings)) return 2;
    return Run(args, settings) ? 0 : 1;
}

}  // namespace corvane::app
