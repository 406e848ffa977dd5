// corvane denoise, run as a separate process on raw BGRA files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/kernels/convert_kernels.h"
#include "profiles/profile_store.h"
#include "profiles/starting_settings.h"
#include "tests/support/child_process.h"
#include "tests/support/noisy_frames.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Fixture that runs the tool as a child process through a shell, inside a fresh temporary folder
// per test; last_ holds the exit code and streams of the latest run, so a failed assertion can
// print that run's standard error.
class DenoiseCli : public ::testing::Test {
protected:
    // Resolves a name inside the test's temporary folder, so no run reads or writes outside it.
    std::string Path(const std::string& name) const { return folder_.Path(name); }

    // Runs the tool with the given arguments; returns its exit code.
    int Run(const std::string& args) {
        // Only the tool's path is quoted; args goes to the shell as it stands, so a test can put
        // redirections such as "- - <in >out" into it.
        last_ = RunShell(ShellQuote(CORVANE_TOOL) + " " + args);
        return last_.exit;
    }

    // What the last run wrote to standard error.
    std::string Stderr() const { return last_.err; }

    TempFolder folder_;
    // Overwritten by Run and also assigned directly by tests that need an environment prefix, so
    // Stderr() always reports the most recent run.
    ProcessResult last_;
};

// A 17 x 9 frame is too small for any decomposition step: the tool's output
// is exactly the colour round trip of the family it runs.
TEST_F(DenoiseCli, TinyClipRoundTripsThroughEachFamilysConversion) {
    // Rows are packed with no padding: 17 pixels times 4 bytes is 68 bytes, and the 3 frames
    // follow each other, 68 * 9 * 3 = 1836 bytes in all.
    const int32_t w = 17, h = 9, frames = 3, rowBytes = w * 4;
    const std::vector<uint8_t> input = RandomBytes(size_t(rowBytes) * h * frames, 7);
    WriteFile(Path("in.bgra"), input);
    // The two row kernels that make up one family's colour round trip: import into 16-bit planes,
    // then export back while keeping the source row's alpha.
    struct Family {
        const char* name;
        ImportRowKernel import;
        ExportRowKeepAlphaKernel exportRow;
    };
    // The families differ only in which of the Exact and Lane16 kernels they use in each
    // direction; "mmx" pairs an exact import with a Lane16 export, so every kernel here is used by
    // at least one family.
    const Family families[] = {
        {"plain", ImportRowExact_c, ExportRowKeepAlphaExact_c},
        {"mmx", ImportRowExact_c, ExportRowKeepAlphaLane16_c},
        {"mmx-sse", ImportRowLane16_c, ExportRowKeepAlphaLane16_c},
    };
    for (const Family& family : families) {
        // -y lets each family's run replace the out.bgra that the previous family wrote.
        ASSERT_EQ(Run(std::string("denoise -y --raw --size 17x9 --cpu ") + family.name + " " + Path("in.bgra") + " " +
                      Path("out.bgra")),
                  0)
            << Stderr();
        std::vector<uint8_t> expected(input.size());
        // Scratch space for one converted row: 3 planes of 16-bit values, passed to both kernels
        // with the 32 that follows, which is wider than the 17 pixels.
        int16_t plane[3 * 32];
        // The expected output is built row by row, with no other step in between; this matches the
        // tool only because a 17 x 9 frame gets no decomposition step.
        for (size_t row = 0; row < size_t(h) * frames; ++row) {
            const uint8_t* src = input.data() + row * rowBytes;
            // The same kernel functions and tables are called in this process, so the tool's
            // output is compared byte for byte with the family's own round trip.
            family.import(src, plane, 32, w, kImportTable);
            // The source row is passed a second time so that the exported row takes its alpha
            // bytes from the input.
            family.exportRow(expected.data() + row * rowBytes, plane, 32, w, kExportTable, src);
        }
        EXPECT_EQ(ReadFile(Path("out.bgra")), expected) << family.name;
    }
}

// The tool's starting points, one rule: options given > profile or
// --defaults > the suggestion for IN > the fixed start. Each run first says
// where its settings came from in one line whose options reproduce its
// output; --quiet hides the line, --auto --no-dynamic is kept and shown, and
// a default settings file the dialog wrote is used only with --defaults.
TEST_F(DenoiseCli, EveryStartingPointIsChosenByOneRuleAndShown) {
    // APPDATA is set only in the command line, pointing at a folder inside the test folder, so the
    // tool finds this test's profiles and default settings file rather than the user's.
    const std::string home = "APPDATA=" + ShellQuote(Path("data")) + " ";
    const std::string tool = home + ShellQuote(CORVANE_TOOL) + " ";
    const double noise[3] = {12, 12, 12};
    std::vector<uint8_t> clip;
    for (uint32_t f = 1; f <= 3; ++f) {
        // Three 64 x 48 textured frames with noise 12 on each channel, each generated with its own
        // frame number.
        const auto frame = testing::NoisyFrame(testing::Scene::Textured, 64, 48, noise, f).pixels;
        clip.insert(clip.end(), frame.begin(), frame.end());
    }
    WriteFile(Path("in.bgra"), clip);
    // The profile is saved through the tool itself, into the same APPDATA folder that later runs
    // use.
    ASSERT_EQ(RunShell(tool + "profiles save Seven --luma 7 --color 3 --spot 2 --vhs").exit, 0);
    // The default settings file is written in this process: APPDATA is switched to the test folder
    // around SaveDefaultSettings, and SetProfileFolder is called after each change so that the
    // profile folder follows the variable.
    TFilterSettings saved = BuiltInSettings();
    // Luma 9 sets this file apart from the built-in and fixed settings; the --defaults case
    // expects exactly this luma.
    saved.LuminanceLevel = 9;
    const char* appData = std::getenv("APPDATA");
    const std::string before = appData != nullptr ? appData : "";
    setenv("APPDATA", Path("data").c_str(), 1);
    SetProfileFolder(kProfileHostName);
    SaveDefaultSettings(saved);
    // Restores the earlier value, or removes the variable if it was unset, so that later tests in
    // this process see the environment unchanged.
    appData != nullptr ? setenv("APPDATA", before.c_str(), 1) : unsetenv("APPDATA");
    SetProfileFolder(kProfileHostName);

    // The fixed start rendered as options; standard input cannot be sampled for a suggestion, so
    // the "- <IN" case must print exactly this.
    const std::string fixed = SettingsOptionsText(FixedStartingSettings());
    const std::string raw = "denoise -y --raw --size 64x48 ";
    struct Case {
        // from must follow "corvane denoise: " at the very start of standard error; options must
        // appear within the printed options, and an empty string matches anything.
        std::string args, from, options;  // options: "" when the suggestion's, not known beforehand
    };
    // The cases trace the precedence: "--profile Seven --luma 11" prints luma 11 with the
    // profile's colour 3, and --defaults prints the file's luma 9 with the other built-in values.
    const Case cases[] = {
        {"IN", "settings from the suggestion for this clip (noise ", ""},
        {"--luma=30 IN", "settings from the suggestion for this clip (noise ", "--luma 30 "},
        {"--auto --no-dynamic IN", "settings from the suggestion for this clip (noise ", ""},
        {"--profile Seven IN", "settings from profile 'Seven': ", "--luma 7 --color 3 --spot 2 --sharp 1.15 --vhs"},
        {"--profile Seven --luma 11 IN", "settings from profile 'Seven' and the options given: ", "--luma 11 --color 3"},
        {"--defaults IN", "settings from the default settings file: ", "--luma 9 --color 48 --spot 5 --sharp 1.15"},
        {"- <IN", "settings from the fixed starting settings (standard input is read once, not sampled): ", fixed},
    };
    // Holds what the plain IN run printed, so it can be checked against the fixed start after the
    // loop.
    std::string suggested;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string args = c.args;
        // Replaces the IN placeholder with the input path; in "- <IN" this turns it into a shell
        // redirection of standard input.
        args.replace(args.find("IN"), 2, Path("in.bgra"));
        last_ = RunShell(tool + raw + args + " " + Path("out.bgra"));
        ASSERT_EQ(last_.exit, 0) << Stderr();
        // Position 0 requires the origin line to come before anything else on standard error.
        ASSERT_EQ(Stderr().find("corvane denoise: " + c.from), 0u) << Stderr();
        // printed runs from the first ": --luma" to the end of the first line; the +2 skips ": ".
        // For "...profile 'Seven': --luma 7 --color 3\n" it gives "--luma 7 --color 3".
        const size_t optionsAt = Stderr().find(": --luma") + 2;
        const std::string printed = Stderr().substr(optionsAt, Stderr().find('\n') - optionsAt);
        EXPECT_NE(printed.find(c.options), std::string::npos) << printed;
        if (c.args.find("--no-dynamic") != std::string::npos) {
            EXPECT_NE(printed.find("--no-dynamic"), std::string::npos);
        }
        if (c.args == "IN") suggested = printed;
        // The printed options reproduce the output, whatever the starting point.
        const std::vector<uint8_t> out = ReadFile(Path("out.bgra"));
        // The second run gets only the printed options, with no profile, --defaults or --auto;
        // equal bytes show that the line alone reproduces the output.
        last_ = RunShell(tool + raw + printed + " " + Path("in.bgra") + " " + Path("again.bgra"));
        ASSERT_EQ(last_.exit, 0) << Stderr();
        EXPECT_EQ(ReadFile(Path("again.bgra")), out);
    }
    // A clip with noise 12 must get a suggestion of its own, not the fixed start.
    EXPECT_EQ(suggested.find(fixed), std::string::npos) << "the noisy clip is denoised as suggested";
    last_ = RunShell(tool + raw + "--auto --quiet " + Path("in.bgra") + " " + Path("quiet.bgra"));
    // --quiet hides the origin line, and a successful run writes nothing else to standard error.
    EXPECT_EQ(Stderr(), "");
    last_ = RunShell(tool + raw + "--defaults --profile Seven " + Path("in.bgra") + " " + Path("both.bgra"));
    // Exit code 2, the code these tests expect for option errors, when --defaults and --profile
    // are given together.
    EXPECT_EQ(last_.exit, 2);
}

// A clip that measures nearly clean keeps its pictures, which the run says,
// and spends no pass on them; a settings option filters it all the same.
TEST_F(DenoiseCli, NearlyCleanClipIsLeftAsItIs) {
    // Zero noise on every channel gives frames that the tool should measure as nearly clean.
    const double none[3] = {0, 0, 0};
    std::vector<uint8_t> clip;
    for (uint32_t f = 1; f <= 3; ++f) {
        const auto frame = testing::NoisyFrame(testing::Scene::Textured, 64, 48, none, f).pixels;
        clip.insert(clip.end(), frame.begin(), frame.end());
    }
    WriteFile(Path("clean.bgra"), clip);
    const std::string run = "denoise -y --raw --size 64x48 ";
    // No settings option is given, so the clip is measured; even with --passes 16 the output must
    // equal the input byte for byte.
    ASSERT_EQ(Run(run + "--passes 16 " + Path("clean.bgra") + " " + Path("kept.bgra")), 0) << Stderr();
    EXPECT_EQ(Stderr().find("corvane denoise: the clip measures nearly clean (noise 0"), 0u) << Stderr();
    EXPECT_NE(Stderr().find("its pictures are left as they are"), std::string::npos) << Stderr();
    EXPECT_EQ(ReadFile(Path("kept.bgra")), clip);
    // An explicit settings option skips the nearly-clean shortcut, so the output must differ from
    // the input.
    ASSERT_EQ(Run(run + "--luma 30 " + Path("clean.bgra") + " " + Path("filtered.bgra")), 0) << Stderr();
    EXPECT_NE(ReadFile(Path("filtered.bgra")), clip);
}

// -y with -n is refused as ffmpeg refuses it; --name=value is --name value.
TEST_F(DenoiseCli, OptionFormsAndConflicts) {
    WriteFile(Path("in.bgra"), RandomBytes(64 * 48 * 4, 3));
    // Every option uses the --name=value form; run c repeats the same options as separate words,
    // and equal b and c show that both forms parse alike.
    const std::string run = "denoise --raw --size=64x48 --luma=20 --color=48 --spot=5 --sharp=1.15 ";
    // The conflict is refused before any work, so a.bgra must not be created.
    EXPECT_EQ(Run(run + "-y -n " + Path("in.bgra") + " " + Path("a.bgra")), 2);
    EXPECT_EQ(Stderr(), "corvane denoise: -y (replace OUT) and -n (never replace it) cannot be given together\n");
    EXPECT_FALSE(fs::exists(Path("a.bgra")));
    // The order of -n and -y does not change the refusal.
    EXPECT_EQ(Run(run + "-n -y " + Path("in.bgra") + " " + Path("a.bgra")), 2);
    ASSERT_EQ(Run(run + "-y " + Path("in.bgra") + " " + Path("b.bgra")), 0) << Stderr();
    ASSERT_EQ(Run("denoise -y --raw --size 64x48 --luma 20 --color 48 --spot 5 --sharp 1.15 " + Path("in.bgra") + " " +
                  Path("c.bgra")),
              0);
    EXPECT_EQ(ReadFile(Path("b.bgra")), ReadFile(Path("c.bgra")));
    // 99 is outside the 0 to 64 range that the error message states, giving exit 2.
    EXPECT_EQ(Run(run + "--luma=99 " + Path("in.bgra") + " " + Path("d.bgra")), 2);
    EXPECT_NE(Stderr().find("bad value '99' for --luma (expected a number from 0 to 64)"), std::string::npos);
    // The help lists every setting with its range and defaults.
    ASSERT_EQ(Run("denoise --help"), 0);
    // Help lines are matched in full, including their spacing and newline.
    for (const char* line : {"  --luma N         luma level: 0 to 64, whole; fixed start 10, plug-in 20\n",
                             "  --sharp N        sharpness: 0.5 to 2; fixed start 1, plug-in 1.15\n",
                             "  --[no-]dynamic   dynamic reduction: fixed start off, plug-in off\n"}) {
        EXPECT_NE(last_.out.find(line), std::string::npos) << line << last_.out;
    }
}

TEST_F(DenoiseCli, RowPaddingIsWrittenAsZeroAndStdioWorks) {
    // Each row has 16 bytes of padding after its 160 pixel bytes: 40 * 4 + 16 = 176, the value
    // given to --row-bytes.
    const int32_t w = 40, h = 24, rowBytes = w * 4 + 16;
    WriteFile(Path("in.bgra"), RandomBytes(size_t(rowBytes) * h * 2, 9));
    // "- -" reads IN from standard input and writes OUT to standard output, which the shell opens,
    // so there is no existing OUT to refuse and no -y is needed.
    ASSERT_EQ(Run("denoise --raw --size 40x24 --row-bytes 176 --vhs --dynamic - - <" + Path("in.bgra") + " >" +
                  Path("out.bgra")),
              0)
        << Stderr();
    const std::vector<uint8_t> out = ReadFile(Path("out.bgra"));
    // The output keeps the padded layout: 176 * 24 * 2 = 8448 bytes.
    ASSERT_EQ(out.size(), size_t(rowBytes) * h * 2);
    for (size_t row = 0; row < size_t(h) * 2; ++row) {
        // Bytes 160 to 175 of every row must be zero, whatever the random input held there.
        for (int32_t b = w * 4; b < rowBytes; ++b) ASSERT_EQ(out[row * rowBytes + size_t(b)], 0);
    }
}

// A temporal run gives back every frame, also through stdio, with passes and
// field by field. Frames equal to their neighbours average to themselves, so
// with the levels at 0 the run equals one without --temporal.
TEST_F(DenoiseCli, TemporalRunsGiveBackEveryFrame) {
    const int32_t w = 48, h = 32;
    const std::vector<uint8_t> frame = RandomBytes(size_t(w) * h * 4, 12);
    std::vector<uint8_t> clip;
    // Five copies of one random frame, so each frame equals its neighbours.
    for (int f = 0; f < 5; ++f) clip.insert(clip.end(), frame.begin(), frame.end());
    WriteFile(Path("in.bgra"), clip);
    // All levels at 0 with --no-dynamic; --quiet keeps standard error to real errors.
    const std::string tool = "denoise -y --quiet --raw --size 48x32 --luma 0 --color 0 --spot 1 --sharp 1 --no-dynamic ";
    // Checked once with the default passes and once with 4 passes.
    for (const char* extra : {"", "--passes 4 "}) {
        SCOPED_TRACE(extra);
        ASSERT_EQ(Run(tool + extra + Path("in.bgra") + " " + Path("alone.bgra")), 0) << Stderr();
        ASSERT_EQ(Run(tool + extra + "--temporal 2 - - <" + Path("in.bgra") + " >" + Path("temporal.bgra")), 0)
            << Stderr();
        // The size is compared first, so a lost frame shows up as a size mismatch before the
        // content check.
        EXPECT_EQ(ReadFile(Path("temporal.bgra")).size(), clip.size());
        EXPECT_EQ(ReadFile(Path("temporal.bgra")), ReadFile(Path("alone.bgra")));
    }
}

TEST_F(DenoiseCli, BadInputGivesAOneLineErrorAndLeavesNoOutput) {
    // 17 * 9 * 4 + 5 = 617 bytes: one whole frame of 612 bytes and 5 bytes of a second, hence
    // "ends inside frame 2".
    WriteFile(Path("short.bgra"), RandomBytes(17 * 9 * 4 + 5, 1));
    WriteFile(Path("empty.bgra"), {});
    struct Case {
        std::string args;
        std::string message;
    };
    // The --passes 4 and --temporal 2 cases are accepted as options and fail only on the short
    // input, while --passes 2 and --temporal 4 are refused; --row-bytes 60 is less than the 68
    // bytes a 17-pixel row needs.
    const Case cases[] = {
        {"denoise --raw --size 17x9 " + Path("short.bgra") + " " + Path("out.bgra"), "ends inside frame 2"},
        {"denoise --raw --size 17x9 " + Path("empty.bgra") + " " + Path("out.bgra"), "no frame"},
        {"denoise --raw --size 17x9 " + Path("missing.bgra") + " " + Path("out.bgra"), "cannot open"},
        {"denoise --raw --size 17 " + Path("short.bgra") + " " + Path("out.bgra"), "bad frame size"},
        {"denoise --raw --size 17x9 --row-bytes 60 " + Path("short.bgra") + " " + Path("out.bgra"), "fewer than"},
        {"denoise --raw --size 17x9 --luma 65 " + Path("short.bgra") + " " + Path("out.bgra"), "--luma"},
        {"denoise --raw --size 17x9 --cpu avx " + Path("short.bgra") + " " + Path("out.bgra"), "--cpu"},
        {"denoise --raw --size 17x9 --frobnicate " + Path("short.bgra") + " " + Path("out.bgra"), "unknown option"},
        {"denoise --size 17x9 " + Path("short.bgra") + " " + Path("out.bgra"), "--raw"},
        {"denoise --raw --size 17x9 --passes 2 " + Path("short.bgra") + " " + Path("out.bgra"), "--passes"},
        {"denoise --raw --size 17x9 --passes 4 --plugin " + Path("p.so") + " " + Path("short.bgra") + " " +
             Path("out.bgra"),
         "--plugin"},
        {"denoise --raw --size 17x9 --passes 4 " + Path("short.bgra") + " " + Path("out.bgra"), "ends inside frame 2"},
        {"denoise --raw --size 17x9 --temporal 4 " + Path("short.bgra") + " " + Path("out.bgra"), "--temporal"},
        {"denoise --raw --size 17x9 --temporal 1 --plugin " + Path("p.so") + " " + Path("short.bgra") + " " +
             Path("out.bgra"),
         "--plugin"},
        {"denoise --raw --size 17x9 --temporal 2 " + Path("short.bgra") + " " + Path("out.bgra"), "ends inside frame 2"},
    };
    for (const Case& c : cases) {
        // Any nonzero exit code is accepted; the message and what is left on disk are checked
        // below.
        EXPECT_NE(Run(c.args), 0) << c.args;
        const std::string err = Stderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.args << " -> " << err;
        // Exactly one newline: every error is a single line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(fs::exists(Path("out.bgra"))) << c.args;
        // No leftover temporary output file, recognised by ".tmp-" in its name, may stay in the
        // folder after a failed run.
        for (const auto& entry : fs::directory_iterator(folder_.Root())) {
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
        }
    }
}

// A frame the engine cannot hold would only be copied through by the
// plug-in; the tool refuses it before it reads or writes anything.
TEST_F(DenoiseCli, FrameTheEngineCannotHoldIsRefusedBeforeTheRun) {
    // 200000 * 4 * 16 = 12,800,000 bytes, one complete frame, so the refusal comes from the width
    // and not from short input.
    WriteFile(Path("wide.bgra"), RandomBytes(size_t(200000) * 4 * 16, 3));
    EXPECT_NE(Run("denoise --raw --size 200000x16 " + Path("wide.bgra") + " " + Path("out.bgra")), 0);
    const std::string err = Stderr();
    EXPECT_NE(err.find("200000x16"), std::string::npos) << err;
    EXPECT_NE(err.find("at most 149784 pixels wide"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(fs::exists(Path("out.bgra")));
}

// The PSNR that the demo's row `label` shows; 0 without that row.
double DemoRowPsnr(const std::string& text, const std::string& label) {
    // The label is matched with two spaces before it and one after; the first "PSNR" following it
    // is read.
    const size_t row = text.find("  " + label + " ");
    const size_t psnr = text.find("PSNR", row);
    // The +4 skips "PSNR", and strtod skips the blanks after it; a missing row gives 0, so the
    // comparisons below fail instead of reading out of range.
    return row == std::string::npos || psnr == std::string::npos ? 0 : std::strtod(text.c_str() + psnr + 4, nullptr);
}

TEST_F(DenoiseCli, DemoWritesItsImagesAndReportsTheGain) {
    const std::string out = Path("demo");
    ASSERT_EQ(Run("demo --size 96x64 --frames 5 --out " + out), 0) << Stderr();
    const std::string& text = last_.out;
    EXPECT_NE(text.find("noisy input"), std::string::npos) << text;
    EXPECT_NE(text.find("gain"), std::string::npos) << text;
    EXPECT_NE(text.find("frames/s"), std::string::npos) << text;
    for (const char* row : {"4 passes", "16 passes"}) EXPECT_NE(text.find(row), std::string::npos) << text;
    // Neighbouring frames hold the same scene under other noise: averaging
    // them in gains over the frame alone, at the same passes.
    const double single = DemoRowPsnr(text, "denoised"), temporal = DemoRowPsnr(text, "temporal 2");
    // Denoising must raise the PSNR above that of the noisy input.
    EXPECT_GT(single, DemoRowPsnr(text, "noisy input")) << text;
    // Averaging in the neighbouring frames must gain more than 0.5 over the single-frame row.
    EXPECT_GT(temporal, single + 0.5) << text;
    // Temporal averaging combined with 4 passes must beat each of them alone.
    EXPECT_GT(DemoRowPsnr(text, "temporal 2 + 4 passes"), std::max(temporal, DemoRowPsnr(text, "4 passes"))) << text;
    for (const char* name : {"clean.png", "before.png", "after.png"}) {
        const std::vector<uint8_t> png = ReadFile(out + "/" + name);
        // At least 8 bytes, so that the signature bytes checked below exist.
        ASSERT_GT(png.size(), 8u) << name;
        // Bytes 1 to 3 of the PNG signature spell "PNG"; byte 0 is not checked.
        EXPECT_EQ(png[1], 'P') << name;
        EXPECT_EQ(png[2], 'N') << name;
        EXPECT_EQ(png[3], 'G') << name;
    }
}

}  // namespace
}  // namespace corvane
