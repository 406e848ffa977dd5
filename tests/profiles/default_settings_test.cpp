// The default settings file that new filter instances start from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/user_folders.h"
#include "profiles/profile_store.h"
#include "tests/profiles/profile_test_util.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

// The profile folder inside a temporary application-data folder.
class DefaultSettings : public ::testing::Test {
protected:
    // APPDATA points into the temporary folder before SetProfileFolder runs, so the profile folder
    // is computed inside it.
    DefaultSettings() : appData_("APPDATA", folder_.Root()) { SetProfileFolder(kProfileHostName); }

    void WriteDefaults(const std::string& text) {
        ASSERT_TRUE(MakeFolders(ProfileFolder));
        // The relative path has to match where DefaultSettingsPath resolves under that APPDATA, or
        // LoadDefaultSettings would not see the file.
        folder_.Write("Tarnwell/Corvane for Adobe Premiere/Corvane Default Settings.ini", text);
    }

    // A block as the host hands it over: garbage until filled.
    static TFilterSettings Garbage() {
        TFilterSettings s;
        // Every byte nonzero, so a field LoadDefaultSettings fails to set shows up in Fields.
        std::memset(&s, 0x5A, sizeof s);
        return s;
    }

    static std::string Fields(const TFilterSettings& s) {
        // Describe prints the name, a colon and the fields, so an unnamed profile gives text
        // starting with ": ".
        TProfile p;
        p.Settings = s;
        return Describe(p);
    }

    // Destroyed last, once the environment is back: the folder of the process.
    struct RestoreFolder {
        ~RestoreFolder() { SetProfileFolder(kProfileHostName); }
    } restore_;
    // folder_ comes before appData_ because appData_'s initializer reads folder_.Root().
    TempFolder folder_;
    ScopedEnv appData_;
};

// Fields in key order: LuminanceLevel 20, LuminanceSmouth 10, ColorLevel 48, ColorSmouth 10,
// SpotSize 5, Sharp, the two denoise switches, AdvancedSettings, then after the bar the four
// preview values.
const char kBuiltIn[] = ": 20 10 48 10 5 1.14999998 0 0 0 | 3 3 0.5 0.5";

TEST_F(DefaultSettings, WithoutAFileANewBlockGetsTheBuiltInDefaults) {
    TFilterSettings block = Garbage();
    LoadDefaultSettings(block);
    EXPECT_EQ(Fields(block), kBuiltIn);
    EXPECT_EQ(block.Sharp, 1.15f);
}

TEST_F(DefaultSettings, TakesTheFirstProfileOfAUsableFile) {
    struct FileCase {
        const char* name;
        std::string text;
        std::string fields;
    };
    const std::string common = "[common]\r\nFormat=\"CorvaneFilter\"\r\n";
    const FileCase cases[] = {
        {"spot size 3 and tape processing", common + "[Corvane Default Settings]\r\nLuminanceLevel=20\r\n"
                                            "LuminanceSmouth=10\r\nColorLevel=48\r\nColorSmouth=10\r\nSpotSize=3\r\n"
                                            "Sharp=1.15\r\nVHSDeNoise=1\r\nDynamicDeNoise=0\r\nAdvancedSettings=0\r\n",
         ": 20 10 48 10 3 1.14999998 1 0 0 | 3 3 0.5 0.5"},
        {"two profiles: the first in the file", common + "[Z]\r\nSpotSize=2\r\n[A]\r\nSpotSize=4\r\n",
         ": 0 0 0 0 2 0 0 0 1 | 3 3 0.5 0.5"},
        {"another format", "[common]\r\nFormat=\"Other\"\r\n[A]\r\nSpotSize=4\r\n", kBuiltIn},
        {"no common section", "[A]\r\nSpotSize=4\r\n", ": 0 0 0 0 4 0 0 0 1 | 3 3 0.5 0.5"},
        {"no profile", common, kBuiltIn},
        {"empty file", "", kBuiltIn},
    };
    // A profile taken from the file starts from zeros with AdvancedSettings 1, while the preview
    // values after the bar stay at the built-in 3 3 0.5 0.5; a file naming another format, holding
    // no profile or empty gives the built-ins.
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteDefaults(c.text);
        TFilterSettings block = Garbage();
        LoadDefaultSettings(block);
        EXPECT_EQ(Fields(block), c.fields);
    }
}

TEST_F(DefaultSettings, SavedSettingsBecomeTheNextStartingSettings) {
    TFilterSettings closed = BuiltInSettings();
    closed.LuminanceLevel = 30;
    closed.Sharp = 1.37f;
    closed.DynamicDeNoise = 1;
    closed.AdvancedSettings = 1;
    closed.PreviewScaleX = 8;  // the preview is not kept
    SaveDefaultSettings(closed);

    TProfiles list;
    int32_t count = 0;
    // The save produces an ordinary profile file holding exactly one profile.
    ASSERT_TRUE(LoadProfiles(DefaultSettingsPath(), list, count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].Name, "Corvane Default Settings");

    TFilterSettings block = Garbage();
    LoadDefaultSettings(block);
    EXPECT_EQ(Fields(block), ": 30 10 48 10 5 1.37 0 1 1 | 3 3 0.5 0.5");
}

TEST_F(DefaultSettings, AFailedSaveKeepsThePreviousFile) {
    SaveDefaultSettings(BuiltInSettings());
    const std::string before = ReadBytes(DefaultSettingsPath());
    // APPDATA now names a regular file, so the profile folder cannot be created under it;
    // SetProfileFolder has to be called again after each APPDATA change since the folder is
    // computed then.
    ScopedEnv elsewhere("APPDATA", folder_.Write("not a folder", "x"));
    SetProfileFolder(kProfileHostName);
    SaveDefaultSettings(BuiltInSettings());  // cannot be written; nothing is reported
    setenv("APPDATA", folder_.Root().c_str(), 1);
    SetProfileFolder(kProfileHostName);
    EXPECT_EQ(ReadBytes(DefaultSettingsPath()), before);
}

}  // namespace
}  // namespace corvane
