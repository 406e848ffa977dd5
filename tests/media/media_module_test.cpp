// The tool's video file support as a module of its own: loaded for video
// files only, refused when it comes from another build, and missed with one
// clear line while raw frames still work.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "apps/corvane/media_module.h"
#include "tests/support/media_tools.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using app::MediaModule;
using app::MediaModuleEntryFn;

TEST(MediaModuleEntry, AnswersItsOwnInterfaceAndRefusesAnother) {
    void* library = dlopen(CORVANE_MEDIA_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto* entry = reinterpret_cast<MediaModuleEntryFn*>(dlsym(library, app::kMediaModuleEntry));
    ASSERT_NE(entry, nullptr);
    std::string reason;
    MediaModule* module = entry(app::kMediaModuleInterface, &reason);
    ASSERT_NE(module, nullptr) << reason;
    EXPECT_EQ(module->LibraryVersion().rfind("FFmpeg ", 0), 0u) << module->LibraryVersion();
    EXPECT_EQ(entry(app::kMediaModuleInterface, &reason), module);
    for (const int other : {app::kMediaModuleInterface - 1, app::kMediaModuleInterface + 1}) {
        reason.clear();
        EXPECT_EQ(entry(other, &reason), nullptr) << other;
        EXPECT_NE(reason.find("another build"), std::string::npos) << reason;
    }
    // The module stays loaded, as in the tool: its statics live as long as the process.
}

class MediaModuleUse : public MediaTest {
protected:
    // The files loaded by `command` (the tool with its arguments), as the
    // dynamic linker names them.
    std::string LoadedFiles(const std::string& tool, const std::string& args) const {
        const CommandResult r =
            RunCommand("APPDATA='" + dir_.Root() + "' LD_DEBUG=files " + tool + " " + args + " 2>&1", dir_);
        return r.out;
    }

    // A copy of the built tool and plug-in laid out as the build leaves them,
    // with `module` (if not empty) as the media module beside them; the copied tool.
    std::string ToolWithModule(const std::string& module) const {
        const std::string root = Path("tool");
        fs::create_directories(root + "/bin");
        fs::create_directories(root + "/lib");
        const fs::path lib = fs::path(CORVANE_MEDIA_MODULE).parent_path();
        fs::copy_file(CORVANE_TOOL, root + "/bin/corvane");
        fs::copy_file(lib / "Corvane64.so", root + "/lib/Corvane64.so");
        if (!module.empty()) fs::copy_file(module, root + "/lib/corvane-media.so");
        return root + "/bin/corvane";
    }
};

TEST_F(MediaModuleUse, OnlyVideoFilesLoadFfmpeg) {
    MakeClip("in.bgra", "-f lavfi -i testsrc2=size=64x48 -frames:v 1 -pix_fmt bgra -f rawvideo");
    const std::string video = MakeClip("in.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.12 -c:v ffv1");
    const std::string raw = "denoise -y --raw --size 64x48 " + Path("in.bgra") + " " + Path("out.bgra");
    for (const std::string& args : {std::string("--help"), std::string("denoise --help"), std::string("profiles list"), raw}) {
        const std::string files = LoadedFiles(CORVANE_TOOL, args);
        EXPECT_NE(files.find("libc.so"), std::string::npos) << args << ": " << files;  // the listing works
        EXPECT_EQ(files.find("libavcodec"), std::string::npos) << args;
        EXPECT_EQ(files.find(app::kMediaModuleFile), std::string::npos) << args;
    }
    const std::string files = LoadedFiles(CORVANE_TOOL, "denoise -y " + video + " " + Path("out.mkv"));
    EXPECT_NE(files.find(app::kMediaModuleFile), std::string::npos);
    EXPECT_NE(files.find("libavcodec"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(Path("out.mkv")));
}

// Without a usable module, every command that meets a video file fails with
// one line that says why, and writes nothing; raw frames go through as before.
TEST_F(MediaModuleUse, MissingOrForeignModuleIsOneClearError) {
    const std::string video = MakeClip("in.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.12 -c:v ffv1");
    MakeClip("in.bgra", "-f lavfi -i testsrc2=size=64x48 -frames:v 1 -pix_fmt bgra -f rawvideo");
    const fs::path lib = fs::path(CORVANE_MEDIA_MODULE).parent_path();
    struct Case {
        const char* name;
        std::string module;  // what stands as corvane-media.so; empty: nothing
        const char* message;
    };
    const Case cases[] = {
        {"missing", "", "video files need the media module, which cannot be loaded"},
        {"not the module", (lib / "Corvane64.so").string(), "is not corvane's media module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Path("tool"));
        const std::string tool = "APPDATA='" + dir_.Root() + "' " + ToolWithModule(c.module);
        for (const std::string& args : {"denoise -y " + video + " " + Path("out.mkv"),
                                       "denoise -y --auto " + video + " " + Path("out.mkv"),
                                       "suggest " + video}) {
            const CommandResult r = RunCommand(tool + " " + args, dir_);
            EXPECT_NE(r.exitCode, 0) << args;
            EXPECT_EQ(Lines(r.err), 1u) << args << ": " << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << args << ": " << r.err;
            EXPECT_FALSE(fs::exists(Path("out.mkv")));
        }
        const CommandResult raw =
            RunCommand(tool + " denoise -y --quiet --raw --size 64x48 " + Path("in.bgra") + " " + Path("out.bgra"), dir_);
        EXPECT_EQ(raw.exitCode, 0) << raw.err;
        EXPECT_EQ(fs::file_size(Path("out.bgra")), 64u * 48 * 4);
        EXPECT_EQ(RunCommand(tool + " --version", dir_).out, "corvane " CORVANE_VERSION " (no video file support)\n");
    }
}

}  // namespace
}  // namespace corvane
