// corvane suggest and denoise --auto, run as separate processes on raw BGRA
// files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <string>

#include "tests/support/noisy_frames.h"
#include "tests/support/command.h"
#include "tests/support/temp_folder.h"
#include "profiles/starting_settings.h"

namespace corvane {
namespace {

class SuggestCli : public ::testing::Test {
protected:
    void SetUp() override {
        // The sigma of 10 on each channel is what the suggest test checks the measured green noise
        // against (10 ± 1.5), so the two values have to change together.
        const double sigma[3] = {10.0, 10.0, 10.0};
        std::string bytes;
        // Raw BGRA has no header, so the clip is just three 160 x 96 frames back to back, 61440
        // bytes each and 184320 in all. Only the --size option tells the tool where one frame
        // ends.
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            const testing::Frame f = testing::NoisyFrame(testing::Scene::Textured, 160, 96, sigma, seed);
            bytes.append(f.pixels.begin(), f.pixels.end());
        }
        clip_ = folder_.Write("clip.bgra", bytes);
    }

    // Pointing APPDATA into the temp folder keeps each run's application data there. A profile
    // saved by one process is then read by a later one in the same test.
    CommandResult Tool(const std::string& args) const {
        // A tool stuck on a pipe fails the test instead of hanging it.
        return RunCommand("APPDATA='" + folder_.Path("home") + "' timeout 60 " + CORVANE_TOOL + " " + args, folder_);
    }

    // folder_ is declared before clip_ because clip_ holds a path inside that folder.
    TempFolder folder_;
    std::string clip_;
};

// The number after "key": in the JSON line, or -1.
double JsonNumber(const std::string& json, const std::string& key) {
    std::smatch m;
    // The pattern needs the quoted key, then exactly one space, then digits. A null value
    // therefore does not match and gives -1.
    if (!std::regex_search(json, m, std::regex("\"" + key + "\": ([-0-9.]+)"))) return -1;
    return std::stod(m[1]);
}

TEST_F(SuggestCli, AutoDenoisesWithTheSettingsSuggestPrints) {
    const CommandResult suggest = Tool("suggest --raw --size 160x96 --json " + clip_);
    ASSERT_EQ(suggest.exitCode, 0) << suggest.err;
    // The green estimate should come back near the sigma the clip was made with.
    EXPECT_NEAR(JsonNumber(suggest.out, "green"), 10.0, 1.5);
    // A prediction is left out (null) where the noise is not measured closely enough for it.
    if (suggest.out.find("\"predictedPsnr\": null") == std::string::npos) {
        EXPECT_GT(JsonNumber(suggest.out, "predictedPsnr"), JsonNumber(suggest.out, "noisyPsnr")) << suggest.out;
    }

    // The suggestion is rebuilt as explicit options. The levels and SpotSize go through int(), and
    // Sharp through std::to_string, so 1.3 becomes "1.300000". --dynamic is added only when
    // DynamicDeNoise is exactly 1.
    const std::string settings = "--luma " + std::to_string(int(JsonNumber(suggest.out, "LuminanceLevel"))) +
                                 " --color " + std::to_string(int(JsonNumber(suggest.out, "ColorLevel"))) +
                                 " --spot " + std::to_string(int(JsonNumber(suggest.out, "SpotSize"))) +
                                 " --sharp " + std::to_string(JsonNumber(suggest.out, "Sharp")) +
                                 (JsonNumber(suggest.out, "DynamicDeNoise") == 1 ? " --dynamic" : "");
    const std::string byHand = folder_.Path("hand.bgra"), byAuto = folder_.Path("auto.bgra");
    ASSERT_EQ(Tool("denoise --raw --size 160x96 " + settings + " " + clip_ + " " + byHand).exitCode, 0);
    const CommandResult automatic = Tool("denoise --auto --raw --size 160x96 " + clip_ + " " + byAuto);
    ASSERT_EQ(automatic.exitCode, 0) << automatic.err;
    // Byte-equal output shows that --auto filters with exactly the settings suggest prints.
    EXPECT_EQ(ReadBytes(byAuto), ReadBytes(byHand));
    // The output must also differ from the input, so the filter really changed pixels.
    EXPECT_NE(ReadBytes(byAuto), ReadBytes(clip_));
}

TEST_F(SuggestCli, SaveProfileStoresTheSuggestion) {
    const CommandResult suggest = Tool("suggest --raw --size 160x96 --json --save-profile Noisy " + clip_);
    ASSERT_EQ(suggest.exitCode, 0) << suggest.err;
    // This is a separate process, so the profile must already be stored by the suggest run.
    const CommandResult shown = Tool("profiles show Noisy");
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const int luma = int(JsonNumber(suggest.out, "LuminanceLevel"));
    // The trailing newline pins the whole value: a luma of 1 must not match a stored
    // "LuminanceLevel=12".
    EXPECT_NE(shown.out.find("LuminanceLevel=" + std::to_string(luma) + "\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("SpotSize=" + std::to_string(int(JsonNumber(suggest.out, "SpotSize")))),
              std::string::npos);
}

// A clip of pure black and white areas hides its noise: the tool says so in
// one line, shows no prediction, and denoises with the fixed starting
// settings it names instead of turning the planes off.
TEST_F(SuggestCli, UnmeasurableNoiseKeepsTheFixedStart) {
    const bool saturated[3] = {true, true, true};
    std::string bytes;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        const testing::Frame f = testing::SaturatedFrame(160, 96, saturated, 10.0, seed);
        bytes.append(f.pixels.begin(), f.pixels.end());
    }
    const std::string clip = folder_.Write("saturated.bgra", bytes);
    const std::string notMeasured = "the noise cannot be measured";

    const CommandResult text = Tool("suggest --raw --size 160x96 " + clip);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // Position 0 means the message is the first thing on standard output.
    EXPECT_EQ(text.out.find(notMeasured), 0u) << text.out;
    // The expected line comes from the same helpers the tool uses for its fixed settings, so the
    // check follows any change to them.
    const std::string fixed = SettingsOptionsText(FixedStartingSettings());
    EXPECT_NE(text.out.find("\nfixed starting settings: " + fixed + "\n"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("predicted"), std::string::npos) << text.out;
    const CommandResult json = Tool("suggest --raw --size 160x96 --json " + clip);
    EXPECT_NE(json.out.find("\"measured\": false"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"predictedPsnr\": null"), std::string::npos) << json.out;

    const std::string byDefault = folder_.Path("default.bgra"), builtIn = folder_.Path("builtin.bgra");
    // With no settings given, denoise still succeeds, but it warns on standard error. Its output
    // must match a run given the fixed settings explicitly.
    const CommandResult run = Tool("denoise --raw --size 160x96 " + clip + " " + byDefault);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(notMeasured), std::string::npos) << run.err;
    ASSERT_EQ(Tool("denoise --raw --size 160x96 " + fixed + " " + clip + " " + builtIn)
                  .exitCode,
              0);
    EXPECT_EQ(ReadBytes(byDefault), ReadBytes(builtIn));
}

TEST_F(SuggestCli, BadInputGetsOneLineAndNoOutput) {
    const std::string fifo = folder_.Path("clip.fifo");
    // The FIFO never gets a writer. A tool that opened it for reading would block until the
    // 60-second timeout killed it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The size cases need different byte counts. 4000x4000 needs 64,000,000 bytes per frame, far
    // beyond the 184320-byte clip. 65535x65535x4 is about 17.2e9, and 536870912x2x4 is exactly
    // 2^32.
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"suggest --raw " + clip_, "missing --size WxH"},
        {"suggest --size 160x96 " + clip_, "--size describes --raw input only"},
        {"suggest --raw --size 0x96 " + clip_, "bad frame size '0x96'"},
        {"suggest --raw --size 160x96 " + folder_.Path("none.bgra"), "cannot open"},
        {"suggest --raw --size 4000x4000 " + clip_, "holds no whole frame of 4000x4000"},
        {"suggest --frobnicate " + clip_, "unknown option '--frobnicate'"},
        {"suggest --raw --size 65535x65535 " + clip_, "frames of this size are too large"},
        {"suggest --raw --size 536870912x2 " + clip_, "frames of this size are too large"},
        {"denoise --auto --raw --size 160x96 - " + folder_.Path("out.bgra"),
         "--auto reads IN twice (a sample, then the whole clip): give a regular file, not standard input"},
        // A pipe could give the clip's start only once; nothing waits on it.
        {"denoise --auto --raw --size 160x96 " + fifo + " " + folder_.Path("out.bgra"),
         "give a regular file, not '" + fifo + "'"},
    };
    for (const auto& c : cases) {
        const CommandResult r = Tool(c.args);
        // Every case must fail with a non-zero exit code.
        EXPECT_NE(r.exitCode, 0) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        // Nothing may reach standard output.
        EXPECT_EQ(r.out, "") << c.args;
        // The message must appear on the first line of standard error, not just somewhere in it.
        EXPECT_NE(r.err.substr(0, r.err.find('\n')).find(c.message), std::string::npos) << r.err;
    }
    // Neither refused denoise run may leave a partial output file behind.
    EXPECT_FALSE(std::filesystem::exists(folder_.Path("out.bgra")));
}

}  // namespace
}  // namespace corvane
