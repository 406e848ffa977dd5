// What `cmake --install` and the Debian package put on a machine, installed
// into scratch folders: the files where they belong, the declared
// dependencies, and programs that find one another there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/media_tools.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class Install : public MediaTest {
protected:
    void SetUp() override { MakeClip("in.bgra", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.2 -pix_fmt bgra -f rawvideo"); }

    // The raw frames through a corvane tool; its output.
    std::string Denoise(const std::string& tool) {
        const CommandResult r = RunCommand("APPDATA='" + dir_.Root() + "' " + tool + " denoise -y --raw --size 64x48 " +
                                               Path("in.bgra") + " " + Path("out.bgra"),
                                           dir_);
        EXPECT_EQ(r.exitCode, 0) << tool << ": " << r.err;
        return ReadBytes(Path("out.bgra"));
    }
};

TEST_F(Install, CmakeInstallPutsToolPluginAndFrei0rModuleInPlace) {
    const std::string prefix = Path("prefix");
    const CommandResult r = RunCommand("cmake --install '" CORVANE_BUILD_DIR "' --prefix '" + prefix + "'", dir_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* file : {"bin/corvane", "lib/corvane/Corvane64.so", "lib/corvane/Corvane.pipl",
                             "lib/frei0r-1/corvane.so"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
    }
    // The installed tool hosts the installed plug-in.
    const std::string expected = Denoise(CORVANE_TOOL);
    ASSERT_EQ(expected.size(), size_t(64 * 48 * 4 * 5));
    EXPECT_TRUE(Denoise(prefix + "/bin/corvane") == expected);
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
    EXPECT_TRUE(fs::is_regular_file(root + "/usr/lib/frei0r-1/corvane.so"));
    const std::string expected = Denoise(root + "/usr/bin/corvane");
    ASSERT_EQ(expected.size(), size_t(64 * 48 * 4 * 5));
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
