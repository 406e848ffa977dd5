// xFilter's selectors, driven through hostkit as a host drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <ostream>
#include <vector>

#include "abi/host_record.h"
#include "plugin_host.h"
#include "tests/support/temp_folder.h"

namespace corvane::testing {
namespace {

using host::kResultUnhandled;

// Gives the PluginTest fixture the name Entry, so these tests report under that name.
class Entry : public PluginTest {};

TEST_F(Entry, RenderWithoutSettingsBlockTouchesNothing) {
    // A bare FilterInstance is used, not NewInstance, so no settings block exists. Render must
    // answer 0, leave the destination as it was and make no engine.
    hostkit::FilterInstance instance(*plugin_);
    Frame source(16, 16, 64, 1), destination(16, 16, 64, 2);
    const std::vector<uint8_t> before = destination.bytes;
    Attach(instance, source, destination);

    EXPECT_EQ(instance.Call(host::kSelectorRender), 0);
    EXPECT_EQ(destination.bytes, before);
    EXPECT_EQ(instance.instanceSlot(), nullptr);
    EXPECT_EQ(instance.settings(), nullptr);
}

TEST_F(Entry, FirstRenderMakesTheEngineAndLaterRendersFollowTheGeometry) {
    auto instance = NewInstance();
    struct Step {
        int32_t width, height, rowBytes;
    };
    // The same geometry twice, then each of width, height and stride changed.
    const Step steps[] = {{40, 32, 160}, {40, 32, 160}, {48, 32, 192}, {48, 36, 192}, {48, 36, 256}};
    const Denoiser* engine = nullptr;
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << " stride " << s.rowBytes);
        Frame source(s.width, s.height, s.rowBytes, 3), destination(s.width, s.height, s.rowBytes, 4);
        Attach(*instance, source, destination);
        ASSERT_EQ(instance->Call(host::kSelectorRender), 0);
        // The engine from the first render is remembered, and every later render must leave that
        // same pointer in place.
        if (engine == nullptr) engine = DenoiserOf(*instance);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(DenoiserOf(*instance), engine) << "one engine for the life of the instance";
        EXPECT_TRUE(engine->Ready());
        EXPECT_TRUE(engine->Options().keepAlpha);
        EXPECT_EQ(engine->Geometry().width, s.width);
        EXPECT_EQ(engine->Geometry().height, s.height);
        EXPECT_EQ(engine->Geometry().rowBytes, s.rowBytes);
    }
}

struct SpotCase {
    // The SpotSize written into the block, and how many of the six levels the engine should then
    // have switched on.
    int32_t spotSize;
    int levelsOn;

    // Makes gtest print the parameter as its spot size in failure output.
    friend void PrintTo(const SpotCase& c, std::ostream* os) { *os << "SpotSize " << c.spotSize; }
};

class SpotSize : public PluginTest, public ::testing::WithParamInterface<SpotCase> {};

TEST_P(SpotSize, SwitchesOnTheFirstLevels) {
    auto instance = NewInstance();
    instance->settings()->SpotSize = GetParam().spotSize;
    Frame source(32, 32, 128, 5), destination(32, 32, 128, 6);
    Attach(*instance, source, destination);
    ASSERT_EQ(instance->Call(host::kSelectorRender), 0);
    const Denoiser* engine = DenoiserOf(*instance);
    ASSERT_NE(engine, nullptr);
    // Level i must be on exactly when i is below levelsOn: the first levelsOn levels are on and
    // the rest are off.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(engine->Parameters().levelOn[i], i < GetParam().levelsOn) << "level " << i;
}

// The values trace clamping to the range 0 to 6. Zero and -3 switch no level on, 1, 5 and 6 switch
// on that many, and 9 switches on all six.
INSTANTIATE_TEST_SUITE_P(Entry, SpotSize,
                         ::testing::Values(SpotCase{0, 0}, SpotCase{-3, 0}, SpotCase{1, 1}, SpotCase{5, 5},
                                           SpotCase{6, 6}, SpotCase{9, 6}));

TEST_F(Entry, RenderLoadsTheEngineParametersFromTheBlock) {
    auto instance = NewInstance();
    TFilterSettings* block = instance->settings();
    block->LuminanceLevel = 20.5f;  // ties go to the even neighbour
    block->ColorLevel = 21.5f;
    block->LuminanceSmouth = 3.0f;  // not used: the engine always smooths with 10
    block->ColorSmouth = 1.0f;
    block->Sharp = 0.73f;
    block->VHSDeNoise = 1;
    block->DynamicDeNoise = 1;
    Frame source(32, 32, 128, 7), destination(32, 32, 128, 8);
    Attach(*instance, source, destination);
    ASSERT_EQ(instance->Call(host::kSelectorRender), 0);

    const Denoiser* engine = DenoiserOf(*instance);
    ASSERT_NE(engine, nullptr);
    // 20.5 goes down to 20 and 21.5 goes up to 22, so both directions of the tie rule are checked.
    EXPECT_EQ(engine->Parameters().lumaLevel, 20);
    EXPECT_EQ(engine->Parameters().chromaLevel, 22);
    EXPECT_EQ(engine->Parameters().lumaSmooth, 10);
    EXPECT_EQ(engine->Parameters().chromaSmooth, 10);
    // Compared exactly, so Sharp must reach the engine with its value unchanged.
    EXPECT_EQ(engine->Parameters().sharp, 0.73f);
    // A VHSDeNoise and a DynamicDeNoise of 1 must turn on the engine's two flags.
    EXPECT_TRUE(engine->Parameters().vhs);
    EXPECT_TRUE(engine->Parameters().dynamic);
}

TEST_F(Entry, PixelFormatQueryAnnouncesBgraForIndexZeroOnly) {
    hostkit::FilterInstance instance(*plugin_);
    const unsigned char untouched[4] = {'x', 'y', 'z', 'w'};
    for (int32_t index : {1, 2, -1}) {
        // The buffer is refilled with a known pattern before every call, so a write made by one
        // call cannot hide another call's write.
        std::memcpy(instance.record().pixelFormat, untouched, 4);
        instance.record().formatIndex.set(index);
        // Every rejected index answers 1 and must leave all four pattern bytes.
        EXPECT_EQ(instance.Call(host::kSelectorPixelFormat), 1) << "index " << index;
        EXPECT_EQ(std::memcmp(instance.record().pixelFormat, untouched, 4), 0) << "index " << index;
    }
    instance.record().formatIndex.set(0);
    EXPECT_EQ(instance.Call(host::kSelectorPixelFormat), 0);
    // Only the four characters b, g, r, a are compared; nothing after them.
    EXPECT_EQ(std::memcmp(instance.record().pixelFormat, "bgra", 4), 0);
}

TEST_F(Entry, InitialiseSettingsLeavesAnExistingBlockAlone) {
    auto instance = NewInstance();
    TFilterSettings* block = instance->settings();
    ASSERT_NE(block, nullptr);
    block->LuminanceLevel = 33.0f;
    // A second field is changed as well, and the whole block is copied byte for byte, so any field
    // set back to a default would show.
    block->PreviewScaleX = -1.0f;
    std::vector<uint8_t> before(sizeof(TFilterSettings));
    std::memcpy(before.data(), block, before.size());
    auto* handle = instance->record().settings.get();

    EXPECT_EQ(instance->Call(host::kSelectorInitSettings), host::kResultSettingsReady);
    // The handle must be the same one. A new block allocated in place of the old would fail here
    // even with equal content.
    EXPECT_EQ(instance->record().settings.get(), handle);
    EXPECT_EQ(std::memcmp(instance->settings(), before.data(), before.size()), 0);
}

TEST_F(Entry, SetupWithoutBlockMakesTheDefaultBlockAndWithBlockNeedsADisplay) {
    hostkit::FilterInstance instance(*plugin_);
    ASSERT_EQ(instance.Call(host::kSelectorSetup), 0);
    ASSERT_NE(instance.settings(), nullptr);
    // Setup with no block makes one, with SpotSize 5, and answers 0. The next setup has a block
    // and so needs a display.
    EXPECT_EQ(instance.settings()->SpotSize, 5);
    instance.settings()->SpotSize = 2;
    std::vector<uint8_t> before(sizeof(TFilterSettings));
    std::memcpy(before.data(), instance.settings(), before.size());

    // No display and no Qt platform: the host's process goes on, the block
    // stays as it was, and one line says why.
    const ScopedEnv noDisplay("DISPLAY", std::nullopt), noWayland("WAYLAND_DISPLAY", std::nullopt),
        noPlatform("QT_QPA_PLATFORM", std::nullopt);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(instance.Call(host::kSelectorSetup), kResultUnhandled);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Exactly one newline on stderr means a single message, with nothing else written alongside
    // it.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("settings dialog"), std::string::npos) << said;
    EXPECT_EQ(std::memcmp(instance.settings(), before.data(), before.size()), 0);
}

#ifndef _WIN32  // the dialog module and its loading exist on Linux only; Windows modules carry their backend
// Whether a library of the window toolkit is mapped into this process.
bool ToolkitLoaded() {
    // Each line of /proc/self/maps describes one mapping and its backing file. A path containing
    // libQt means a toolkit library is mapped.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("libQt") != std::string::npos) return true;
    }
    return false;
}

TEST_F(Entry, RenderingLoadsNoWindowToolkit) {
    // In a forked child of this test's process, which ctest starts for this
    // test alone, so no earlier setup call has loaded anything. (A child that
    // executes the test program again cannot start under a user-mode
    // emulator of another architecture.)
    GTEST_FLAG_SET(death_test_style, "fast");
    auto renderAndLook = [this] {
        auto instance = NewInstance();
        Frame source(40, 32, 160, 3), destination(40, 32, 160, 4);
        Attach(*instance, source, destination);
        const bool rendered = instance->Call(host::kSelectorRender) == 0 && DenoiserOf(*instance) != nullptr;
        // The child reports through its exit code. The code is 0 only when render answered 0, an
        // engine exists and no toolkit library is mapped.
        std::exit(rendered && !ToolkitLoaded() ? 0 : 1);
    };
    EXPECT_EXIT(renderAndLook(), ::testing::ExitedWithCode(0), "");
}

// A plug-in installed without its dialog module still renders; its setup
// call answers as when no display can be used.
TEST(EntryWithoutDialogModule, SetupSaysSoInOneLineAndKeepsTheBlock) {
    namespace fs = std::filesystem;
    TempFolder folder;
    // CORVANE_PLUGIN_FILE is the built plug-in's path. The copy made in the temporary folder has
    // no dialog module beside it.
    const fs::path built(CORVANE_PLUGIN_FILE);
    const std::string alone = folder.Path(built.filename().string());
    fs::copy_file(built, alone);
    std::string error;
    auto plugin = hostkit::PluginLibrary::Open(alone, error);
    ASSERT_NE(plugin, nullptr) << error;
    hostkit::FilterInstance instance(*plugin);
    ASSERT_EQ(instance.Call(host::kSelectorInitSettings), host::kResultSettingsReady);
    instance.settings()->SpotSize = 2;
    std::vector<uint8_t> before(sizeof(TFilterSettings));
    std::memcpy(before.data(), instance.settings(), before.size());

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(instance.Call(host::kSelectorSetup), kResultUnhandled);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("settings dialog"), std::string::npos) << said;
    const fs::path module = built.parent_path() / "corvane-ui-qt.so";
    // When this build has a dialog module, the message must name the module's file. Otherwise it
    // only has to mention the dialog.
    if (fs::exists(module)) {
        EXPECT_NE(said.find(module.filename().string()), std::string::npos) << said;
    }
    EXPECT_EQ(std::memcmp(instance.settings(), before.data(), before.size()), 0);
    // A second call answers the same way.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(instance.Call(host::kSelectorSetup), kResultUnhandled);
    // The second message must equal the first exactly, so a repeated setup adds no other output.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), said);
}

// A host that loads the plug-in by a relative name and then changes its
// current folder: the dialog module is still looked up beside the plug-in,
// never in the new current folder, where one was planted.
TEST(EntryWithoutDialogModule, LooksForItBesideThePluginAfterTheHostChangedFolder) {
    namespace fs = std::filesystem;
    TempFolder folder;
    const fs::path built(CORVANE_PLUGIN_FILE);
    if (!fs::exists(built.parent_path() / "corvane-ui-qt.so")) {
        GTEST_SKIP() << "this build of the plug-in has no dialog module to look for";
    }
    fs::create_directories(folder.Path("plugins"));
    fs::copy_file(built, folder.Path("plugins/" + built.filename().string()));
    const std::string planted = folder.Write("elsewhere/corvane-ui-qt.so", "planted\n");
    const fs::path started = fs::current_path();
    // The plug-in is opened by a "./" name from its own folder, then the current folder moves to
    // the planted module's folder. A lookup relative to the current folder would reach the planted
    // file.
    fs::current_path(folder.Path("plugins"));
    std::string error;
    auto plugin = hostkit::PluginLibrary::Open("./" + built.filename().string(), error);
    fs::current_path(folder.Path("elsewhere"));
    ASSERT_NE(plugin, nullptr) << error;
    hostkit::FilterInstance instance(*plugin);
    ASSERT_EQ(instance.Call(host::kSelectorInitSettings), host::kResultSettingsReady);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(instance.Call(host::kSelectorSetup), kResultUnhandled);
    const std::string said = ::testing::internal::GetCapturedStderr();
    fs::current_path(started);
    // fs::canonical resolves any links in the temporary folder's path, so the expected text holds
    // the plug-in folder's real path.
    EXPECT_NE(said.find(fs::canonical(folder.Path("plugins")).string() + "/corvane-ui-qt.so"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("ELF"), std::string::npos) << said;  // the planted file was not opened
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}
#endif

// Stands for a host memory suite whose handle allocation returns null whatever size is asked.
char** NoHandle(int32_t) { return nullptr; }

TEST_F(Entry, HostWithoutMemoryForTheBlockGetsMinus100) {
    hostkit::FilterInstance instance(*plugin_);
    instance.memorySuite().newHandle.set(&NoHandle);
    // Without a handle, initialising settings answers unhandled, and the record's settings handle
    // stays null.
    EXPECT_EQ(instance.Call(host::kSelectorInitSettings), kResultUnhandled);
    // Setup tells the user in a box (on the terminal, without a window toolkit).
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(instance.Call(host::kSelectorSetup), kResultUnhandled);
    const std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("Error"), std::string::npos) << shown;
    // Setup, still without a block, also cannot get one. The text it prints must carry this
    // phrase.
    EXPECT_NE(shown.find("ShowModal Except fsSetup Handle"), std::string::npos) << shown;
    EXPECT_TRUE(instance.record().settings.isNull());
}

TEST_F(Entry, QueriesAndUnhandledSelectors) {
    hostkit::FilterInstance instance(*plugin_);
    // Selector 4 answers 1024 and selector 8 answers 0. Neither makes a block or an engine, as the
    // checks below show.
    EXPECT_EQ(instance.Call(4), 1024);
    EXPECT_EQ(instance.Call(8), 0);
    // Every selector tried here answers unhandled, from the int16_t extremes to small negatives
    // and the unused values 2, 7 and 9.
    for (int16_t selector : {2, 7, 9, -1, -100, 32767, -32768}) {
        EXPECT_EQ(instance.Call(selector), kResultUnhandled) << "selector " << selector;
    }
    EXPECT_EQ(instance.settings(), nullptr);
    EXPECT_EQ(instance.instanceSlot(), nullptr);
}

TEST_F(Entry, NullRecordHandleIsAnsweredWithoutTouchingIt) {
    host::XFilterFn* xFilter = plugin_->entry();
    // The entry point is called directly with a null record for each selector. Render answers 0
    // and the other three answer unhandled.
    EXPECT_EQ(xFilter(host::kSelectorRender, nullptr), 0);
    EXPECT_EQ(xFilter(host::kSelectorInitSettings, nullptr), kResultUnhandled);
    EXPECT_EQ(xFilter(host::kSelectorDispose, nullptr), kResultUnhandled);
    EXPECT_EQ(xFilter(host::kSelectorPixelFormat, nullptr), kResultUnhandled);
}

TEST_F(Entry, DisposeBeforeAnyRenderAndRenderAfterDispose) {
    auto instance = NewInstance();
    // Dispose before any render answers 0 and leaves the slot empty.
    EXPECT_EQ(instance->Call(host::kSelectorDispose), 0);
    EXPECT_EQ(instance->instanceSlot(), nullptr);

    Frame source(24, 24, 96, 9), destination(24, 24, 96, 10);
    Attach(*instance, source, destination);
    ASSERT_EQ(instance->Call(host::kSelectorRender), 0);
    ASSERT_NE(DenoiserOf(*instance), nullptr);
    EXPECT_EQ(instance->Call(host::kSelectorDispose), 0);
    EXPECT_EQ(instance->instanceSlot(), nullptr);
    EXPECT_EQ(instance->Call(host::kSelectorDispose), 0) << "a second dispose finds nothing to free";

    // A render after dispose starts a new engine.
    ASSERT_EQ(instance->Call(host::kSelectorRender), 0);
    // A render after dispose makes a fresh engine, ready and sized to the 24-pixel frame.
    const Denoiser* engine = DenoiserOf(*instance);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->Ready());
    EXPECT_EQ(engine->Geometry().width, 24);
}

}  // namespace
}  // namespace corvane::testing
