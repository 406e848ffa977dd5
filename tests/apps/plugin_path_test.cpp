// corvane denoise renders through the plug-in library; its output must be
// byte for byte what the engine gives when driven directly, frame after
// frame, for each kernel family that --cpu can force.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/cpu.h"
#include "engine/denoise.h"
#include "engine/engine_params.h"
#include "abi/filter_settings.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class PluginPath : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("corvane-plugin-path-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the tool with an empty user data folder, so that no default
    // settings file of the machine's user takes part.
    int Run(const std::string& args) const {
        const std::string command = "APPDATA=" + dir_.string() + " " + CORVANE_TOOL + " " + args + " 2>" +
                                    Path("stderr.txt");
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PluginPath, DenoiseMatchesTheEngineDrivenDirectly) {
    const int32_t w = 45, h = 31, rowBytes = 4 * w + 12, frames = 3;
    const size_t frameBytes = size_t(rowBytes) * h;
    std::vector<uint8_t> input(frameBytes * frames);
    uint32_t seed = 11;
    for (size_t i = 0; i < input.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        input[i] = uint8_t((i / 4 % size_t(w)) * 4 + (seed >> 28));  // a ramp with noise
    }
    {
        std::ofstream out(Path("in.bgra"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
    }

    TFilterSettings settings = BuiltInSettings();
    settings.LuminanceLevel = 30;
    settings.ColorLevel = 40;
    settings.SpotSize = 4;
    settings.Sharp = 1.25f;
    settings.VHSDeNoise = 1;
    settings.DynamicDeNoise = 1;
    const std::string options = "denoise --raw --size 45x31 --row-bytes 192 --luma 30 --color 40 --spot 4 --sharp 1.25 "
                                "--vhs --dynamic";

    for (const char* family : {"plain", "mmx", "mmx-sse"}) {
        SCOPED_TRACE(family);
        ASSERT_EQ(Run(options + " --cpu " + family + " " + Path("in.bgra") + " " + Path("out.bgra")), 0);
        const std::vector<uint8_t> output = ReadFile(Path("out.bgra"));

        CpuFeatures cpu;
        ASSERT_TRUE(ParseCpuFamily(family, cpu));
        TQvDeNoise engine(cpu);
        engine.KeepAlpha = true;
        engine.SetSize(w, h, rowBytes);
        std::vector<uint8_t> expected, dst(frameBytes, 0);
        for (int32_t f = 0; f < frames; ++f) {
            LoadEngineParameters(engine, settings);
            engine.SetVHS(true);
            engine.SetDynamic(true);
            engine.ProcessFrame(input.data() + f * frameBytes, dst.data(), false);
            expected.insert(expected.end(), dst.begin(), dst.end());
        }
        ASSERT_EQ(output.size(), expected.size());
        EXPECT_TRUE(output == expected) << "the plug-in path differs from the engine";
    }
}

TEST_F(PluginPath, MissingPluginIsAClearError) {
    std::ofstream(Path("in.bgra"), std::ios::binary) << std::string(4 * 8 * 8, '\x40');
    EXPECT_EQ(Run("denoise --raw --size 8x8 --plugin " + Path("none.so") + " " + Path("in.bgra") + " " + Path("out.bgra")), 1);
    std::ifstream in(Path("stderr.txt"));
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(text.find("cannot load the plug-in"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(Path("out.bgra")));
}

}  // namespace
}  // namespace corvane
