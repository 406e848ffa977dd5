// Profile list operations, the replace question and the storage locations.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/user_folders.h"
#include "profiles/profile_list.h"
#include "profiles/profile_store.h"
#include "tests/profiles/profile_test_util.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

// Collects the names of the first count entries only, so expectations compare the used part of the
// list and ignore spare slots.
std::vector<std::string> Names(const TProfiles& list, int32_t count) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) names.push_back(list[i].Name);
    return names;
}

// Builds a list through AddProfileSlot, one entry per name, storing each entry's slot index as its
// luma level; the sort tests read that level back to recover an entry's original position. For
// example, names {"b", "a"} give b with luma 0 and a with luma 1.
TProfiles ListOf(const std::vector<std::string>& names, int32_t& count) {
    TProfiles list;
    count = 0;
    for (const std::string& name : names) {
        const int32_t at = AddProfileSlot(list, count);
        // All other stored fields are equal for every entry: colour 0, spot 1, sharp 1, both noise
        // flags off and advanced 0. The luma level is the only stored field that tells entries
        // apart.
        list[at] = MakeProfile(name, static_cast<float>(at), 0, 1, 1, false, false, 0);
    }
    return list;
}

TEST(AddProfileSlot, GrowsByFourAndHandsOutClearedSlots) {
    TProfiles list;
    int32_t count = 0;
    // The first slot is index 0 and raises count to 1, while the list itself grows to four slots
    // at once.
    EXPECT_EQ(AddProfileSlot(list, count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(list.size(), 4u);
    // Three more calls fill slots 1 to 3 without growing the list past four.
    for (int i = 1; i < 4; ++i) AddProfileSlot(list, count);
    EXPECT_EQ(list.size(), 4u);
    // The fifth call finds no spare slot, so the list grows by another four, to eight, and hands
    // out index 4.
    EXPECT_EQ(AddProfileSlot(list, count), 4);
    EXPECT_EQ(list.size(), 8u);

    // An entry deleted from the end comes back cleared.
    list[4] = MakeProfile("gone", 5, 6, 2, 1.5f, true, true, 1);
    // A preview field is set too, because Describe covers the preview fields as well as the stored
    // ones, and the handed-back slot must be reset in both.
    list[4].Settings.PreviewScaleX = 3;
    // Deleting the last used entry drops count back to 4, so the next AddProfileSlot hands out
    // index 4 again.
    DeleteProfile(list, count, 4);
    EXPECT_EQ(AddProfileSlot(list, count), 4);
    EXPECT_EQ(Describe(list[4]), Describe(TProfile{}));
}

TEST(FindProfile, ComparesNamesExactly) {
    int32_t count = 0;
    // Tapes appears twice; the search returns the first match, index 0.
    TProfiles list = ListOf({"Tapes", "Webcam", "Tapes"}, count);
    EXPECT_EQ(FindProfile("Tapes", list, count), 0);
    EXPECT_EQ(FindProfile("Webcam", list, count), 1);
    // A difference in letter case or a trailing space makes the names differ.
    EXPECT_EQ(FindProfile("tapes", list, count), -1);
    EXPECT_EQ(FindProfile("Tapes ", list, count), -1);
    // With count 1 only index 0 is searched, so Webcam at index 1 is not found.
    EXPECT_EQ(FindProfile("Webcam", list, 1), -1);  // only used entries count
}

TEST(FindProfileBySettings, MatchesStoredFieldsOnly) {
    int32_t count = 0;
    TProfiles list = ListOf({"a", "b"}, count);
    list[1].Settings.AdvancedSettings = 1;
    // wanted differs from entry b only in preview fields and in advanced bits 1 to 7. The search
    // compares none of these, so it still finds index 1.
    TFilterSettings wanted = list[1].Settings;
    wanted.PreviewScaleX = 9;
    wanted.PreviewCenterY = 0.1f;
    wanted.AdvancedSettings = 0xFF;  // bits 1 to 7 are not compared
    EXPECT_EQ(FindProfileBySettings(wanted, list, count), 1);

    struct Change {
        const char* what;
        void (*apply)(TFilterSettings&);
    };
    // Each change alters exactly one compared field of wanted, and every one must make the search
    // fail. 0xFE clears bit 0, which wanted has set (0xFF) and entry b stores (1).
    const Change changes[] = {
        {"luma", [](TFilterSettings& s) { s.LuminanceLevel += 1; }},
        {"luma smoothing", [](TFilterSettings& s) { s.LuminanceSmouth = 9; }},
        {"colour", [](TFilterSettings& s) { s.ColorLevel = 1; }},
        {"colour smoothing", [](TFilterSettings& s) { s.ColorSmouth = 9; }},
        {"spot", [](TFilterSettings& s) { s.SpotSize = 2; }},
        {"sharp", [](TFilterSettings& s) { s.Sharp = std::nextafter(s.Sharp, 2.0f); }},
        {"vhs", [](TFilterSettings& s) { s.VHSDeNoise = 2; }},
        {"dynamic", [](TFilterSettings& s) { s.DynamicDeNoise = 1; }},
        {"advanced bit 0", [](TFilterSettings& s) { s.AdvancedSettings = 0xFE; }},
    };
    for (const Change& change : changes) {
        TFilterSettings other = wanted;
        change.apply(other);
        // The change's name goes into the failure message, so a failure names the field that was
        // not compared.
        EXPECT_EQ(FindProfileBySettings(other, list, count), -1) << change.what;
    }
    // Bit for bit: 0.0 and -0.0 differ.
    list[0].Settings.ColorLevel = -0.0f;
    // The comparison is bit for bit, not float equality, so positive zero does not match the
    // stored negative zero even though the two compare equal as floats.
    TFilterSettings zero = list[0].Settings;
    zero.ColorLevel = 0.0f;
    EXPECT_EQ(FindProfileBySettings(zero, list, count), -1);
}

TEST(DeleteProfile, MovesLaterEntriesForwardAndIgnoresBadIndices) {
    int32_t count = 0;
    TProfiles list = ListOf({"a", "b", "c"}, count);
    // Indices below zero, equal to count or beyond it leave the entries and the count unchanged.
    for (const int32_t bad : {-1, 3, 100}) {
        DeleteProfile(list, count, bad);
        EXPECT_EQ(Names(list, count), (std::vector<std::string>{"a", "b", "c"})) << bad;
    }
    DeleteProfile(list, count, 0);
    EXPECT_EQ(Names(list, count), (std::vector<std::string>{"b", "c"}));
    // After a is deleted, b sits at index 0 and still carries luma 1 from its original index,
    // which shows the whole record moved and not just the name.
    EXPECT_EQ(list[0].Settings.LuminanceLevel, 1);  // whole records moved
    // Only count falls, to 2; the list keeps its four slots.
    EXPECT_EQ(list.size(), 4u);                    // no slot released
}

TEST(CopyProfiles, CopiesWholeEntriesAndLeavesSpareSlots) {
    int32_t sourceCount = 0;
    TProfiles source = ListOf({"a", "b"}, sourceCount);
    source[1].Settings.PreviewCenterX = 0.75f;
    int32_t count = 0;
    TProfiles destination = ListOf({"x", "y", "z", "w", "v"}, count);
    // The destination's count becomes the source's count of 2, and its slots past that keep what
    // they held.
    CopyProfiles(source, sourceCount, destination, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Describe(destination[1]), Describe(source[1]));
    EXPECT_EQ(destination[2].Name, "z");  // beyond the count: untouched
    // The destination already had eight slots for its five entries and is not shrunk.
    EXPECT_EQ(destination.size(), 8u);

    TProfiles empty;
    int32_t emptyCount = 0;
    // An empty destination is grown to as many slots as the source list has, here eight, although
    // only two entries are in use.
    CopyProfiles(destination, count, empty, emptyCount);
    EXPECT_EQ(empty.size(), 8u);  // grows to the source's slots
    EXPECT_EQ(Names(empty, emptyCount), (std::vector<std::string>{"a", "b"}));
}

TEST(SortProfiles, OrdersByTheNamesBytes) {
    struct SortCase {
        std::vector<std::string> names;
        std::vector<std::string> sorted;
    };
    // The expected orders follow byte values: upper case before lower case, a prefix before any
    // longer name it starts, and bytes above 127 after all ASCII.
    const SortCase cases[] = {
        {{"B", "a", "A", "Ab"}, {"A", "Ab", "B", "a"}},
        {{}, {}},
        {{"only"}, {"only"}},
        {{"z", "y", "x", "w", "v", "u", "t"}, {"t", "u", "v", "w", "x", "y", "z"}},
        {{"\xC3\x9C" "ber", "Zoo", "Abc", "Ab"}, {"Ab", "Abc", "Zoo", "\xC3\x9C" "ber"}},  // bytes above 127 last
        {{"b", "a", "b", "a"}, {"a", "a", "b", "b"}},
    };
    for (const SortCase& c : cases) {
        int32_t count = 0;
        TProfiles list = ListOf(c.names, count);
        SortProfiles(list, count);
        EXPECT_EQ(Names(list, count), c.sorted);
        // Whole records move with their names (the level holds the original
        // position), and entries of equal names keep their order.
        for (int32_t i = 0; i < count; ++i) {
            // Each entry's luma level is its index in the unsorted names, so indexing c.names with
            // it must give back the same name if the whole record moved.
            EXPECT_EQ(c.names[static_cast<int>(list[i].Settings.LuminanceLevel)], list[i].Name);
            // Equal names must keep rising original indices, which shows the sort is stable.
            if (i > 0 && list[i].Name == list[i - 1].Name) {
                EXPECT_GT(list[i].Settings.LuminanceLevel, list[i - 1].Settings.LuminanceLevel);
            }
        }
    }
}

TEST(SortProfiles, SortsOnlyTheUsedEntries) {
    int32_t count = 0;
    TProfiles list = ListOf({"c", "b", "a"}, count);
    // With count 2 only b and c are ordered; a at index 2 stays where it was.
    SortProfiles(list, 2);
    EXPECT_EQ(Names(list, 3), (std::vector<std::string>{"b", "c", "a"}));
}

TEST(ConfirmReplace, AsksTheTwoLineQuestionAndIsTrueOnlyForYes) {
    // Scripted answers are handed out in the order given, one for each box shown.
    ScriptedMessageBoxes boxes;
    boxes.Answer(MessageBoxAnswer::Yes);
    boxes.Answer(MessageBoxAnswer::No);
    int owner = 0;
    EXPECT_TRUE(ConfirmReplace(boxes, &owner, "Tapes"));
    EXPECT_FALSE(ConfirmReplace(boxes, &owner, "Tapes"));
    EXPECT_FALSE(ConfirmReplace(boxes, &owner, "Tapes"));  // the script ran out: No
    // A box is still shown on the call past the end of the script, so three requests were
    // recorded.
    ASSERT_EQ(boxes.Shown().size(), 3u);
    const MessageBoxRequest& box = boxes.Shown()[0];
    EXPECT_EQ(box.owner, &owner);
    EXPECT_EQ(box.caption, "Attention");
    // The two lines of the question are separated by a carriage return and line feed.
    EXPECT_EQ(box.text, "Profile Name: \"Tapes\". Such profile already exist.\r\nDo you wanna replace it?");
    EXPECT_EQ(box.icon, MessageBoxIcon::Warning);
    EXPECT_EQ(box.buttons, MessageBoxButtons::YesNo);
}

TEST(ImportProfiles, AsksOncePerExistingNameAppendsNewOnesAndSorts) {
    int32_t count = 0;
    TProfiles list = ListOf({"Tapes", "Webcam", "Dark"}, count);
    int32_t importedCount = 0;
    TProfiles imported = ListOf({"Webcam", "New", "Tapes", "Alpha"}, importedCount);
    // Every imported slot, spare ones included, gets spot size 6, while existing entries keep spot
    // 1 from ListOf, so a replaced entry can be told from a kept one.
    for (TProfile& p : imported) p.Settings.SpotSize = 6;
    ScriptedMessageBoxes boxes;
    boxes.Answer(MessageBoxAnswer::No);   // Webcam stays
    boxes.Answer(MessageBoxAnswer::Yes);  // Tapes is replaced
    // The expected 3 equals the number of imported entries that were not declined: Webcam is kept,
    // while Tapes, New and Alpha go in.
    EXPECT_EQ(ImportProfiles(imported, importedCount, list, count, boxes, nullptr), 3);

    // Only names already in the list raise the question, in the order they appear in the imported
    // list: Webcam first, then Tapes.
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, ReplaceQuestion("Webcam"));
    EXPECT_EQ(boxes.Shown()[1].text, ReplaceQuestion("Tapes"));
    // New names are appended, and then the whole list is sorted by bytes.
    EXPECT_EQ(Names(list, count), (std::vector<std::string>{"Alpha", "Dark", "New", "Tapes", "Webcam"}));
    // After the sort, index 3 holds Tapes and index 4 holds Webcam.
    EXPECT_EQ(list[3].Settings.SpotSize, 6);  // replaced whole
    EXPECT_EQ(list[4].Settings.SpotSize, 1);  // kept untouched
}

TEST(TerminalMessageBoxes, ReadsYesOrNoAndTakesTheEndOfInputAsNo) {
    struct AnswerCase {
        std::string input;
        MessageBoxAnswer answer;
    };
    // Answers match in any letter case, either in full or as the first letter. A line that is
    // neither is skipped and the next line read. The end of input, with or without a final line
    // break, counts as No.
    const AnswerCase cases[] = {
        {"y\n", MessageBoxAnswer::Yes},  {"YES\n", MessageBoxAnswer::Yes}, {"n\n", MessageBoxAnswer::No},
        {"maybe\nyes\n", MessageBoxAnswer::Yes}, {"", MessageBoxAnswer::No}, {"perhaps", MessageBoxAnswer::No},
    };
    for (const AnswerCase& c : cases) {
        // The stream's size counts the string's terminating null byte.
        std::FILE* in = fmemopen(const_cast<char*>(c.input.data()), c.input.size() + 1, "r");
        if (c.input.empty()) in = fmemopen(nullptr, 1, "r");
        char* shown = nullptr;
        std::size_t shownSize = 0;
        // open_memstream collects everything the boxes write, so the prompt can be checked
        // afterwards.
        std::FILE* out = open_memstream(&shown, &shownSize);
        TerminalMessageBoxes boxes(in, out);
        MessageBoxRequest request;
        request.caption = "Attention";
        request.text = "line one\r\nline two";
        request.buttons = MessageBoxButtons::YesNo;
        EXPECT_EQ(boxes.Show(request), c.answer) << c.input;
        // Closing out flushes it, so shown and shownSize hold the final text before they are read.
        std::fclose(out);
        std::fclose(in);
        // The prompt starts with the caption, a colon, the text with its carriage return dropped,
        // and then the choices. rfind at position 0 checks only this prefix, so a prompt repeated
        // after a skipped line does not fail the test.
        EXPECT_EQ(std::string(shown).rfind("Attention: line one\nline two\n[no/yes] ", 0), 0u) << shown;
        // The open_memstream buffer belongs to the caller and is released with free.
        std::free(shown);
    }
}

// Storage locations, with the environment that stands for the registry.
class ProfileFolderTest : public ::testing::Test {
protected:
    // Destroyed last, once the environment is back: the folder of the process.
    struct RestoreFolder {
        // restore_ is declared first, so it is destroyed after the ScopedEnv members have put
        // their variables back, and the folder is reset from the real environment.
        ~RestoreFolder() { SetProfileFolder(kProfileHostName); }
    } restore_;
    // With std::nullopt each variable is absent during the test, which is why the first lookup
    // finds no base folder.
    ScopedEnv appData_{"APPDATA", std::nullopt};
    ScopedEnv xdg_{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv home_{"HOME", std::nullopt};
};

TEST_F(ProfileFolderTest, FollowsAppDataThenXdgThenHome) {
    const std::string sep(1, kPathSeparator);
    // With no base folder, the profile folder is the subfolder path alone, beginning with a
    // separator.
    EXPECT_EQ(GetAppDataFolder(), "");  // no registry value
    SetProfileFolder(kProfileHostName);
    EXPECT_EQ(ProfileFolder, sep + "Tarnwell" + sep + "Corvane for Adobe Premiere" + sep);

    setenv("HOME", "/home/u", 1);
    // With neither APPDATA nor XDG_DATA_HOME set, the folder falls back to .local/share under
    // HOME.
    EXPECT_EQ(GetAppDataFolder(), "/home/u/.local/share");
    setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
    EXPECT_EQ(GetAppDataFolder(), "/home/u/.local/share");
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    // An absolute XDG_DATA_HOME takes precedence over HOME.
    EXPECT_EQ(GetAppDataFolder(), "/xdg/data");
    setenv("APPDATA", "/users/u/AppData/Roaming/", 1);
    // APPDATA takes precedence over both and is returned exactly as set, trailing separator
    // included.
    EXPECT_EQ(GetAppDataFolder(), "/users/u/AppData/Roaming/");

    SetProfileFolder("Adobe Premiere");
    EXPECT_EQ(ProfileSubfolder, "Tarnwell/Corvane for Adobe Premiere/");
    // The subfolder is appended without a second separator after the one APPDATA already ends
    // with.
    EXPECT_EQ(ProfileFolder, "/users/u/AppData/Roaming/Tarnwell/Corvane for Adobe Premiere/");
    // An empty host name drops the " for" suffix from the last folder name.
    SetProfileFolder("");
    EXPECT_EQ(ProfileFolder, "/users/u/AppData/Roaming/Tarnwell/Corvane/");
    // SetProfileFolder is called again after APPDATA changes so that ProfileFolder picks up the
    // new base; a base without a trailing separator, such as /data, gets one added.
    setenv("APPDATA", "/data", 1);
    SetProfileFolder("Host");
    EXPECT_EQ(ProfileFolder, "/data/Tarnwell/Corvane for Host/");
    // Both settings paths are fixed file names inside ProfileFolder.
    EXPECT_EQ(CommonSettingsPath(), "/data/Tarnwell/Corvane for Host/Corvane Common Settings.ini");
    EXPECT_EQ(DefaultSettingsPath(), "/data/Tarnwell/Corvane for Host/Corvane Default Settings.ini");
}

TEST(ReadRegistryString, AnswersOnlyTheKnownValue) {
    ScopedEnv appData("APPDATA", std::string("/data"));
    // APPDATA is answered from the environment only for the current user, the Volatile Environment
    // key and the APPDATA value name. A different root, value name or key each gives an empty
    // string.
    EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, "Volatile Environment", "APPDATA"), "/data");
    EXPECT_EQ(ReadRegistryString(RegistryRoot::LocalMachine, "Volatile Environment", "APPDATA"), "");
    EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, "Volatile Environment", "TEMP"), "");
    EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, "Environment", "APPDATA"), "");
}

TEST(MakeFolders, CreatesEveryMissingFolderAndReportsAFailure) {
    TempFolder folder;
    // Every missing level of a/b/c is created in one call.
    EXPECT_TRUE(MakeFolders(folder.Path("a/b/c")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path("a/b/c")));
    // A trailing separator and folders that already exist still count as success.
    EXPECT_TRUE(MakeFolders(folder.Path("a/b/c/")));  // all there already
    EXPECT_TRUE(MakeFolders(folder.Path("a//d")));    // an empty part is skipped

    folder.Write("file", "x");
    // A path that runs through an existing regular file cannot be created, and the failure comes
    // back as false.
    EXPECT_FALSE(MakeFolders(folder.Path("file/sub")));
}

}  // namespace
}  // namespace corvane
