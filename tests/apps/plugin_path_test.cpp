// corvane denoise renders through the plug-in library; its output must be
// byte for byte what a denoiser gives when driven directly, frame after
// frame, for each kernel family that CORVANE_CPU forces on the plug-in, and
// the same again when --cpu runs the engine inside the tool.
#include <gtest/gtest.h>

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

TEST_F(PluginPath, MissingPluginIsAClearError) {
    folder_.Write("in.bgra", std::string(4 * 8 * 8, '\x40'));
    const ProcessResult run =
        Run("denoise --raw --size 8x8 --plugin " + Path("none.so") + " " + Path("in.bgra") + " " + Path("out.bgra"));
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("cannot load the plug-in"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(Path("out.bgra")));
}

}  // namespace
}  // namespace corvane
