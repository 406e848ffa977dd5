// The Windows side of the platform layer and of the profile store's folders,
// on the system's own registry, file system and message box flags.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/atomic_file.h"
#include "platform/locale_settings.h"
#include "platform/user_folders.h"
#include "platform/windows/system_message_boxes.h"
#include "profiles/profile_store.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

// A key of our own under the current user, removed afterwards.
class RegistryValues : public ::testing::Test {
protected:
    // A key of the tests' own under the current user; TearDown deletes it again, so every test
    // starts without its values.
    static constexpr const char* kSubkey = "Software\\Corvane Tests";
    void SetUp() override {
        // Write access is enough here, since this handle only sets values; the code under test
        // does its own reading.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSubkey, 0, nullptr, 0, KEY_WRITE, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(key_);
        RegDeleteKeyA(HKEY_CURRENT_USER, kSubkey);
    }
    void Set(const char* name, const std::string& text) {
        // The size counts the terminating zero, so each stored text ends with it, and "empty"
        // stores just that one byte.
        ASSERT_EQ(RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1)),
                  ERROR_SUCCESS);
    }
    HKEY key_ = nullptr;
};

TEST_F(RegistryValues, ReadsWholeTextsUpToTheirFirstZero) {
    const std::string longPath = "C:\\" + std::string(400, 'd');  // longer than any fixed buffer would be
    Set("short", "C:\\Users\\u\\AppData\\Roaming");
    Set("long", longPath);
    Set("empty", "");
    // The array holds "first", a zero, "second" and the final zero, 13 bytes in all; the expected
    // "first" shows the reader stops at the first zero.
    const char twoTexts[] = "first\0second";
    ASSERT_EQ(RegSetValueExA(key_, "two texts", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(twoTexts), sizeof(twoTexts)),
              ERROR_SUCCESS);
    struct Case {
        const char* subkey;
        const char* value;
        std::string expected;
    };
    // A missing value and a missing key both come back as the same empty text as a stored empty
    // value.
    const Case cases[] = {
        {kSubkey, "short", "C:\\Users\\u\\AppData\\Roaming"},
        {kSubkey, "long", longPath},
        {kSubkey, "empty", ""},
        {kSubkey, "two texts", "first"},
        {kSubkey, "missing", ""},
        {"Software\\Corvane Tests\\No Such Key", "short", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, c.subkey, c.value), c.expected) << c.value;
    }
    // The key was made under the current user only, so the same subkey under the other root yields
    // nothing.
    EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, kSubkey, "short"), "");
}

// The store's folder and files where a Windows user's are: below the
// registry's application-data folder, with backslashes.
class StoreFolder : public ::testing::Test {
protected:
    // Fixes the shared profile folder for the host name before each test; TearDown sets it again
    // because one test clears it, which would change every later test.
    void SetUp() override { SetProfileFolder(kProfileHostName); }
    void TearDown() override {
        std::error_code ignored;
        // Removes what saving the defaults created below the application-data folder; failures are
        // ignored so a folder that was never made does not fail the test.
        std::filesystem::remove_all(GetAppDataFolder() + "\\Tarnwell", ignored);
        SetProfileFolder(kProfileHostName);
    }
};

TEST_F(StoreFolder, IsBelowTheApplicationDataFolderOfTheRegistry) {
    const std::string appData = GetAppDataFolder();
    ASSERT_FALSE(appData.empty());
    // Checks the drive-letter form, for instance "C:\..." gives ":\" at positions 1 and 2.
    EXPECT_EQ(appData.substr(1, 2), ":\\") << appData;
    EXPECT_EQ(ProfileFolder, appData + "\\Tarnwell\\Corvane for Adobe Premiere\\");
    SetProfileFolder("");
    // Without a host name the subfolder drops the host part.
    EXPECT_EQ(ProfileSubfolder, "Tarnwell\\Corvane\\");
}

TEST_F(StoreFolder, DefaultSettingsFileIsWrittenThereAndReadBack) {
    TFilterSettings settings{};
    LoadDefaultSettings(settings);
    // Two fields moved away from what the loader gave, so the read-back below proves the file was
    // used.
    settings.SpotSize = 3;
    settings.VHSDeNoise = 1;
    SaveDefaultSettings(settings);

    const std::string path = GetAppDataFolder() + "\\Tarnwell\\Corvane for Adobe Premiere\\Corvane Default Settings.ini";
    ASSERT_EQ(DefaultSettingsPath(), path);
    const std::string text = ReadBytes(path);
    // The section header ends with a carriage return and line feed.
    EXPECT_NE(text.find("[Corvane Default Settings]\r\n"), std::string::npos) << text;
    TFilterSettings block{};
    LoadDefaultSettings(block);
    EXPECT_EQ(block.SpotSize, 3);
    EXPECT_EQ(block.VHSDeNoise, 1);
}

TEST(MakeFolders, CreatesEveryMissingFolderOfABackslashPath) {
    TempFolder folder;
    // make_preferred turns the folder's separators into backslashes, so the paths below use one
    // kind only.
    const std::string root = std::filesystem::path(folder.Root()).make_preferred().string();
    EXPECT_TRUE(MakeFolders(root + "\\a\\b\\c"));
    EXPECT_TRUE(FolderExists(root + "\\a\\b\\c"));
    // A trailing backslash over folders that already exist still succeeds.
    EXPECT_TRUE(MakeFolders(root + "\\a\\b\\c\\"));
    folder.Write("file", "x");
    // A file in the way of the path makes the call fail.
    EXPECT_FALSE(MakeFolders(root + "\\file\\sub"));
    EXPECT_TRUE(FileExists(root + "\\file"));
    // FileExists is false for the folder made above, so only plain files count.
    EXPECT_FALSE(FileExists(root + "\\a"));
}

TEST(AtomicFileWriter, ReplacesAFileWholeAndLeavesNothingBeside) {
    TempFolder folder;
    const std::string target = folder.Write("profiles.ini", "old");
    std::string error;
    {
        // The writer leaves this scope without Commit, so the target keeps its old text.
        AtomicFileWriter abandoned;
        ASSERT_TRUE(abandoned.Open(target, error)) << error;
        std::fputs("half", abandoned.Stream());
    }  // never committed
    EXPECT_EQ(ReadBytes(target), "old");

    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(target, error)) << error;
    std::fputs("new\r\n", writer.Stream());
    ASSERT_TRUE(writer.Commit(error)) << error;
    EXPECT_EQ(ReadBytes(target), "new\r\n");
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Root())) ++entries;
    // Only the target remains: nothing written beside it survives the commit.
    EXPECT_EQ(entries, 1);

    // A folder cannot be the target, and the error says why.
    EXPECT_FALSE(writer.Open(folder.Root(), error));
    EXPECT_NE(error.find("it is a folder"), std::string::npos) << error;
}

TEST(DecimalSeparator, ComesFromTheSystemsLocaleData) {
    EXPECT_EQ(DecimalSeparatorOf("de-DE"), ',');
    // Both the dashed and the underscore-and-charset forms of a locale name are accepted.
    EXPECT_EQ(DecimalSeparatorOf("de_DE.UTF-8"), ',');
    EXPECT_EQ(DecimalSeparatorOf("en-US"), '.');
    EXPECT_EQ(DecimalSeparatorOf("C"), '.');
}

TEST(SystemMessageBoxes, AsksWithTheSystemsFlagsAndReadsItsAnswers) {
    MessageBoxRequest confirm;
    // Only a non-null owner matters to the style, which then leaves out MB_TASKMODAL.
    confirm.owner = reinterpret_cast<WindowHandle>(1);
    confirm.icon = MessageBoxIcon::Warning;
    confirm.buttons = MessageBoxButtons::YesNo;
    EXPECT_EQ(windows::MessageBoxStyle(confirm), unsigned(MB_YESNO | MB_ICONWARNING));
    MessageBoxRequest error;  // no owner: modal to the whole thread
    error.icon = MessageBoxIcon::Error;
    EXPECT_EQ(windows::MessageBoxStyle(error), unsigned(MB_OK | MB_ICONERROR | MB_TASKMODAL));

    // The system's button identifiers map back to the layer's answers.
    EXPECT_EQ(windows::AnswerOf(IDYES), MessageBoxAnswer::Yes);
    EXPECT_EQ(windows::AnswerOf(IDNO), MessageBoxAnswer::No);
    EXPECT_EQ(windows::AnswerOf(IDOK), MessageBoxAnswer::Ok);
    EXPECT_EQ(windows::AnswerOf(IDCANCEL), MessageBoxAnswer::Cancel);
}

}  // namespace
}  // namespace corvane
