// The profile file format: the layout as written, reading with its
// conversions, fallbacks and ranges, merging by name, and sound replacement.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/locale_settings.h"
#include "profiles/profile_file.h"
#include "profiles/profile_list.h"
#include "tests/profiles/profile_test_util.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

// MakeProfile's numbers land in the file as LuminanceLevel, ColorLevel, SpotSize, Sharp,
// VHSDeNoise, DynamicDeNoise and AdvancedSettings, as ExampleFile shows; both smoothing keys come
// out as 10.
TProfiles TwoProfiles() {
    return {MakeProfile("Old tapes", 18, 30, 4, 1.5f, true, false, 1),
            MakeProfile("Webcam", 6, 24, 6, 0.75f, false, true, 0)};
}

// Each line gets CR LF, the last one too.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The example list of two profiles, line by line as the layout gives it.
std::string ExampleFile(const std::string& sharp1, const std::string& sharp2) {
    // The header section and its tag, then each profile after a blank line, every value in quotes
    // so a comma decimal is not split into two values.
    return Lines({"[common]", "Format=\"CorvaneFilter\"", "", "[Old tapes]", "LuminanceLevel=\"18\"",
                  "LuminanceSmouth=\"10\"", "ColorLevel=\"30\"", "ColorSmouth=\"10\"", "SpotSize=\"4\"",
                  "Sharp=\"" + sharp1 + "\"", "VHSDeNoise=\"1\"", "DynamicDeNoise=\"0\"", "AdvancedSettings=\"1\"", "",
                  "[Webcam]", "LuminanceLevel=\"6\"", "LuminanceSmouth=\"10\"", "ColorLevel=\"24\"",
                  "ColorSmouth=\"10\"", "SpotSize=\"6\"", "Sharp=\"" + sharp2 + "\"", "VHSDeNoise=\"0\"",
                  "DynamicDeNoise=\"1\"", "AdvancedSettings=\"0\""});
}

TEST(SaveProfiles, WritesTheExampleFileByteForByteInEachLocale) {
    struct LocaleCase {
        const char* locale;
        std::string expected;
    };
    const LocaleCase cases[] = {
        {"C", ExampleFile("1.5", "0.75")},
        {"en_US.UTF-8", ExampleFile("1.5", "0.75")},
        {"de_DE.UTF-8", ExampleFile("1,5", "0,75")},
    };
    TempFolder folder;
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(c.locale);
        // LC_ALL decides the decimal separator the writer uses, so only Sharp differs between
        // locales.
        ScopedEnv locale("LC_ALL", std::string(c.locale));
        const std::string path = folder.Path("example.ini");
        // SaveProfiles answers false on success and true on failure; the same path is overwritten
        // for each locale.
        ASSERT_FALSE(SaveProfiles(path, TwoProfiles(), 0, 1));
        EXPECT_EQ(ReadBytes(path), c.expected);
    }
}

TEST(SaveProfiles, LimitsTheRangeToTheSlots) {
    TempFolder folder;
    const std::string path = folder.Path("range.ini");
    const std::string header = Lines({"[common]", "Format=\"CorvaneFilter\""});
    const TProfiles list = TwoProfiles();
    struct RangeCase {
        int32_t first, last;
        std::string expected;
    };
    const std::string full = ExampleFile("1.5", "0.75");
    // Cut from the CR LF before [Webcam], so the blank line that separates sections stays in.
    const std::string onlyWebcam = header + full.substr(full.find("\r\n[Webcam]"));
    // first and last are inclusive slot indexes; with last below first nothing but the header is
    // written, without a trailing blank line.
    const RangeCase cases[] = {
        {0, -1, header},  // an empty range: the two header lines only
        {1, 0, header},
        {-5, 99, full},  // clamped to 0..slots-1
        {1, 1, onlyWebcam},
    };
    // Pins the separator to ".", matching full.
    ScopedEnv locale("LC_ALL", std::string("C"));
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        ASSERT_FALSE(SaveProfiles(path, list, c.first, c.last));
        EXPECT_EQ(ReadBytes(path), c.expected);
    }
}

// A writer killed before it renamed its temporary file leaves it beside the
// file; the next write of that file removes it once it is a minute old.
TEST(SaveProfiles, RemovesTemporaryFilesThatEndedWritersLeft) {
    TempFolder folder;
    const std::string file = folder.Write("profiles.ini", "");
    // Both leftovers share the file's name plus a .tmp- suffix; only their ages differ.
    const std::string stale = folder.Write("profiles.ini.tmp-x1Y2z3", "[common]\r\n");
    const std::string fresh = folder.Write("profiles.ini.tmp-a1B2c3", "[common]\r\n");
    // Backdated by five minutes so it counts as old, while fresh keeps its current time.
    std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5));
    EXPECT_FALSE(SaveProfiles(file, TwoProfiles(), 0, 1));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh));
}

TEST(SaveProfiles, CreatesMissingFoldersAndReportsAFileThatCannotBeCreated) {
    TempFolder folder;
    const std::string nested = folder.Path("a/b c/profiles.ini");
    // The folders a and "b c" are made on the way.
    EXPECT_FALSE(SaveProfiles(nested, TwoProfiles(), 0, 1));
    EXPECT_TRUE(std::filesystem::exists(nested));

    folder.Write("blocker", "a file where a folder should be");
    // A regular file stands where a folder is needed, so the save reports failure with true.
    EXPECT_TRUE(SaveProfiles(folder.Path("blocker/profiles.ini"), TwoProfiles(), 0, 1));
}

// Settings kept in a synced folder, reached through a link: the link stays,
// the file it names gets the profiles and keeps its permission bits.
TEST(SaveProfiles, AFileBehindALinkIsUpdatedWhereItLies) {
    TempFolder folder;
    std::filesystem::create_directories(folder.Path("synced"));
    const std::string linked = folder.Write("synced/common.ini", "[common]\r\nFormat=\"CorvaneFilter\"\r\n");
    // 0640 is owner read-write and group read; the check below expects exactly these bits after
    // the write.
    ASSERT_EQ(chmod(linked.c_str(), 0640), 0);
    const std::string link = folder.Path("Corvane Common Settings.ini");
    std::filesystem::create_symlink(linked, link);
    // Writing through the link must not replace the link with a plain file.
    ASSERT_FALSE(SaveProfiles(link, TwoProfiles(), 0, 1));
    ASSERT_FALSE(SaveProfiles(folder.Path("plain.ini"), TwoProfiles(), 0, 1));

    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // The file behind the link holds the same bytes as a save to a plain path.
    EXPECT_EQ(ReadBytes(linked), ReadBytes(folder.Path("plain.ini")));
    EXPECT_EQ(std::filesystem::status(linked).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
}

// Values a dialog or the command line can produce survive a write and a read
// whatever the decimal separator of the writer's locale.
TEST(SaveProfiles, RoundTripsAListUnderCommaAndPointLocales) {
    TProfiles list = TwoProfiles();
    list.push_back(MakeProfile("Sharp steps", 64, 0, 1, 2.0f, true, true, 1));
    list.push_back(MakeProfile("Common", 0, 64, 3, 0.5f, false, false, 0));
    // A name with quotes, a "$" escape, "=" and commas, all of which the reader treats specially.
    list.push_back(MakeProfile("x \"quoted\" $41 = a, b", 33, 17, 2, 1.15f, false, true, 1));
    // Sharp from 0.50 to 1.97 in steps of 0.07, 22 profiles, to cover many float values through
    // the text form.
    for (int step = 50; step <= 200; step += 7) {
        list.push_back(MakeProfile(Numbered("s", step), 20, 48, 5, step / 100.0f, false, false, 0));
    }
    for (TProfile& p : list) p.Settings.PreviewScaleX = 7;  // never written, read back as zero
    const int32_t count = static_cast<int32_t>(list.size());

    TempFolder folder;
    for (const char* locale : {"de_DE.UTF-8", "fr_FR", "en_GB.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        ScopedEnv env("LC_ALL", std::string(locale));
        const std::string path = folder.Path(std::string(locale) + ".ini");
        ASSERT_FALSE(SaveProfiles(path, list, 0, count - 1));
        TProfiles read;
        int32_t readCount = 0;
        ASSERT_TRUE(LoadProfiles(path, read, readCount));
        ASSERT_EQ(readCount, count);
        for (int32_t i = 0; i < count; ++i) {
            TProfile expected = list[i];
            expected.Settings.PreviewScaleX = 0;
            EXPECT_EQ(Describe(read[i]), Describe(expected));
            // The originals still carry PreviewScaleX 7 while every read entry has 0, so finding
            // each one shows that matching by settings disregards PreviewScaleX.
            EXPECT_GE(FindProfileBySettings(list[i].Settings, read, readCount), 0) << list[i].Name;
        }
    }
}

TEST(NumberText, WritesPlainDecimalsWithTheGivenSeparator) {
    // No exponent even for 1e10, no trailing zeros, and the separator given replaces the point.
    EXPECT_EQ(NumberText(10, '.'), "10");
    EXPECT_EQ(NumberText(1.5f, ','), "1,5");
    EXPECT_EQ(NumberText(0.75f, '.'), "0.75");
    EXPECT_EQ(NumberText(1.15f, '.'), "1.15");  // the shortest digits that read back as 1.15f
    EXPECT_EQ(NumberText(1e10f, '.'), "10000000000");
    EXPECT_EQ(NumberText(0, ','), "0");
}

// LC_ALL outranks LC_NUMERIC, which outranks LANG; with none set the separator is ".". Suffixes
// such as ".UTF-8" and "@x" do not change the answer, and de_CH gives "." though de_DE gives ",".
TEST(LocaleSettings, TakesTheSeparatorFromTheEnvironmentInOrder) {
    // Unsets the variable for this test.
    ScopedEnv all("LC_ALL", std::nullopt);
    ScopedEnv numeric("LC_NUMERIC", std::nullopt);
    ScopedEnv lang("LANG", std::nullopt);
    EXPECT_EQ(UserDecimalSeparator(), '.');
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(UserDecimalSeparator(), ',');
    setenv("LC_NUMERIC", "en_US.UTF-8", 1);
    EXPECT_EQ(UserDecimalSeparator(), '.');
    setenv("LC_ALL", "pt_BR.UTF-8@x", 1);
    EXPECT_EQ(UserDecimalSeparator(), ',');
    setenv("LC_ALL", "", 1);  // empty counts as unset
    EXPECT_EQ(UserDecimalSeparator(), '.');
    EXPECT_EQ(DecimalSeparatorOf("de_CH.UTF-8"), '.');
    EXPECT_EQ(DecimalSeparatorOf("POSIX"), '.');
}

struct LoadCase {
    std::string name;
    std::string file;
    bool result;
    std::vector<std::string> profiles;  // Describe() of each entry read
};

std::string Common() { return "[common]\r\nFormat=\"CorvaneFilter\"\r\n"; }

// Worked readings: LuminanceLevel 12.5 is not an integer and falls back to 10, an empty ColorLevel
// to 24, 100 is cut to 64, -7 and -3 to 0; 2147483648 overflows 32 bits and falls back to 10,
// while 2147483647 is cut to 64. SpotSize 0 becomes 1, 9 becomes 6 and text falls back to 6. Sharp
// 3 is cut to 2, 0.1 raised to 0.5, and abc, nan and "1,000.5" fall back to 1. AdvancedSettings
// keeps the low byte: 257 gives 1, -1 gives 255.
TEST(LoadProfiles, ConvertsLimitsAndMergesAsTheFormatSays) {
    // Zeros everywhere but AdvancedSettings, which is 1, and zero preview values, unlike
    // LoadDefaultSettings which fills the preview from the built-ins.
    const std::string z = " 0 0 0 0 0 0 0 0 1 | 0 0 0 0";  // a profile made by a key of no effect
    // The common section's Format, compared in any case and with quotes removed, decides the whole
    // file: a value other than the tag, even one after profiles, makes LoadProfiles answer false
    // with no profiles, while a file without it is read. Only the exact name "common" is the
    // header section; "[Common]" is a profile. A section whose only key has no value adds no
    // profile, while an unknown key with a value adds a zero profile.
    const std::vector<LoadCase> cases = {
        {"format tag in any case", "[common]\r\nformat=corvanefilter\r\n[A]\r\nfoo=1\r\n", true, {"A:" + z}},
        {"another format", "[common]\r\nFormat=\"Other\"\r\n[A]\r\nfoo=1\r\n", false, {}},
        {"format without a value", "[common]\r\nFormat=\r\n[A]\r\nfoo=1\r\n", false, {}},
        {"a rejecting tag after profiles drops them too", "[A]\r\nfoo=1\r\n[common]\r\nFormat=x\r\n[B]\r\nfoo=1\r\n",
         false, {}},
        {"a file of sections only", "[A]\r\nfoo=1\r\n", true, {"A:" + z}},
        {"common without a Format key", "[common]\r\nVersion=2\r\n[A]\r\nfoo=1\r\n", true, {"A:" + z}},
        {"a byte-order mark hides the common header",
         "\xEF\xBB\xBF[common]\r\nFormat=\"Other\"\r\n[A]\r\nfoo=1\r\n", true, {"A:" + z}},
        {"notes hold no profiles", "shopping: milk, eggs\r\n", true, {}},
        {"an empty file is a new one", "", true, {}},
        {"the tag after the profiles", "[A]\r\nfoo=1\r\n" + Common(), true, {"A:" + z}},
        {"other keys of common are ignored", "[common]\r\nVersion=2\r\nFormat=CorvaneFilter\r\n", true, {}},
        {"[Common] is a profile", Common() + "[Common]\r\nSpotSize=2\r\n", true,
         {"Common: 0 0 0 0 2 0 0 0 1 | 0 0 0 0"}},
        {"a profile named common is not read back", Common() + "[common]\r\nSpotSize=2\r\n", true, {}},
        {"a key without a value makes no profile", Common() + "[Tapes]\r\nSharp=\r\n", true, {}},
        {"an unknown key makes a zero profile", Common() + "[Tapes]\r\nFoo=1\r\n", true, {"Tapes:" + z}},
        {"entries before any section are skipped", "Foo=1\r\n" + Common(), true, {}},
        {"keys in any case", Common() + "[K]\r\nLUMINANCELEVEL=5\r\ncolorsmouth=3\r\n", true,
         {"K: 5 0 0 3 0 0 0 0 1 | 0 0 0 0"}},
        {"levels", Common() + "[a]\r\nLuminanceLevel=12.5\r\nColorLevel=\"\"\r\n[b]\r\nLuminanceLevel=100\r\n"
                               "ColorLevel=\"-7\"\r\n[c]\r\nLuminanceLevel=-3\r\nColorLevel=+9\r\n",
         true,
         {"a: 10 0 24 0 0 0 0 0 1 | 0 0 0 0", "b: 64 0 0 0 0 0 0 0 1 | 0 0 0 0",
          "c: 0 0 9 0 0 0 0 0 1 | 0 0 0 0"}},
        {"smoothing falls back to 0, limited to 1", Common() + "[s]\r\nLuminanceSmouth=x\r\nColorSmouth=99\r\n",
         true, {"s: 0 1 0 10 0 0 0 0 1 | 0 0 0 0"}},
        {"spot size", Common() + "[a]\r\nSpotSize=0\r\n[b]\r\nSpotSize=9\r\n[c]\r\nSpotSize=x\r\n", true,
         {"a: 0 0 0 0 1 0 0 0 1 | 0 0 0 0", "b: 0 0 0 0 6 0 0 0 1 | 0 0 0 0", "c: 0 0 0 0 6 0 0 0 1 | 0 0 0 0"}},
        {"sharp", Common() + "[a]\r\nSharp=\"1,25\"\r\n[b]\r\nSharp=1.25\r\n[c]\r\nSharp=3\r\n[d]\r\nSharp=abc\r\n"
                             "[e]\r\nSharp=\"1,000.5\"\r\n[f]\r\nSharp=nan\r\n[g]\r\nSharp=0.1\r\n",
         true,
         {"a: 0 0 0 0 0 1.25 0 0 1 | 0 0 0 0", "b: 0 0 0 0 0 1.25 0 0 1 | 0 0 0 0", "c: 0 0 0 0 0 2 0 0 1 | 0 0 0 0",
          "d: 0 0 0 0 0 1 0 0 1 | 0 0 0 0", "e: 0 0 0 0 0 1 0 0 1 | 0 0 0 0", "f: 0 0 0 0 0 1 0 0 1 | 0 0 0 0",
          "g: 0 0 0 0 0 0.5 0 0 1 | 0 0 0 0"}},
        {"sharp unquoted with a comma takes the first value", Common() + "[a]\r\nSharp=1,5\r\n", true,
         {"a: 0 0 0 0 0 1 0 0 1 | 0 0 0 0"}},
        {"switches", Common() + "[a]\r\nVHSDeNoise=2\r\nDynamicDeNoise=-1\r\n[b]\r\nVHSDeNoise=yes\r\n"
                                "DynamicDeNoise=1\r\n",
         true, {"a: 0 0 0 0 0 0 1 0 1 | 0 0 0 0", "b: 0 0 0 0 0 0 0 1 1 | 0 0 0 0"}},
        {"advanced keeps the low eight bits",
         Common() + "[a]\r\nAdvancedSettings=257\r\n[b]\r\nAdvancedSettings=-1\r\n[c]\r\nAdvancedSettings=0\r\n",
         true, {"a: 0 0 0 0 0 0 0 0 1 | 0 0 0 0", "b: 0 0 0 0 0 0 0 0 255 | 0 0 0 0", "c: 0 0 0 0 0 0 0 0 0 | 0 0 0 0"}},
        {"integers beyond 32 bits fall back", Common() + "[a]\r\nLuminanceLevel=2147483648\r\nColorLevel=2147483647\r\n",
         true, {"a: 10 0 64 0 0 0 0 0 1 | 0 0 0 0"}},
        {"same name twice merges, later wins",
         Common() + "[T]\r\nSpotSize=2\r\nSharp=1.5\r\n[U]\r\nfoo=1\r\n[T]\r\nSpotSize=3\r\n", true,
         {"T: 0 0 0 0 3 1.5 0 0 1 | 0 0 0 0", "U:" + z}},
        {"only the first value counts", Common() + "[a]\r\nSpotSize=2,5\r\n", true, {"a: 0 0 0 0 2 0 0 0 1 | 0 0 0 0"}},
    };
    TempFolder folder;
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("load.ini", c.file);
        TProfiles list;
        int32_t count = 0;
        // The same file name is rewritten per case and each case starts from an empty list.
        EXPECT_EQ(LoadProfiles(path, list, count), c.result);
        EXPECT_EQ(DescribeAll(list, count), c.profiles);
    }
}

TEST(LoadProfiles, MissingFileChangesNothing) {
    TempFolder folder;
    TProfiles list = TwoProfiles();
    int32_t count = 1;
    // A missing file answers false and leaves both the count and the list as they were.
    EXPECT_FALSE(LoadProfiles(folder.Path("missing.ini"), list, count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(list.size(), 2u);
}

TEST(LoadProfiles, UpdatesExistingEntriesInPlaceAndAppendsNewOnes) {
    TProfiles list = TwoProfiles();
    list[1].Settings.PreviewCenterX = 0.25f;  // preview fields are not the file's business
    int32_t count = 2;
    TempFolder folder;
    const std::string path =
        folder.Write("merge.ini", Common() + "[New]\r\nSpotSize=2\r\n[Webcam]\r\nSpotSize=3\r\n[Newer]\r\nfoo=1\r\n");
    // Names already in the list are updated in place, keeping fields the file lacks such as the
    // preview; new names are appended after count in file order.
    ASSERT_TRUE(LoadProfiles(path, list, count));
    TProfile webcam = TwoProfiles()[1];
    webcam.Settings.SpotSize = 3;
    webcam.Settings.PreviewCenterX = 0.25f;
    EXPECT_EQ(DescribeAll(list, count),
              (std::vector<std::string>{Describe(TwoProfiles()[0]), Describe(webcam),
                                        "New: 0 0 0 0 2 0 0 0 1 | 0 0 0 0", "Newer: 0 0 0 0 0 0 0 0 1 | 0 0 0 0"}));
}

// The whole string must be a plain decimal with optional sign and exponent; spaces, a comma, inf,
// nan, hex and values beyond float range give the fallback. A quoted Sharp of "1,25" still loads
// as 1.25, so that comma is dealt with outside this function.
TEST(ParseFloatOr, ReadsPlainDecimalsOnly) {
    EXPECT_EQ(ParseFloatOr("1.25", 7), 1.25f);
    EXPECT_EQ(ParseFloatOr("-0.5", 7), -0.5f);
    EXPECT_EQ(ParseFloatOr("+2", 7), 2.0f);
    EXPECT_EQ(ParseFloatOr(".5", 7), 0.5f);
    EXPECT_EQ(ParseFloatOr("1e1", 7), 10.0f);
    for (const char* bad : {"", "1,25", "abc", "1.2.3", "inf", "nan", "0x10", " 1", "1 ", "--1", "1e99"}) {
        EXPECT_EQ(ParseFloatOr(bad, 7), 7.0f) << bad;
    }
}

TEST(FitToRange, LimitsAndTurnsNaNIntoTheMinimum) {
    EXPECT_EQ(FitToRange(5, 1, 10), 5);
    EXPECT_EQ(FitToRange(-1, 1, 10), 1);
    EXPECT_EQ(FitToRange(11, 1, 10), 10);
    // NaN comes back as the minimum, 1 here.
    EXPECT_EQ(FitToRange(std::numeric_limits<float>::quiet_NaN(), 1, 10), 1);
}

TEST(IsStorableProfileName, RefusesNamesTheLayoutCannotCarry) {
    // Each refused name clashes with the layout the reader expects: "common" is the header
    // section, "]" ends a header, ";" starts a comment, CR and LF end a line, code 26 ends the
    // file, and the NUL byte is refused as well. The check is case-sensitive, so "Common" passes.
    for (const std::string& bad : {std::string(), std::string("common"), std::string("a]b"), std::string("a;b"),
                                  std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3),
                                  std::string("a\x1A" "b")}) {
        std::string reason;
        EXPECT_FALSE(IsStorableProfileName(bad, &reason)) << bad;
        EXPECT_FALSE(reason.empty());
    }
    for (const char* good : {"Common", "[x", " spaced ", "x \"q\" $41 = a, b", "Über"}) {
        EXPECT_TRUE(IsStorableProfileName(good)) << good;
    }
}

// Every name the check lets through comes back from the file unchanged.
TEST(IsStorableProfileName, AcceptedNamesSurviveTheFile) {
    TProfiles list;
    // Leading and trailing spaces, a tab and 0xA0 bytes are blanks to TrimBlanks, yet such names
    // come back unchanged, since header text between brackets is not trimmed.
    for (const char* name : {"Common", "[x", " spaced ", "x \"q\" $41 = a, b", "tab\there", "\xA0nbsp\xA0"}) {
        list.push_back(MakeProfile(name, 1, 2, 3, 1, false, false, 0));
    }
    TempFolder folder;
    const std::string path = folder.Path("names.ini");
    ASSERT_FALSE(SaveProfiles(path, list, 0, static_cast<int32_t>(list.size()) - 1));
    TProfiles read;
    int32_t count = 0;
    ASSERT_TRUE(LoadProfiles(path, read, count));
    ASSERT_EQ(count, static_cast<int32_t>(list.size()));
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(read[i].Name, list[i].Name);
}

// A write cut short after the temporary file exists must leave the previous
// file byte-identical. The file-size limit makes the write fail for real:
// with SIGXFSZ ignored the write reports an error; with its default action
// the process dies in the middle of the save, as in a crash.
class InterruptedSave : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from a real two-profile file whose bytes each test compares against afterwards;
        // the 200 profiles make a save far larger than the 64-byte limit.
        path_ = folder_.Path("Corvane Common Settings.ini");
        ASSERT_FALSE(SaveProfiles(path_, TwoProfiles(), 0, 1));
        before_ = ReadBytes(path_);
        for (int i = 0; i < 200; ++i) bigger_.push_back(MakeProfile(Numbered("p", i), 1, 2, 3, 1, 0, 0, 0));
    }

    // Lowers the file-size limit below what the save writes.
    static void LimitFileSize() {
        // Only the soft limit changes, so the test can raise it back to the saved value
        // afterwards.
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &limit);
    }

    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Root())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TempFolder folder_;
    std::string path_;
    std::string before_;
    TProfiles bigger_;
};

TEST_F(InterruptedSave, AFailedWriteIsReportedAndKeepsThePreviousFile) {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    LimitFileSize();
    const bool failed = SaveProfiles(path_, bigger_, 0, static_cast<int32_t>(bigger_.size()) - 1);
    // The limit and signal action are restored before any check so later writes in this process
    // are not cut short.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_TRUE(failed);
    EXPECT_EQ(ReadBytes(path_), before_);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"Corvane Common Settings.ini"});  // no temporary left
}

TEST_F(InterruptedSave, ACrashDuringTheWriteKeepsThePreviousFile) {
    // The save runs in a forked child so the SIGXFSZ kill ends only the child; the parent then
    // checks that it died by that signal and that the file is untouched.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The default action of SIGXFSZ terminates the process, which is what this test needs to
        // happen in mid-write.
        signal(SIGXFSZ, SIG_DFL);
        LimitFileSize();
        SaveProfiles(path_, bigger_, 0, static_cast<int32_t>(bigger_.size()) - 1);
        _exit(0);  // not reached: the write kills the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(ReadBytes(path_), before_);

    // The next save replaces the file as usual despite the leftover temporary.
    EXPECT_FALSE(SaveProfiles(path_, bigger_, 0, 0));
    // Range 0..0 writes only the first profile, so reading back yields just bigger_[0].
    TProfiles read;
    int32_t count = 0;
    ASSERT_TRUE(LoadProfiles(path_, read, count));
    EXPECT_EQ(DescribeAll(read, count), std::vector<std::string>{Describe(bigger_[0])});
}

}  // namespace
}  // namespace corvane
