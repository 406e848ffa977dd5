// The tool's modules: video file support and corvane tune's windows, each
// loaded only by the runs that need it, refused when it comes from another
// build, and missed with one clear line while the other commands still work.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "apps/corvane/media_module.h"
#include "apps/corvane/tune_module.h"
#include "tests/support/media_tools.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using app::MediaModule;
using app::MediaModuleEntryFn;

// The entry `name` of the module at `path`: what it answers for its own
// `interface`, once it was seen to refuse the versions on either side with a
// reason. The module stays loaded, as in the tool: its statics live as long
// as the process.
template <typename EntryFn>
auto EntryAnswer(const char* path, const char* name, int interface) -> decltype(std::declval<EntryFn*>()(0, nullptr)) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << dlerror();
    auto* entry = library != nullptr ? reinterpret_cast<EntryFn*>(dlsym(library, name)) : nullptr;
    EXPECT_NE(entry, nullptr) << name;
    if (entry == nullptr) return nullptr;
    std::string reason;
    for (const int other : {interface - 1, interface + 1}) {
        EXPECT_EQ(entry(other, &reason), nullptr) << other;
        EXPECT_NE(reason.find("another build"), std::string::npos) << reason;
        reason.clear();
    }
    const auto answer = entry(interface, &reason);
    EXPECT_NE(answer, nullptr) << reason;
    EXPECT_EQ(entry(interface, &reason), answer);
    return answer;
}

TEST(MediaModuleEntry, AnswersItsOwnInterfaceAndRefusesAnother) {
    MediaModule* module =
        EntryAnswer<MediaModuleEntryFn>(CORVANE_MEDIA_MODULE, app::kMediaModuleEntry, app::kMediaModuleInterface);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->LibraryVersion().rfind("FFmpeg ", 0), 0u) << module->LibraryVersion();
}

#ifdef CORVANE_TUNE_MODULE
TEST(TuneModuleEntry, AnswersItsOwnInterfaceWithTheTuneCommandAndRefusesAnother) {
    app::TuneCommandFn* tune =
        EntryAnswer<app::TuneModuleEntryFn>(CORVANE_TUNE_MODULE, app::kTuneModuleEntry, app::kTuneModuleInterface);
    ASSERT_NE(tune, nullptr);
    // The command's own answer to a bad command line, before any window.
    char option[] = "--no-such-option";
    char* argv[] = {option, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(tune(1, argv, nullptr), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvane tune: unknown option '--no-such-option'\n");
}
#endif

// The tool's modules, and a library that only each of them brings.
struct ModuleLibrary {
    const char* file;
    const char* library;
};
const ModuleLibrary kModules[] = {
    {app::kMediaModuleFile, "libavcodec"},
#ifdef CORVANE_TUNE_MODULE
    {app::kTuneModuleFile, "libQt6Core"},
#endif
};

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
    // with `module` (if not empty) standing as the tool's module `file`
    // beside them, and no other module; the copied tool.
    std::string ToolWithModule(const char* file, const std::string& module) const {
        const std::string root = Path("tool");
        fs::create_directories(root + "/bin");
        fs::create_directories(root + "/lib");
        const fs::path lib = fs::path(CORVANE_MEDIA_MODULE).parent_path();
        fs::copy_file(CORVANE_TOOL, root + "/bin/corvane");
        fs::copy_file(lib / "Corvane64.so", root + "/lib/Corvane64.so");
        if (!module.empty()) fs::copy_file(module, root + "/lib/" + file);
        return root + "/bin/corvane";
    }
};

// Each module, with the libraries it brings, is loaded by the runs that need
// it and by no other.
TEST_F(MediaModuleUse, OnlyTheRunsThatNeedAModuleLoadIt) {
    MakeClip("in.bgra", "-f lavfi -i testsrc2=size=64x48 -frames:v 1 -pix_fmt bgra -f rawvideo");
    const std::string video = MakeClip("in.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.12 -c:v ffv1");
    struct Run {
        std::string args;
        const char* module;  // the one module it loads; null: none
    };
    const Run runs[] = {
        {"--help", nullptr},
        {"denoise --help", nullptr},
        {"profiles list", nullptr},
        {"denoise -y --raw --size 64x48 " + Path("in.bgra") + " " + Path("out.bgra"), nullptr},
        {"denoise -y " + video + " " + Path("out.mkv"), app::kMediaModuleFile},
#ifdef CORVANE_TUNE_MODULE
        {"tune --help", app::kTuneModuleFile},
#endif
    };
    for (const Run& run : runs) {
        const std::string files = LoadedFiles(CORVANE_TOOL, run.args);
        EXPECT_NE(files.find("libc.so"), std::string::npos) << run.args << ": " << files;  // the listing works
        for (const ModuleLibrary& module : kModules) {
            const bool needed = run.module != nullptr && std::string(run.module) == module.file;
            EXPECT_EQ(files.find(module.file) != std::string::npos, needed) << run.args << ": " << module.file;
            EXPECT_EQ(files.find(module.library) != std::string::npos, needed) << run.args << ": " << module.library;
        }
    }
    EXPECT_TRUE(fs::is_regular_file(Path("out.mkv")));
}

// Without a usable module, every command that needs it fails with one line
// that says why, and writes nothing; the other commands go through as before.
TEST_F(MediaModuleUse, MissingOrForeignModuleIsOneClearError) {
    const std::string video = MakeClip("in.mkv", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.12 -c:v ffv1");
    const std::string raw = MakeClip("in.bgra", "-f lavfi -i testsrc2=size=64x48 -frames:v 1 -pix_fmt bgra -f rawvideo");
    const fs::path lib = fs::path(CORVANE_MEDIA_MODULE).parent_path();
    const std::string foreign = (lib / "Corvane64.so").string();
    const std::vector<std::string> videoCommands = {"denoise -y " + video + " " + Path("out.mkv"),
                                                    "denoise -y --auto " + video + " " + Path("out.mkv"),
                                                    "suggest " + video};
    struct Case {
        const char* name;
        const char* file;    // the module that is missing or foreign
        std::string module;  // what stands as it; empty: nothing
        std::vector<std::string> commands;  // the commands that need it
        const char* message;
    };
    const Case cases[] = {
        {"media module missing", app::kMediaModuleFile, "", videoCommands,
         "video files need the media module, which cannot be loaded"},
        {"media module foreign", app::kMediaModuleFile, foreign, videoCommands, "is not corvane's media module"},
#ifdef CORVANE_TUNE_MODULE
        {"tune module missing", app::kTuneModuleFile, "", {"tune --raw --size 64x48 " + raw, "tune --help"},
         "corvane tune: its windows need the tune module, which cannot be loaded"},
        {"tune module foreign", app::kTuneModuleFile, foreign, {"tune --raw --size 64x48 " + raw},
         "is not corvane's tune module"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Path("tool"));
        const std::string tool = "APPDATA='" + dir_.Root() + "' " + ToolWithModule(c.file, c.module);
        for (const std::string& args : c.commands) {
            const CommandResult r = RunCommand(tool + " " + args, dir_);
            EXPECT_NE(r.exitCode, 0) << args;
            EXPECT_EQ(Lines(r.err), 1u) << args << ": " << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << args << ": " << r.err;
            EXPECT_FALSE(fs::exists(Path("out.mkv")));
        }
        const CommandResult denoised =
            RunCommand(tool + " denoise -y --quiet --raw --size 64x48 " + raw + " " + Path("out.bgra"), dir_);
        EXPECT_EQ(denoised.exitCode, 0) << denoised.err;
        EXPECT_EQ(fs::file_size(Path("out.bgra")), 64u * 48 * 4);
        fs::remove(Path("out.bgra"));
        // No copy holds the media module.
        EXPECT_EQ(RunCommand(tool + " --version", dir_).out, "corvane " CORVANE_VERSION " (no video file support)\n");
#ifdef CORVANE_TUNE_MODULE
        EXPECT_NE(RunCommand(tool + " --help", dir_).out.find("\n  tune "), std::string::npos);
#endif
    }
}

}  // namespace
}  // namespace corvane
