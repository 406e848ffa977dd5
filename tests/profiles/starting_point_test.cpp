// The one rule for where a front end's settings start: a named profile, or
// the default settings file when asked, over the suggestion for the clip,
// over the fixed start; and the line that says which.
#include <gtest/gtest.h>

#include <string>

#include "platform/user_folders.h"
#include "profiles/profile_file.h"
#include "profiles/profile_store.h"
#include "profiles/starting_settings.h"
#include "tests/profiles/profile_test_util.h"
#include "tests/support/temp_folder.h"

namespace corvane {
namespace {

// Each test gets a temporary folder as APPDATA, so the profile folder lives inside it. Its common
// settings file holds one profile, Tape: luma 7, colour 3, spot 2, sharp 1.25, VHS reduction on.
class StartingPointTest : public ::testing::Test {
protected:
    // folder_ is declared before appData_, so it already exists when appData_ is built from its
    // root.
    StartingPointTest() : appData_("APPDATA", folder_.Root()) {
        SetProfileFolder(kProfileHostName);
        TProfiles list(1);
        list[0] = MakeProfile("Tape", 7, 3, 2, 1.25f, true, false, 0);
        EXPECT_TRUE(MakeFolders(ProfileFolder));
        // The profile is written to the common settings path, which is where the requests for
        // 'Tape' below find it.
        EXPECT_FALSE(SaveProfiles(CommonSettingsPath(), list, 0, 0));  // false: written
    }

    struct RestoreFolder {
        // Declared first, it is destroyed after appData_ has restored APPDATA, so the folder is
        // reset from the real environment.
        ~RestoreFolder() { SetProfileFolder(kProfileHostName); }
    } restore_;
    TempFolder folder_;
    ScopedEnv appData_;
};

// A suggestion for a clip of noise 4.24 that chose luma 26 and dynamic reduction.
ClipSuggestion Suggested(bool clean = false) {
    // The fields are: measured, noise 4.24, not nearly clean, and a change that sets luma and
    // dynamic reduction on the settings it is given.
    return {true, 4.24, clean, [](TFilterSettings& s) {
                s.LuminanceLevel = 26;
                s.DynamicDeNoise = 1;
            }};
}

StartingRequest Request(const std::string& profile, bool defaultsFile = false, bool preferSuggestion = false) {
    StartingRequest request;
    request.profile = profile;
    request.defaultsFile = defaultsFile;
    request.preferSuggestion = preferSuggestion;
    return request;
}

TEST_F(StartingPointTest, OneRuleForEveryRequest) {
    const ClipSuggestion suggestion = Suggested();
    // An unmeasured suggestion carries no change and leads to the fixed start, just as having none
    // does.
    const ClipSuggestion unmeasured{false, 0, false, nullptr};
    struct Case {
        StartingRequest request;
        const ClipSuggestion* suggestion;
        std::string whyNot;
        StartingOrigin origin;
        std::string line;
    };
    // Each expected line is checked as a prefix only, so some cases stop after --luma. Noise 4.24
    // is printed rounded to 4.2.
    const Case cases[] = {
        {Request(""), nullptr, "", StartingOrigin::Fixed,
         "settings from the fixed starting settings: --luma 10 --color 0 --spot 1 --sharp 1 --no-vhs --no-dynamic"},
        {Request(""), nullptr, "standard input is read once, not sampled", StartingOrigin::Fixed,
         "settings from the fixed starting settings (standard input is read once, not sampled): --luma 10"},
        {Request(""), &unmeasured, "the noise cannot be measured", StartingOrigin::Fixed,
         "settings from the fixed starting settings (the noise cannot be measured): --luma 10"},
        {Request(""), &suggestion, "", StartingOrigin::Suggestion,
         "settings from the suggestion for this clip (noise 4.2): --luma 26 --color 0 --spot 1 --sharp 1 --no-vhs "
         "--dynamic"},
        {Request("Tape"), &suggestion, "", StartingOrigin::Profile,
         "settings from profile 'Tape': --luma 7 --color 3 --spot 2 --sharp 1.25 --vhs --no-dynamic"},
        {Request("Tape", false, true), &suggestion, "", StartingOrigin::Suggestion,
         "settings from the suggestion for this clip (noise 4.2) over profile 'Tape': --luma 26 --color 3 --spot 2 "
         "--sharp 1.25 --vhs --dynamic"},
        {Request("", true), &suggestion, "", StartingOrigin::DefaultsFile,
         "settings from the plug-in's built-in defaults (there is no default settings file): --luma 20 --color 48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        StartingPoint point;
        std::string error;
        ASSERT_TRUE(ChooseStartingPoint(c.request, c.suggestion, c.whyNot, point, error)) << error;
        EXPECT_EQ(point.origin, c.origin);
        // A suggestion is wanted when neither a profile nor the defaults file is requested, or
        // when preferSuggestion asks for it over a profile.
        EXPECT_EQ(WantsSuggestion(c.request), (c.request.profile.empty() && !c.request.defaultsFile) ||
                                                  c.request.preferSuggestion);
        // No options are given and the pass count is 1, so none of the lines in the table has a
        // --passes option after the settings.
        EXPECT_EQ(StartingLine(point, point.settings, false, 1).rfind(c.line, 0), 0u)
            << StartingLine(point, point.settings, false, 1);
    }
    StartingPoint point;
    std::string error;
    // An unknown profile name makes the choice fail and puts the reason in error.
    EXPECT_FALSE(ChooseStartingPoint(Request("Nope"), nullptr, "", point, error));
    EXPECT_NE(error.find("no profile named 'Nope'"), std::string::npos) << error;

    // The default settings file the dialog saved, only when asked for.
    TFilterSettings saved = BuiltInSettings();
    saved.LuminanceLevel = 9;
    // Before this save there was no default settings file, so the defaults-file case above fell
    // back to the built-in defaults.
    SaveDefaultSettings(saved);
    ASSERT_TRUE(ChooseStartingPoint(Request("", true), nullptr, "", point, error));
    // With options given, the line says so. Four passes show as --passes 4; with one pass and a
    // temporal value of 2, --temporal 2 appears instead.
    EXPECT_EQ(StartingLine(point, point.settings, true, 4),
              "settings from the default settings file and the options given: --luma 9 --color 48 --spot 5 "
              "--sharp 1.15 --no-vhs --no-dynamic --passes 4");
    EXPECT_EQ(StartingLine(point, point.settings, true, 1, 2),
              "settings from the default settings file and the options given: --luma 9 --color 48 --spot 5 "
              "--sharp 1.15 --no-vhs --no-dynamic --temporal 2");
    // A plain request still starts from the fixed luma 10 and not from the saved file.
    ASSERT_TRUE(ChooseStartingPoint(Request(""), nullptr, "", point, error));
    EXPECT_EQ(point.settings.LuminanceLevel, 10.0f);
}

// A clip that measures nearly clean is left as it is, unless an option asks
// for filtering; the line says so instead of naming settings.
TEST_F(StartingPointTest, NearlyCleanClipIsLeftAsItIsUnlessAsked) {
    // The clip measures noise 0.31 and is flagged as nearly clean.
    const ClipSuggestion clean{true, 0.31, true, [](TFilterSettings& s) { s.LuminanceLevel = 0; }};
    StartingPoint point;
    std::string error;
    ASSERT_TRUE(ChooseStartingPoint(Request(""), &clean, "", point, error));
    // LeaveAsIs holds only while no option asks for filtering.
    EXPECT_TRUE(LeaveAsIs(point, false));
    EXPECT_FALSE(LeaveAsIs(point, true));
    // Noise 0.31 is printed rounded to 0.3.
    EXPECT_EQ(StartingLine(point, point.settings, false, 16).rfind(
                  "the clip measures nearly clean (noise 0.3); its pictures are left as they are", 0),
              0u);
    // A named profile takes precedence over the clean measurement, so the clip is filtered.
    ASSERT_TRUE(ChooseStartingPoint(Request("Tape"), &clean, "", point, error));
    EXPECT_FALSE(LeaveAsIs(point, false)) << "a profile filters it";
}

}  // namespace
}  // namespace corvane
