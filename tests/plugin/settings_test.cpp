// The settings block a new instance starts with, read back byte by byte at
// the offsets each layout gives its fields.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "abi/filter_settings.h"
#include "abi/host_record.h"
#include "plugin_host.h"
#include "profiles/profile_store.h"
#include "tests/support/special_files.h"

namespace corvane::testing {
namespace {

struct FieldAt {
    const char* name;
    size_t at64, at32;
    enum { Float, Int32, Byte } kind;
    double value;  // the built-in default
};

// Offsets and defaults, field by field in record order.
const FieldAt kDefaultBlock[] = {
    {"LuminanceLevel", 0, 0, FieldAt::Float, 20},   {"LuminanceSmouth", 4, 4, FieldAt::Float, 10},
    {"ColorLevel", 8, 8, FieldAt::Float, 48},       {"ColorSmouth", 12, 12, FieldAt::Float, 10},
    {"SpotSize", 16, 16, FieldAt::Int32, 5},        {"Sharp", 20, 20, FieldAt::Float, double(1.15f)},
    {"VHSDeNoise", 24, 24, FieldAt::Byte, 0},       {"DynamicDeNoise", 25, 25, FieldAt::Byte, 0},
    {"AdvancedSettings", 26, 26, FieldAt::Byte, 0}, {"PreviewScaleX", 28, 27, FieldAt::Float, 3},
    {"PreviewScaleY", 32, 31, FieldAt::Float, 3},   {"PreviewCenterX", 36, 35, FieldAt::Float, 0.5},
    {"PreviewCenterY", 40, 39, FieldAt::Float, 0.5},
};

double ReadField(const uint8_t* block, size_t at, decltype(FieldAt::kind) kind) {
    switch (kind) {
        case FieldAt::Float: {
            float f;
            std::memcpy(&f, block + at, 4);
            return f;
        }
        case FieldAt::Int32: {
            int32_t i;
            std::memcpy(&i, block + at, 4);
            return i;
        }
        case FieldAt::Byte:
            return block[at];
    }
    return -1;
}

void ExpectDefaultBlock(const uint8_t* block, bool packed) {
    for (const FieldAt& f : kDefaultBlock) {
        EXPECT_EQ(ReadField(block, packed ? f.at32 : f.at64, f.kind), f.value) << f.name;
    }
}

TEST(DefaultSettings, BuiltInBlockInBothLayouts) {
    const TFilterSettings64 aligned = BuiltInSettings<TFilterSettings64>();
    const TFilterSettings32 packed = BuiltInSettings<TFilterSettings32>();
    ASSERT_EQ(sizeof(aligned), 44u);
    ASSERT_EQ(sizeof(packed), 43u);
    ExpectDefaultBlock(reinterpret_cast<const uint8_t*>(&aligned), false);
    ExpectDefaultBlock(reinterpret_cast<const uint8_t*>(&packed), true);
    // The two layouts agree on the first 27 bytes only.
    EXPECT_EQ(std::memcmp(&aligned, &packed, 27), 0);
    EXPECT_NE(std::memcmp(reinterpret_cast<const uint8_t*>(&aligned) + 28,
                          reinterpret_cast<const uint8_t*>(&packed) + 28, 15), 0);
}

// Records how large a block the plug-in asked the host for.
int32_t lastRequest = -1;
char** RecordingNewHandle(int32_t byteCount) {
    lastRequest = byteCount;
    return hostkit::NewHandle(byteCount);
}

class NewBlock : public PluginTest {};

TEST_F(NewBlock, HasTheBuildsSizeAndTheDefaults) {
    for (const int16_t selector : {host::kSelectorInitSettings, host::kSelectorSetup}) {
        SCOPED_TRACE(::testing::Message() << "selector " << selector);
        hostkit::FilterInstance instance(*plugin_);
        lastRequest = -1;
        instance.memorySuite().newHandle.set(&RecordingNewHandle);
        instance.Call(selector);
        ASSERT_NE(instance.settings(), nullptr);
        const bool packed = sizeof(void*) == 4;
        EXPECT_EQ(lastRequest, packed ? 43 : 44);
        ExpectDefaultBlock(reinterpret_cast<const uint8_t*>(instance.settings()), packed);
    }
}

// The plug-in names its profile folder after the host it runs in, and a new
// block takes the nine filter fields from the default settings file there.
TEST_F(NewBlock, TakesTheDefaultSettingsFileOfTheHostsProfileFolder) {
    const std::string folder = std::string(std::getenv("APPDATA")) + "/Tarnwell/Corvane for Adobe Premiere/";
    SetProfileFolder("Adobe Premiere");  // this process's store writes where the plug-in reads
    ASSERT_EQ(ProfileFolder, folder);
    TFilterSettings saved = BuiltInSettings();
    saved.LuminanceLevel = 33;
    saved.ColorLevel = 7;
    saved.SpotSize = 2;
    saved.Sharp = 0.75f;
    saved.VHSDeNoise = 1;
    saved.PreviewScaleX = -1;  // preview fields are not stored in the file
    SaveDefaultSettings(saved);
    ASSERT_TRUE(std::filesystem::exists(folder + "Corvane Default Settings.ini"));

    hostkit::FilterInstance instance(*plugin_);
    const int16_t result = instance.Call(host::kSelectorInitSettings);
    std::filesystem::remove_all(std::string(std::getenv("APPDATA")) + "/Tarnwell");
    ASSERT_EQ(result, host::kResultSettingsReady);
    const TFilterSettings* block = instance.settings();
    EXPECT_EQ(block->LuminanceLevel, 33.0f);
    EXPECT_EQ(block->ColorLevel, 7.0f);
    EXPECT_EQ(block->SpotSize, 2);
    EXPECT_EQ(block->Sharp, 0.75f);
    EXPECT_EQ(block->VHSDeNoise, 1);
    EXPECT_EQ(block->DynamicDeNoise, 0);
    EXPECT_EQ(block->PreviewScaleX, 3.0f);
    EXPECT_EQ(block->PreviewCenterY, 0.5f);
}

// A default settings file that is no regular file (a socket stands under its
// name) is never opened: a new block gets the built-in settings, and the
// setup call without a block makes one the same way.
TEST_F(NewBlock, ASettingsPathThatIsNoFileGivesTheBuiltInSettings) {
    const std::string folder = std::string(std::getenv("APPDATA")) + "/Tarnwell/Corvane for Adobe Premiere/";
    std::filesystem::create_directories(folder);
    const int sock = ListeningSocket(folder + "Corvane Default Settings.ini");
    ASSERT_GE(sock, 0);

    for (const int16_t selector : {host::kSelectorInitSettings, host::kSelectorSetup}) {
        SCOPED_TRACE(::testing::Message() << "selector " << selector);
        hostkit::FilterInstance instance(*plugin_);
        ::testing::internal::CaptureStderr();
        instance.Call(selector);
        ::testing::internal::GetCapturedStderr();
        ASSERT_NE(instance.settings(), nullptr);
        ExpectDefaultBlock(reinterpret_cast<const uint8_t*>(instance.settings()), sizeof(void*) == 4);
    }
    close(sock);
    std::filesystem::remove_all(std::string(std::getenv("APPDATA")) + "/Tarnwell");
}

}  // namespace
}  // namespace corvane::testing
