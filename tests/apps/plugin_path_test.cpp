// corvane denoise renders through the plug-in library; its output must be
// byte for byte what the engine gives when driven directly, frame after
// frame, for each kernel family that --cpu can force.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "abi/filter_settings.h"
#include "engine/cpu.h"
#include "engine/denoise.h"
#include "engine/engine_params.h"
#include "hostkit/picture_rows.h"
#include "tests/support/child_process.h"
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
        const ProcessResult run = Run(options + " --cpu " + family + " " + Path("in.bgra") + " " + Path("out.bgra"));
        ASSERT_EQ(run.exit, 0) << run.err;
        const std::vector<uint8_t> output = ReadFile(Path("out.bgra"));

        CpuFeatures cpu;
        ASSERT_TRUE(ParseCpuFamily(family, cpu));
        TQvDeNoise engine(cpu);
        engine.KeepAlpha = true;
        engine.SetSize(w, h, rowBytes);
        // The host stores each picture bottom-up, so the engine sees the
        // rows reversed; the result is turned upright again.
        std::vector<uint8_t> expected(frameBytes * frames), src(frameBytes), dst(frameBytes, 0);
        for (int32_t f = 0; f < frames; ++f) {
            hostkit::CopyRowsReversed(input.data() + f * frameBytes, src.data(), h, rowBytes);
            LoadEngineParameters(engine, settings);
            engine.SetVHS(true);
            engine.SetDynamic(true);
            engine.ProcessFrame(src.data(), dst.data(), false);
            hostkit::CopyRowsReversed(dst.data(), expected.data() + f * frameBytes, h, rowBytes);
        }
        ASSERT_EQ(output.size(), expected.size());
        EXPECT_TRUE(output == expected) << "the plug-in path differs from the engine";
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
