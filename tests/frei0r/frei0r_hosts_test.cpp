// The frei0r module in the programs that load it: ffmpeg, MLT's melt and
// GStreamer, each finding it through FREI0R_PATH.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/media_tools.h"

namespace corvane {
namespace {

class Frei0rHosts : public MediaTest {
protected:
    void SetUp() override {
#if CORVANE_SANITIZE
        GTEST_SKIP() << "the hosts are not built with the sanitizers that the module needs";
#endif
        ASSERT_EQ(Corvane("profiles save Tape --luma 28 --color 40 --spot 3 --vhs").exitCode, 0);
        MakeClip("in.bgra", kNoisyClip + "-pix_fmt bgra -f rawvideo");
    }

    // A host program with the module's folder to search and our profile folder.
    CommandResult Host(const std::string& command) const {
        return RunCommand("APPDATA='" + dir_.Root() + "' FREI0R_PATH='" + CORVANE_FREI0R_FOLDER + "' " + command, dir_);
    }

    std::string ToolOutput(const std::string& options, const std::string& size = "64x48",
                           const std::string& in = "in.bgra") const {
        const CommandResult r = Corvane("denoise -y --raw --size " + size + " " + options + " " + Path(in) + " " +
                                        Path("tool.bgra"));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return ReadBytes(Path("tool.bgra"));
    }

    // A dozen noisy frames of a moving pattern.
    const std::string kNoisyClip = "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.48 -vf noise=alls=16:allf=t ";
};

TEST_F(Frei0rHosts, FfmpegFilterGivesTheToolsBytes) {
    struct Case {
        std::string params, options;
    };
    const Case cases[] = {
        {"", ""},
        {":filter_params=0.5|0.25|0.5|0.5|y|y", "--luma 32 --color 16 --spot 3 --sharp 1.25 --vhs --dynamic"},
        {":filter_params=0.5|0.75", "--luma 32 --color 48"},
        // Past an empty profile to the temporal parameter, off.
        {":filter_params=0.5|0.75|0.5|0.5|n|n|n|0||0", "--luma 32 --color 48 --spot 3 --sharp 1.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const CommandResult r = Host("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s 64x48 -i " +
                                     Path("in.bgra") + " -vf \"frei0r=filter_name=corvane" + c.params +
                                     "\" -f rawvideo -pix_fmt bgra " + Path("ffmpeg.bgra"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The module starts from the built-in settings; the tool is told so.
        const std::string expected = ToolOutput(kFixedStartOptions + c.options);
        ASSERT_EQ(expected.size(), size_t(64 * 48 * 4 * 12));
        EXPECT_TRUE(ReadBytes(Path("ffmpeg.bgra")) == expected);
    }
}

// melt renders a clip as Kdenlive and Shotcut projects do, through the
// filter "frei0r.corvane" with parameters by name. MLT converts the pictures
// itself (its round trip alone keeps some 35 dB), so its result is compared
// with the tool's by PSNR.
TEST_F(Frei0rHosts, MeltRendersThroughTheFilter) {
    const std::string in = MakeClip("in.mkv", kNoisyClip + "-c:v ffv1");
    const std::string render = "melt -quiet " + in + " %s -consumer avformat:%s vcodec=ffv1 an=1";
    const auto Melt = [&](const std::string& filter, const std::string& out) {
        char command[1024];
        std::snprintf(command, sizeof command, render.c_str(), filter.c_str(), out.c_str());
        const CommandResult r = Host(command);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    };
    Melt("-filter frei0r.corvane 'luma level=0.75' 'color level=0.5'", Path("filtered.mkv"));
    ASSERT_EQ(Corvane("denoise -y --luma 48 --color 32 " + in + " " + Path("tool.mkv")).exitCode, 0);
    EXPECT_EQ(Lines(FrameTimes(Path("filtered.mkv"))), 12u);
    EXPECT_LT(Psnr(in, Path("filtered.mkv")), 30.0);  // the noise is gone (MLT's own conversions cost less)
    EXPECT_GT(Psnr(Path("tool.mkv"), Path("filtered.mkv")), 40.0);  // as the tool removes it
}

TEST_F(Frei0rHosts, GStreamerElementGivesTheToolsBytes) {
    if (Host("gst-inspect-1.0 frei0r-filter-corvane").exitCode != 0) {
        GTEST_SKIP() << "this GStreamer has no frei0r element";
    }
    const CommandResult r = Host("gst-launch-1.0 -q filesrc location=" + Path("in.bgra") +
                                 " ! rawvideoparse width=64 height=48 format=bgra framerate=25/1"
                                 " ! frei0r-filter-corvane luma-level=0.5 dynamic-reduction=true profile=Tape"
                                 " ! filesink location=" + Path("gst.bgra"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadBytes(Path("gst.bgra")) == ToolOutput("--profile Tape --luma 32 --dynamic"));
}

// frei0r frames are packed rows of 4 x width bytes, at any width; GStreamer
// passes them so (Debian's ffmpeg 5.1 pads rows to 64 bytes instead, which
// no frei0r filter can see).
TEST_F(Frei0rHosts, GStreamerElementFiltersWidthsThatAreNoMultipleOfEight) {
    if (Host("gst-inspect-1.0 frei0r-filter-corvane").exitCode != 0) {
        GTEST_SKIP() << "this GStreamer has no frei0r element";
    }
    for (const std::string width : {"30", "333"}) {
        SCOPED_TRACE(width);
        MakeClip("odd.bgra", "-f lavfi -i testsrc2=size=336x48:rate=25:duration=0.16 -vf "
                             "noise=alls=16:allf=t,format=bgra,crop=" + width + ":48:0:0 -f rawvideo");
        const CommandResult r = Host("gst-launch-1.0 -q filesrc location=" + Path("odd.bgra") +
                                     " ! rawvideoparse width=" + width + " height=48 format=bgra framerate=25/1"
                                     " ! frei0r-filter-corvane ! filesink location=" + Path("gst.bgra"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string expected = ToolOutput(kFixedStartOptions, width + "x48", "odd.bgra");
        ASSERT_EQ(expected.size(), std::stoul(width) * 48 * 4 * 4);
        EXPECT_TRUE(ReadBytes(Path("gst.bgra")) == expected);
    }
}

}  // namespace
}  // namespace corvane
