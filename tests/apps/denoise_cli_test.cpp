// corvane denoise, run as a separate process on raw BGRA files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/kernels/convert_kernels.h"
#include "engine/kernels/table.h"
#include "tests/support/child_process.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class DenoiseCli : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return folder_.Path(name); }

    // Runs the tool with the given arguments; returns its exit code.
    int Run(const std::string& args) {
        last_ = RunShell(ShellQuote(CORVANE_TOOL) + " " + args);
        return last_.exit;
    }

    // What the last run wrote to standard error.
    std::string Stderr() const { return last_.err; }

    TempFolder folder_;
    ProcessResult last_;
};

// A 17 x 9 frame is too small for any decomposition step: the tool's output
// is exactly the colour round trip of the family it runs.
TEST_F(DenoiseCli, TinyClipRoundTripsThroughEachFamilysConversion) {
    const int32_t w = 17, h = 9, frames = 3, rowBytes = w * 4;
    const std::vector<uint8_t> input = RandomBytes(size_t(rowBytes) * h * frames, 7);
    WriteFile(Path("in.bgra"), input);
    struct Family {
        const char* name;
        ImportRowKernel import;
        ExportRowKeepAlphaKernel exportRow;
    };
    const Family families[] = {
        {"plain", plain::ImportRow, plain::ExportRowKeepAlpha},
        {"mmx", plain::ImportRow, fast::ExportRowKeepAlpha},
        {"mmx-sse", fast::ImportRow, fast::ExportRowKeepAlpha},
    };
    for (const Family& family : families) {
        ASSERT_EQ(Run(std::string("denoise -y --raw --size 17x9 --cpu ") + family.name + " " + Path("in.bgra") + " " +
                      Path("out.bgra")),
                  0)
            << Stderr();
        std::vector<uint8_t> expected(input.size());
        int16_t plane[3 * 32];
        for (size_t row = 0; row < size_t(h) * frames; ++row) {
            const uint8_t* src = input.data() + row * rowBytes;
            family.import(src, plane, 32, w, kImportTable);
            family.exportRow(expected.data() + row * rowBytes, plane, 32, w, kExportTable, src);
        }
        EXPECT_EQ(ReadFile(Path("out.bgra")), expected) << family.name;
    }
}

TEST_F(DenoiseCli, RowPaddingIsWrittenAsZeroAndStdioWorks) {
    const int32_t w = 40, h = 24, rowBytes = w * 4 + 16;
    WriteFile(Path("in.bgra"), RandomBytes(size_t(rowBytes) * h * 2, 9));
    ASSERT_EQ(Run("denoise --raw --size 40x24 --row-bytes 176 --vhs --dynamic - - <" + Path("in.bgra") + " >" +
                  Path("out.bgra")),
              0)
        << Stderr();
    const std::vector<uint8_t> out = ReadFile(Path("out.bgra"));
    ASSERT_EQ(out.size(), size_t(rowBytes) * h * 2);
    for (size_t row = 0; row < size_t(h) * 2; ++row) {
        for (int32_t b = w * 4; b < rowBytes; ++b) ASSERT_EQ(out[row * rowBytes + size_t(b)], 0);
    }
}

TEST_F(DenoiseCli, BadInputGivesAOneLineErrorAndLeavesNoOutput) {
    WriteFile(Path("short.bgra"), RandomBytes(17 * 9 * 4 + 5, 1));
    WriteFile(Path("empty.bgra"), {});
    struct Case {
        std::string args;
        std::string message;
    };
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
    };
    for (const Case& c : cases) {
        EXPECT_NE(Run(c.args), 0) << c.args;
        const std::string err = Stderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.args << " -> " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(fs::exists(Path("out.bgra"))) << c.args;
        for (const auto& entry : fs::directory_iterator(folder_.Root())) {
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
        }
    }
}

// A frame the engine cannot hold would only be copied through by the
// plug-in; the tool refuses it before it reads or writes anything.
TEST_F(DenoiseCli, FrameTheEngineCannotHoldIsRefusedBeforeTheRun) {
    WriteFile(Path("wide.bgra"), RandomBytes(size_t(200000) * 4 * 16, 3));
    EXPECT_NE(Run("denoise --raw --size 200000x16 " + Path("wide.bgra") + " " + Path("out.bgra")), 0);
    const std::string err = Stderr();
    EXPECT_NE(err.find("200000x16"), std::string::npos) << err;
    EXPECT_NE(err.find("at most 149784 pixels wide"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(fs::exists(Path("out.bgra")));
}

TEST_F(DenoiseCli, DemoWritesItsImagesAndReportsTheGain) {
    const std::string out = Path("demo");
    ASSERT_EQ(Run("demo --size 96x64 --frames 3 --out " + out), 0) << Stderr();
    const std::string& text = last_.out;
    EXPECT_NE(text.find("noisy input"), std::string::npos) << text;
    EXPECT_NE(text.find("gain"), std::string::npos) << text;
    EXPECT_NE(text.find("frames/s"), std::string::npos) << text;
    for (const char* name : {"clean.png", "before.png", "after.png"}) {
        const std::vector<uint8_t> png = ReadFile(out + "/" + name);
        ASSERT_GT(png.size(), 8u) << name;
        EXPECT_EQ(png[1], 'P') << name;
        EXPECT_EQ(png[2], 'N') << name;
        EXPECT_EQ(png[3], 'G') << name;
    }
}

}  // namespace
}  // namespace corvane
