// corvane denoise renders through the Denoiser inside the tool, and with
// --plugin through the plug-in library as a video editor calls it: both
// must give byte for byte what a denoiser gives when driven directly, frame
// after frame, for each kernel family that CORVANE_CPU forces on them or
// --cpu on the tool, and the same as each other for every setting the
// plug-in has, at odd sizes, with padded rows, bottom-up and top-down.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "abi/filter_settings.h"
#include "engine/cpu.h"
#include "engine/denoiser.h"
#include "tests/support/child_process.h"
#include "tests/support/pictures.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

class PluginPath : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return folder_.Path(name); }

    // Runs the tool with an empty user data folder, so that no default
    // settings file of the machine's user takes part.
    ProcessResult Run(const std::string& args) const {
        return RunShell("APPDATA=" + ShellQuote(folder_.Root()) + " " + ShellQuote(CORVANE_TOOL) + " " + args);
    }

    TempFolder folder_;
};

TEST_F(PluginPath, DenoiseMatchesTheEngineDrivenDirectly) {
    const int32_t w = 45, h = 31, rowBytes = 4 * w + 12, frames = 3;
    const size_t frameBytes = size_t(rowBytes) * h;
    std::vector<uint8_t> input = RandomBytes(frameBytes * frames, 11);
    for (size_t i = 0; i < input.size(); ++i) {
        input[i] = uint8_t((i / 4 % size_t(w)) * 4 + (input[i] >> 4));  // a ramp with noise
    }
    WriteFile(Path("in.bgra"), input);

    TFilterSettings settings = BuiltInSettings();
    settings.LuminanceLevel = 30;
    settings.ColorLevel = 40;
    settings.SpotSize = 4;
    settings.Sharp = 1.25f;
    settings.VHSDeNoise = 1;
    settings.DynamicDeNoise = 1;
    const std::string options = "denoise -y --raw --size 45x31 --row-bytes 192 --luma 30 --color 40 --spot 4 --sharp 1.25 "
                                "--vhs --dynamic";

    for (const char* family : {"plain", "mmx", "mmx-sse"}) {
        SCOPED_TRACE(family);
        CpuFeatures cpu;
        ASSERT_TRUE(ParseCpuFamily(family, cpu));
        // The host stores each picture bottom-up, which the denoiser reads
        // from a top-down file by being told the row order.
        Denoiser denoiser(cpu, DenoiserOptions{.keepAlpha = true});
        std::vector<uint8_t> expected(frameBytes * frames);
        for (int32_t f = 0; f < frames; ++f) {
            ASSERT_EQ(denoiser.Configure({w, h, rowBytes}, settings), DenoiserStatus::Ok);
            denoiser.Process(PictureOver(input.data() + f * frameBytes, denoiser.Geometry(), RowOrder::TopDown),
                             PictureOver(expected.data() + f * frameBytes, denoiser.Geometry(), RowOrder::TopDown));
        }
        const std::string tool = ShellQuote(CORVANE_TOOL), files = Path("in.bgra") + " " + Path("out.bgra");
        const std::string runs[] = {
            std::string("CORVANE_CPU=").append(family).append(" ").append(tool).append(" ").append(options),
            std::string("CORVANE_CPU=").append(family).append(" ").append(tool).append(" ").append(options).append(
                " --plugin"),
            std::string(tool).append(" ").append(options).append(" --cpu ").append(family),
        };
        for (const std::string& run : runs) {
            SCOPED_TRACE(run);
            const ProcessResult result = RunShell("APPDATA=" + ShellQuote(folder_.Root()) + " " + run + " " + files);
            ASSERT_EQ(result.exit, 0) << result.err;
            const std::vector<uint8_t> output = ReadFile(Path("out.bgra"));
            ASSERT_EQ(output.size(), expected.size());
            EXPECT_TRUE(output == expected) << "the tool's output differs from the denoiser's";
        }
    }
}

// Raw frames reach the filter bottom-up, as a host stores them.
TEST_F(PluginPath, DenoiserAndPluginRoutesGiveTheSameFrames) {
    const struct {
        int32_t width, height, rowBytes;
    } sizes[] = {{17, 9, 68}, {45, 31, 192}, {64, 48, 256}, {33, 65, 140}, {3, 130, 12}};
    const char* settings[] = {
        "--luma 20 --color 48 --spot 5 --sharp 1.15 --no-vhs --no-dynamic",  // a new instance's
        "--dynamic",
        "--vhs",
        "--luma 45 --color 9 --spot 6 --sharp 2 --vhs --dynamic",
        "--luma 1 --spot 0",
    };
    for (const auto& size : sizes) {
        const std::string geometry = "--size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                                     " --row-bytes " + std::to_string(size.rowBytes);
        SCOPED_TRACE(geometry);
        std::vector<uint8_t> input = RandomBytes(size_t(size.rowBytes) * size_t(size.height) * 4, 23);
        for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t(i % 97 + (input[i] >> 3));  // texture and noise
        WriteFile(Path("in.bgra"), input);
        for (const char* setting : settings) {
            SCOPED_TRACE(setting);
            const std::string run = "denoise -y --raw " + geometry + " " + setting + " " + Path("in.bgra") + " ";
            ProcessResult result = Run(run + Path("denoiser.bgra"));
            ASSERT_EQ(result.exit, 0) << result.err;
            result = Run(run + "--plugin " + Path("plugin.bgra"));
            ASSERT_EQ(result.exit, 0) << result.err;
            EXPECT_TRUE(ReadFile(Path("denoiser.bgra")) == ReadFile(Path("plugin.bgra")));
        }
    }
}

// The demo hands the filter top-down pictures, which the plug-in's host
// turns over and the Denoiser reads bottom row first.
TEST_F(PluginPath, TopDownPicturesGiveTheSameFramesThroughEitherRoute) {
    for (const char* route : {"denoiser", "plugin"}) {
        SCOPED_TRACE(route);
        const std::string plugin = std::string(route) == "plugin" ? "--plugin " : "";
        const ProcessResult result =
            Run("demo --size 45x31 --frames 3 --noise 12 --vhs " + plugin + "--out " + Path(route));
        ASSERT_EQ(result.exit, 0) << result.err;
    }
    const std::vector<uint8_t> denoiser = ReadFile(Path("denoiser/after.png"));
    EXPECT_FALSE(denoiser.empty());
    EXPECT_TRUE(denoiser == ReadFile(Path("plugin/after.png")));
    EXPECT_FALSE(denoiser == ReadFile(Path("plugin/before.png")));
}

// --plugin takes a module file right after it, or any path with '=';
// either names the library that is loaded.
TEST_F(PluginPath, MissingPluginIsAClearError) {
    folder_.Write("in.bgra", std::string(4 * 8 * 8, '\x40'));
    for (const std::string& option : {"--plugin " + Path("none.so"), "--plugin=" + Path("none")}) {
        SCOPED_TRACE(option);
        const ProcessResult run =
            Run("denoise --raw --size 8x8 " + option + " " + Path("in.bgra") + " " + Path("out.bgra"));
        EXPECT_EQ(run.exit, 1);
        EXPECT_NE(run.err.find("cannot load the plug-in"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(Path("none")), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(Path("out.bgra")));
    }
}

// The tool finds its modules beside itself only. Where /proc/self/exe cannot
// be read (here: /proc hidden in a mount namespace of its own), modules that
// someone planted in ../lib of the current folder are never loaded; each
// command that needs a module says why in one line.
TEST_F(PluginPath, ModulesAreNeverTakenFromTheCurrentFolder) {
    const std::string hideProc = "unshare -m sh -c 'mount -t tmpfs none /proc && exec \"$@\"' hide ";
    if (RunShell(hideProc + "sh -c '! test -e /proc/self/exe'").exit != 0) {
        GTEST_SKIP() << "cannot hide /proc in a mount namespace here";
    }
    folder_.Write("work/in.bgra", std::string(4 * 8 * 8, '\x40'));
    for (const char* module : {"Corvane64.so", "corvane-media.so", "corvane-tune.so"}) {
        folder_.Write(std::string("lib/") + module, "planted\n");
    }
    const std::string tool = ShellQuote(CORVANE_TOOL);
    struct Case {
        std::string args;
        const char* module;
    };
    std::vector<Case> cases = {{"denoise -y --plugin --raw --size 8x8 in.bgra out.bgra", "Corvane64.so"}};
    // The modules this build has (beside the built tool).
    const std::filesystem::path built = std::filesystem::path(CORVANE_TOOL).parent_path() / "../lib";
    if (std::filesystem::exists(built / "corvane-media.so")) cases.push_back({"denoise -y in.mp4 out.mkv", "corvane-media.so"});
    if (std::filesystem::exists(built / "corvane-tune.so")) cases.push_back({"tune in.mp4", "corvane-tune.so"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // A sanitizer build's leak check needs /proc; its warnings start with "==".
        const ProcessResult run = RunShell("cd " + ShellQuote(Path("work")) + " && ASAN_OPTIONS=detect_leaks=0 APPDATA=" +
                                           ShellQuote(folder_.Root()) + " " + hideProc + tool + " " + c.args);
        std::string said;
        for (size_t at = 0, end; (end = run.err.find('\n', at)) != std::string::npos; at = end + 1) {
            if (run.err.compare(at, 2, "==") != 0) said += run.err.substr(at, end + 1 - at);
        }
        EXPECT_NE(run.exit, 0);
        EXPECT_NE(said.find(std::string("cannot find ") + c.module + ": the tool's own folder is unknown"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(said.find("ELF"), std::string::npos) << run.err;  // the planted file was not opened
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << run.err;
    }
}

// A pipe where a module should be is refused at once, rather than stalling
// the loader that would open it.
TEST_F(PluginPath, APipeIsNoModule) {
    std::filesystem::create_directories(Path("bin"));
    std::filesystem::create_directories(Path("lib"));
    const std::string tool = Path("bin/corvane");
    std::filesystem::copy_file(CORVANE_TOOL, tool);
    for (const char* module : {"lib/Corvane64.so", "lib/corvane-media.so", "fifo.so"}) {
        ASSERT_EQ(mkfifo(Path(module).c_str(), 0600), 0);
    }
    folder_.Write("in.bgra", std::string(4 * 8 * 8, '\x40'));
    const std::string in = ShellQuote(Path("in.bgra")), out = ShellQuote(Path("out.mkv"));
    std::vector<std::string> runs = {
        "denoise -y --raw --size 8x8 --plugin " + ShellQuote(Path("fifo.so")) + " " + in + " " + out,
        "denoise -y --plugin --raw --size 8x8 " + in + " " + out,
    };
    const std::filesystem::path built = std::filesystem::path(CORVANE_TOOL).parent_path() / "../lib";
    if (std::filesystem::exists(built / "corvane-media.so")) runs.push_back("denoise -y " + in + " " + out);
    for (const std::string& args : runs) {
        SCOPED_TRACE(args);
        const ProcessResult run = RunShell("APPDATA=" + ShellQuote(folder_.Root()) + " timeout 20 " +
                                           ShellQuote(tool) + " " + args);
        EXPECT_EQ(run.exit, 1);
        EXPECT_NE(run.err.find("is not a regular file"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace corvane
