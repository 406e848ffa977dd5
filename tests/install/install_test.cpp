// What `cmake --install` and the Debian package put on a machine, installed
// into scratch folders: the files where they belong, the declared
// dependencies (FFmpeg's through the tool's media module), and programs that
// find one another there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/media_tools.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The filter and the descriptions that list it in Kdenlive and Shotcut, below
// the installation prefix.
const char* const kFrei0rFiles[] = {"lib/frei0r-1/corvane.so", "share/kdenlive/effects/frei0r_corvane.xml",
                                    "share/shotcut/qml/filters/corvane/meta.qml",
                                    "share/shotcut/qml/filters/corvane/ui.qml"};

class Install : public MediaTest {
protected:
    void SetUp() override { MakeClip("in.bgra", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.2 -pix_fmt bgra -f rawvideo"); }

    // The raw frames through a corvane tool; its output.
    std::string Denoise(const std::string& tool) {
        const CommandResult r = RunCommand("APPDATA='" + dir_.Root() + "' " + tool + " denoise -y --raw --size 64x48 " + kFixedStartOptions +
                                               Path("in.bgra") + " " + Path("out.bgra"),
                                           dir_);
        EXPECT_EQ(r.exitCode, 0) << tool << ": " << r.err;
        return ReadBytes(Path("out.bgra"));
    }

    // A video file through an installed tool, which finds its media module
    // beside the plug-in.
    void ExpectVideoFileRuns(const std::string& prefix) {
        EXPECT_TRUE(fs::is_regular_file(prefix + "/lib/corvane/corvane-media.so"));
        const std::string in = MakeClip("in.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.2 -c:v ffv1");
        const std::string out = Path("out.mkv");
        const CommandResult r = RunCommand("APPDATA='" + dir_.Root() + "' " + prefix + "/bin/corvane denoise -y --quiet " +
                                               kFixedStartOptions + in + " " + out,
                                           dir_);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Probe(out, "v:0", "stream=codec_name"), "codec_name=ffv1\n");
    }

    // What an installed plug-in folder must hold and load: the dialog module
    // beside the plug-in and the tool's tune module, which alone need the
    // window toolkit, and the installed tool's settings dialog through them
    // (on Qt's offscreen platform, with a user folder of its own: closing the
    // dialog writes the default settings).
    void ExpectDialogModuleIn(const std::string& prefix) {
#if CORVANE_HAS_DIALOG_MODULE
        const std::string folder = prefix + "/lib/corvane/";
        EXPECT_TRUE(fs::is_regular_file(folder + "corvane-ui-qt.so"));
        EXPECT_TRUE(fs::is_regular_file(folder + "corvane-tune.so"));
        for (const std::string& binary : {folder + "Corvane64.so", prefix + "/bin/corvane"}) {
            const std::string needs = RunCommand("readelf -d '" + binary + "'", dir_).out;
            EXPECT_NE(needs.find("libstdc++"), std::string::npos) << binary << ": " << needs;
            EXPECT_EQ(needs.find("libQt"), std::string::npos) << binary << ": " << needs;
        }
        EXPECT_NE(RunCommand("readelf -d '" + folder + "corvane-ui-qt.so'", dir_).out.find("libQt6Widgets"),
                  std::string::npos);
        MakeClip("tune.bgra", "-f lavfi -i testsrc2=size=320x240 -frames:v 1 -pix_fmt bgra -f rawvideo");
        const std::string shot = Path("dialog.png");
        const CommandResult r = RunCommand("APPDATA='" + Path("tune") + "' ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen " + prefix +
                                               "/bin/corvane tune --raw --size 320x240 --screenshot " + shot + " " +
                                               Path("tune.bgra"),
                                           dir_);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("AdvancedSettings=0"), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(fs::is_regular_file(shot)) << r.err;
#else
        (void)prefix;
#endif
    }
};

TEST_F(Install, CmakeInstallPutsToolPluginAndFrei0rModuleInPlace) {
    const std::string prefix = Path("prefix");
    const CommandResult r = RunCommand("cmake --install '" CORVANE_BUILD_DIR "' --prefix '" + prefix + "'", dir_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* file : {"bin/corvane", "lib/corvane/Corvane64.so", "lib/corvane/Corvane.pipl"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
    }
    for (const char* file : kFrei0rFiles) EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
    // The installed tool hosts the installed plug-in.
    const std::string expected = Denoise(CORVANE_TOOL);
    ASSERT_EQ(expected.size(), size_t(64 * 48 * 4 * 5));
    EXPECT_TRUE(Denoise(prefix + "/bin/corvane") == expected);
    ExpectVideoFileRuns(prefix);
    ExpectDialogModuleIn(prefix);
}

TEST_F(Install, DebianPackageDeclaresItsLibrariesAndItsFrei0rModuleIsFound) {
    const CommandResult made =
        RunCommand("cpack -G DEB --config '" CORVANE_BUILD_DIR "/CPackConfig.cmake' -B '" + Path("package") + "'", dir_);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    std::string deb;
    for (const auto& entry : fs::directory_iterator(Path("package"))) {
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    }
    ASSERT_FALSE(deb.empty());
    const std::string depends = RunCommand("dpkg-deb -f '" + deb + "' Depends", dir_).out;
    for (const char* library : {"libavformat", "libavcodec", "libswscale", "libavutil", "libpng", "libstdc++"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
    }
    const std::string root = Path("root");
    ASSERT_EQ(RunCommand("dpkg -x '" + deb + "' '" + root + "'", dir_).exitCode, 0);
    for (const char* file : kFrei0rFiles) EXPECT_TRUE(fs::is_regular_file(root + "/usr/" + file)) << file;
    const std::string expected = Denoise(root + "/usr/bin/corvane");
    ASSERT_EQ(expected.size(), size_t(64 * 48 * 4 * 5));
    ExpectVideoFileRuns(root + "/usr");
    ExpectDialogModuleIn(root + "/usr");
#if CORVANE_SANITIZE
    GTEST_SKIP() << "ffmpeg is not built with the sanitizers that the module needs";
#endif
    const CommandResult r = RunCommand("APPDATA='" + dir_.Root() + "' FREI0R_PATH='" + root +
                                           "/usr/lib/frei0r-1' ffmpeg -nostdin -v error -f rawvideo -pix_fmt bgra "
                                           "-s 64x48 -i " + Path("in.bgra") + " -vf frei0r=corvane -f rawvideo " +
                                           Path("ffmpeg.bgra"),
                                       dir_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadBytes(Path("ffmpeg.bgra")) == expected);
}

}  // namespace
}  // namespace corvane
