// The profile box and the menu commands of the settings dialog: loading,
// matching, picking and saving profiles, the child dialogs and the web page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/dialogs/profile_dialogs_fixture.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/profiles_dialog.h"
#include "ui/dialogs/rename_dialog.h"
#include "ui/dialogs/settings_dialog.h"

namespace corvane::ui {
namespace {

// Profiles whose settings the controls can show exactly (smoothing 10).
const TProfile kTapes = MakeProfile("Tapes", 18, 30, 4, 1.5f, true, false, 1);
const TProfile kWebcam = MakeProfile("Webcam", 6, 12, 6, 0.75f, false, true, 0);
const TProfile kOld = MakeProfile("Old", 40, 50, 2, 2.0f, true, true, 1);

TFilterSettings SettingsOf(const TProfile& p) { return p.Settings; }

// Fixture for the settings dialog's profile box and menu commands. Each test gets one Module64
// dialog that sends web page requests to the recording opener and sits at a fixed place, so the
// child dialogs' positions can be checked.
class ProfileBox : public ProfileDialogsTest {
protected:
    ProfileBox() {
        // Set before any modal run, so both the About link and the Visit command reach the fake
        // opener and get recorded.
        dialog.FWebOpener = &opener;
        // Moves the dialog to (100, 40) and keeps its size, so ExpectCentred works from a known
        // origin.
        dialog.SetBounds(100, 40, dialog.Width(), dialog.Height());
    }

    // Opens the dialog on `s` with the user's steps; the last one must close it.
    TModalResult Run(const TFilterSettings& s, std::vector<std::function<void()>> steps) {
        dialog.FSettings = s;
        // Marks the settings as given, so the dialog opens on `s` and matches the profile box
        // against it.
        dialog.FSettingsGiven = true;
        // The steps are queued before ShowModal because ShowModal does not return until one of
        // them closes the dialog; the modal loop runs them in the order given.
        Script(std::move(steps));
        return dialog.ShowModal();
    }
    // Opens on kOld's settings, for tests whose starting controls don't matter.
    TModalResult Run(std::vector<std::function<void()>> steps) { return Run(SettingsOf(kOld), std::move(steps)); }

    // Types `name` into the profile box and presses Enter.
    void Enter(const std::string& name) {
        // UserEdit sets the text as typing would, and Enter then runs the box's key handler;
        // setting the text alone would store nothing.
        dialog.CBProfile.UserEdit(name);
        dialog.PressKey(dialog.CBProfile, VK_RETURN);
    }
    // The settings of the controls.
    TFilterSettings Controls() const {
        // Starts value-initialised so that fields ControlsToSettings leaves alone compare equal
        // across calls.
        TFilterSettings s{};
        dialog.ControlsToSettings(s);
        return s;
    }
    // Checks that `form` was placed centred over the settings dialog.
    void ExpectCentred(const TForm& form) const {
        // Integer centring: a 500-wide dialog at 100 with a 300-wide child gives 100 + 200 / 2 =
        // 200; an odd difference is truncated. The child must also be owned by the dialog.
        EXPECT_EQ(form.Left(), dialog.Left() + (dialog.Width() - form.Width()) / 2) << form.Name();
        EXPECT_EQ(form.Top(), dialog.Top() + (dialog.Height() - form.Height()) / 2) << form.Name();
        EXPECT_EQ(form.Owner(), &dialog) << form.Name();
    }

    // `app` belongs to the base fixture, which is built before this member, so the dialog can take
    // it here.
    TFMSettings dialog{app, DialogFlavour::Module64};
};

TEST_F(ProfileBox, OpeningLoadsSortsAndFillsTheBoxAndSelectsTheMatchingProfile) {
    // Written unsorted, so the expected order below proves that opening sorts both the box and the
    // shared list.
    WriteCommon({kWebcam, kTapes, kOld});
    Run(SettingsOf(kTapes), {[&] {
            EXPECT_EQ(dialog.CBProfile.Items(), (std::vector<std::string>{"Old", "Tapes", "Webcam"}));
            EXPECT_EQ(SharedNames(), (std::vector<std::string>{"Old", "Tapes", "Webcam"}));
            // Index 1 is Tapes in the sorted box, and it matches the settings the dialog opened
            // on.
            EXPECT_EQ(dialog.CBProfile.ItemIndex(), 1);
            EXPECT_EQ(dialog.CBProfile.Text(), "Tapes");
            dialog.BCancel.Click();
        }});
}

TEST_F(ProfileBox, OpeningMergesTheFileIntoTheListKeptInMemory) {
    // A profile already in the shared list before opening; the file adds Tapes. Both must appear,
    // so loading merges into the list rather than replacing it.
    TProfile kept = kWebcam;
    kept.Name = "Kept";
    ProfileList = {kept};
    // The count is set by hand because the shared list and its count are kept separately.
    ProfileCount = 1;
    WriteCommon({kTapes});
    Run({[&] {
        EXPECT_EQ(dialog.CBProfile.Items(), (std::vector<std::string>{"Kept", "Tapes"}));
        dialog.BCancel.Click();
    }});
}

TEST_F(ProfileBox, OpeningWithoutAReadableFileLeavesTheBoxAsItWas) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        size_t messages;
    };
    const auto write = [](const std::string& bytes) {
        std::filesystem::create_directories(ProfileFolder);
        std::ofstream(CommonSettingsPath(), std::ios::binary) << bytes;
    };
    // Cases run in order: "missing" shows no message, while "foreign" and "unreadable" each show
    // one that names the file. Each case builds its own recorder and application, so its messages
    // don't mix with the fixture's `boxes`.
    const Case cases[] = {
        {"missing", [] {}, 0},
        {"foreign", [&] { write("[common]\r\nFormat=\"Other\"\r\n[X]\r\nSharp=\"1\"\r\n"); }, 1},
        {"unreadable",
         [&] {
             // The "foreign" case left a file at this path, and create_symlink throws if the path
             // exists, so it is removed first.
             std::filesystem::remove(CommonSettingsPath());
             // The path now exists but cannot be read as a settings file.
             std::filesystem::create_symlink("/proc/self/mem", CommonSettingsPath());
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Profiles loaded in an earlier case would otherwise still fill the box.
        ClearSharedList();
        c.prepare();
        ScriptedMessageBoxes told;
        TApplication application{backend, told, files};
        TFMSettings settings(application, DialogFlavour::Module64);
        settings.FSettings = SettingsOf(kOld);
        Script({[&] {
            EXPECT_EQ(settings.CBProfile.Items(), std::vector<std::string>{});
            // The controls still show kOld's level, so a failed load does not stop the dialog from
            // opening.
            EXPECT_EQ(settings.TBLLevel.Position(), 40);  // the dialog opened all the same
            settings.BCancel.Click();
        }});
        settings.ShowModal();
        // ASSERT stops the case before it reads a message that was never shown.
        ASSERT_EQ(told.Shown().size(), c.messages);
        if (c.messages == 1) {
            EXPECT_NE(told.Shown()[0].text.find(CommonSettingsPath()), std::string::npos);
        }
    }
}

TEST_F(ProfileBox, EnterInAnEmptyBoxDoesNothing) {
    // An empty name adds nothing, creates no file and shows no message.
    Run({[&] {
        Enter("");
        EXPECT_EQ(ProfileCount, 0);
        dialog.BCancel.Click();
    }});
    EXPECT_FALSE(std::filesystem::exists(CommonSettingsPath()));
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ProfileBox, EnterWithANewNameSavesTheControlsAndSelectsTheName) {
    WriteCommon({kTapes});
    Run({[&] {
        // Moves the level away from kOld's 40, so the stored value must come from the controls and
        // not from the opening settings.
        dialog.TBLLevel.SetPosition(33);
        Enter("Night");
        // A new name goes to the end of the box and the list, after the sorted names that were
        // loaded.
        EXPECT_EQ(dialog.CBProfile.Items(), (std::vector<std::string>{"Tapes", "Night"}));  // appended, not sorted
        EXPECT_EQ(dialog.CBProfile.ItemIndex(), 1);
        const TFilterSettings& stored = ProfileList[1].Settings;
        EXPECT_EQ(stored.LuminanceLevel, 33.0f);
        // The view travels with the profile in memory.
        EXPECT_EQ(stored.PreviewScaleX, dialog.FScaleX);
        EXPECT_EQ(stored.PreviewCenterY, dialog.FCenterY);
        dialog.BCancel.Click();
    }});
    // The file is written when Enter is pressed; Cancel afterwards does not undo it.
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Tapes", "Night"}));
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ProfileBox, EnterWithAnExistingNameAsksOnce) {
    // No is tried first, then Yes. Each run has a fresh list, file, recorder and application.
    for (const MessageBoxAnswer answer : {MessageBoxAnswer::No, MessageBoxAnswer::Yes}) {
        const bool yes = answer == MessageBoxAnswer::Yes;
        SCOPED_TRACE(yes ? "Yes" : "No");
        ClearSharedList();
        WriteCommon({kOld, kTapes});
        const std::string before = CommonBytes();
        ScriptedMessageBoxes told;
        told.Answer(answer);
        TApplication application{backend, told, files};
        TFMSettings settings(application, DialogFlavour::Module64);
        settings.FSettings = SettingsOf(kOld);
        Script({[&] {
            settings.TBLLevel.SetPosition(7);
            settings.CBProfile.UserEdit("Tapes");
            settings.PressKey(settings.CBProfile, VK_RETURN);
            // No clears the box and its selection. Yes selects Tapes, at index 1 after sorting Old
            // and Tapes.
            EXPECT_EQ(settings.CBProfile.Text(), yes ? "Tapes" : "");
            EXPECT_EQ(settings.CBProfile.ItemIndex(), yes ? 1 : -1);
            EXPECT_EQ(ProfileList[1].Settings.LuminanceLevel, yes ? 7.0f : kTapes.Settings.LuminanceLevel);
            settings.BCancel.Click();
        }});
        settings.ShowModal();
        // The replace question is asked exactly once, and it is owned by the settings window.
        EXPECT_EQ(told.Shown().size(), 1u);
        EXPECT_EQ(told.Shown()[0].text, ReplaceQuestion("Tapes"));
        EXPECT_EQ(told.Shown()[0].owner, settings.Handle());
        // Neither answer adds a second Tapes.
        EXPECT_EQ(SharedNames(), (std::vector<std::string>{"Old", "Tapes"}));
        if (!yes) {
            // With No, the file stays byte for byte as it was.
            EXPECT_EQ(CommonBytes(), before);
        }
        if (yes) {
            // With Yes, the file holds the new level, written as a quoted value.
            EXPECT_NE(CommonBytes().find("LuminanceLevel=\"7\""), std::string::npos);
        }
    }
}

TEST_F(ProfileBox, EnterWithANameTheStoreRefusesChangesNothing) {
    WriteCommon({kTapes});
    const std::string before = CommonBytes();
    // The NUL name is built with an explicit length because a plain literal would stop at the
    // embedded NUL.
    const std::string names[] = {"common", "Old]tapes", "a;b", "two\nlines", std::string("nul\0", 4), "eof\x1A"};
    Run({[&] {
        for (const std::string& name : names) {
            Enter(name);
            // A refused name stays in the box for the user to correct, and nothing is stored.
            EXPECT_EQ(dialog.CBProfile.Text(), name);  // kept for the user to change
        }
        EXPECT_EQ(SharedNames(), std::vector<std::string>{"Tapes"});
        dialog.BCancel.Click();
    }});
    EXPECT_EQ(CommonBytes(), before);
    ASSERT_EQ(boxes.Shown().size(), std::size(names));  // one message per refused name
    for (size_t i = 0; i < std::size(names); ++i) {
        std::string reason;
        IsStorableProfileName(names[i], &reason);
        // The shown text must contain the store's own reason, without its first character, so the
        // dialog reports why the store refused the name.
        EXPECT_NE(boxes.Shown()[i].text.find(reason.substr(1)), std::string::npos) << boxes.Shown()[i].text;
        EXPECT_EQ(boxes.Shown()[i].buttons, MessageBoxButtons::Ok);
    }
}

TEST_F(ProfileBox, SlidersSelectTheMatchingProfileAndClearIt) {
    WriteCommon({kTapes, kOld});
    Run(SettingsOf(kTapes), {[&] {
            EXPECT_EQ(dialog.CBProfile.Text(), "Tapes");
            // Moving off Tapes' level 18 clears the box; moving back selects Tapes again. The
            // match is rechecked on every control change, including the VHS checkbox.
            dialog.TBLLevel.SetPosition(19);
            EXPECT_EQ(dialog.CBProfile.ItemIndex(), -1);
            EXPECT_EQ(dialog.CBProfile.Text(), "");
            dialog.TBLLevel.SetPosition(18);
            EXPECT_EQ(dialog.CBProfile.Text(), "Tapes");
            dialog.CBVHS.Click();
            EXPECT_EQ(dialog.CBProfile.ItemIndex(), -1);
            dialog.BCancel.Click();
        }});
}

TEST_F(ProfileBox, PickingAProfileShowsItAndItsFlagDecidesTheLayout) {
    struct Case {
        TProfile opened, picked;
    };
    // Each case opens on the other profile, so picking has to change the controls.
    const Case cases[] = {{kWebcam, kTapes}, {kTapes, kWebcam}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picked.Name);
        ClearSharedList();
        WriteCommon({kTapes, kWebcam});
        Run(SettingsOf(c.opened), {[&] {
                // The box is sorted, so Tapes is index 0 and Webcam index 1.
                dialog.CBProfile.UserSelect(c.picked.Name == "Tapes" ? 0 : 1);
                // Bit 0 of AdvancedSettings decides the checkbox, whether the spot size slider
                // shows, and the group caption.
                const bool advanced = c.picked.Settings.AdvancedSettings & 1;
                EXPECT_EQ(dialog.CBAdvanced.Checked(), advanced);
                EXPECT_EQ(dialog.TBSpotSize.Visible(), advanced);
                EXPECT_EQ(dialog.GBLuminance.Caption(), advanced ? "Levels" : "General");
                // An empty name makes Describe compare only the settings.
                EXPECT_EQ(Describe({"", Controls()}), Describe({"", c.picked.Settings}));
                EXPECT_EQ(dialog.CBProfile.Text(), c.picked.Name);
                dialog.BCancel.Click();
            }});
    }
}

TEST_F(ProfileBox, AddProfileStoresTheControlsUnderTheNameChosenInTheSaveAsDialog) {
    WriteCommon({kTapes});
    // The fixture's recorder answers Yes to the replace question.
    boxes.Answer(MessageBoxAnswer::Yes);
    Run({[&] { dialog.MIAddProfile.Click(); },
         [&] {
             auto& rename = Opened<TFRename>("FRename");
             ExpectCentred(rename);
             EXPECT_EQ(rename.CBRename.Items(), std::vector<std::string>{"Tapes"});
             EXPECT_EQ(rename.CBRename.Text(), "");
             // An existing name, so the save-as dialog asks before replacing Tapes with the
             // controls, which hold kOld's settings.
             rename.CBRename.UserEdit("Tapes");
             rename.BOk.Click();  // answered Yes
         },
         [&] {
             EXPECT_EQ(dialog.CBProfile.Text(), "Tapes");
             EXPECT_EQ(ProfileList[0].Settings.LuminanceLevel, kOld.Settings.LuminanceLevel);
             EXPECT_EQ(ProfileList[0].Settings.SpotSize, kOld.Settings.SpotSize);
             dialog.MIAddProfile.Click();
         },
         [&] {
             // The second round types Old and cancels, so no Old profile is stored.
             Opened<TFRename>("FRename").CBRename.UserEdit("Old");
             Opened<TFRename>("FRename").BCancel.Click();
         },
         [&] { dialog.BCancel.Click(); }});
    // Only the save-as dialog asks; the settings dialog does not ask a second time after OK.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{ReplaceQuestion("Tapes")});  // asked by the save-as dialog only
    EXPECT_EQ(SharedNames(), std::vector<std::string>{"Tapes"});
    EXPECT_NE(CommonBytes().find("LuminanceLevel=\"40\""), std::string::npos);  // kOld's level
}

TEST_F(ProfileBox, AddProfileWithARefusedNameKeepsTheSaveAsDialogOpen) {
    Run({[&] { dialog.MIAddProfile.Click(); },
         [&] {
             auto& rename = Opened<TFRename>("FRename");
             // OK with an empty name and then with "common" gives one message each, and the
             // save-as dialog stays open.
             rename.BOk.Click();  // empty name
             rename.CBRename.UserEdit("common");
             rename.BOk.Click();
             EXPECT_TRUE(rename.Visible());
             rename.BCancel.Click();
         },
         [&] { dialog.BCancel.Click(); }});
    EXPECT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, "A profile name cannot be empty.");
    // Nothing is stored and the file is never created.
    EXPECT_EQ(ProfileCount, 0);
    EXPECT_FALSE(std::filesystem::exists(CommonSettingsPath()));
}

TEST_F(ProfileBox, ProfilesOpensTheProfilesDialogAndRefillsTheBoxAfterwards) {
    WriteCommon({kTapes, kOld});
    Run({[&] { dialog.MISettings.Click(); },
         [&] {
             // The profiles dialog is a TFSettings form named "FSettings", reached through the
             // MISettings item.
             auto& profiles = Opened<TFSettings>("FSettings");
             ExpectCentred(profiles);
             profiles.LVProfiles.UserSelect(1);  // Tapes, after sorting
             profiles.BDelete.Click();
             profiles.BOk.Click();
         },
         [&] {
             // After the profiles dialog closes, the box is refilled from the shared list, and the
             // file is rewritten without Tapes.
             EXPECT_EQ(dialog.CBProfile.Items(), std::vector<std::string>{"Old"});
             dialog.BCancel.Click();
         }});
    EXPECT_EQ(FileNames(), std::vector<std::string>{"Old"});
}

TEST_F(ProfileBox, AboutsLinkAndVisitTarnwellOpenTheWebPageOrTellTheUser) {
    struct Case {
        bool fromAbout, opens;
    };
    // Both paths are tried with an opener that fails and one that succeeds.
    for (const Case& c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << (c.fromAbout ? "About's link" : "Visit Tarnwell") << ", opens " << c.opens);
        opener.opens = c.opens;
        opener.calls.clear();
        ScriptedMessageBoxes told;
        TApplication application{backend, told, files};
        TFMSettings settings(application, DialogFlavour::Module64);
        settings.FWebOpener = &opener;
        // Set inside the steps and read after the run through the reference capture. The About
        // box's handle only exists while that box is open.
        WindowHandle owner = nullptr;  // the window that asks
        if (c.fromAbout) {
            Script({[&] { settings.MIAbout.Click(); },
                    [&] {
                        auto& about = Opened<TFAbout>("FAbout");
                        owner = about.Handle();
                        about.Label3.Click();
                        EXPECT_TRUE(about.Visible());  // the box stays open after a failure
                        about.Bok.Click();
                    },
                    [&] {
                        EXPECT_FALSE(IsOpen("FAbout"));
                        settings.BCancel.Click();
                    }});
        } else {
            Script({[&] {
                owner = settings.Handle();
                settings.MISite.Click();
                settings.BCancel.Click();
            }});
        }
        settings.ShowModal();
        ASSERT_EQ(opener.calls.size(), 1u);
        EXPECT_EQ(opener.calls[0].address, ProductWebPage());
        // The request, and any failure message, is owned by the window the user clicked in.
        EXPECT_EQ(opener.calls[0].owner, owner);
        ASSERT_EQ(told.Shown().size(), c.opens ? 0u : 1u);
        if (c.opens) continue;
        const MessageBoxRequest& box = told.Shown()[0];
        // The About box's message shows only the error. The Visit command's message adds a CR LF
        // and the address.
        EXPECT_EQ(box.text, c.fromAbout ? std::string("Error: can't start Web-browser.")
                                        : "Error: can't start Web-browser.\r\nVisit to " + ProductWebPage());
        EXPECT_EQ(box.caption, "Corvane");
        EXPECT_EQ(box.icon, MessageBoxIcon::Warning);
        EXPECT_EQ(box.buttons, MessageBoxButtons::Ok);
        EXPECT_EQ(box.owner, owner);
    }
}

TEST_F(ProfileBox, TheAboutBoxHasItsCaptionGeometryAndFonts) {
    Run({[&] { dialog.MIAbout.Click(); },
         [&] {
             auto& about = Opened<TFAbout>("FAbout");
             ExpectCentred(about);
             EXPECT_EQ(about.Caption(), "About");
             EXPECT_EQ(about.ClientWidth(), 399);
             EXPECT_EQ(about.ClientHeight(), 132);
             EXPECT_EQ(about.BorderIcons(), biSystemMenu);
             EXPECT_EQ(about.Label1.Caption(), "Corvane for Adobe Premiere 2.45");
             EXPECT_EQ(about.Label1.BoundsRect(), Bounds(40, 14, 319, 21));
             EXPECT_TRUE(about.Label1.Font().Bold);
             EXPECT_EQ(about.Label1.Font().Height, 17);
             EXPECT_EQ(about.Label3.Caption(), ProductWebPage());
             EXPECT_EQ(about.Label3.BoundsRect(), Bounds(24, 68, 362, 17));
             EXPECT_EQ(about.Label3.Font().Color, clBlue);
             EXPECT_TRUE(about.Label3.Font().Bold);
             EXPECT_EQ(about.Label3.Font().Height, 15);
             EXPECT_EQ(about.Label3.Cursor(), TCursor::HandPoint);
             EXPECT_EQ(about.Bok.BoundsRect(), Bounds(156, 96, 92, 26));
             EXPECT_EQ(about.Bok.Caption(), "OK");
             // Closing with the close box instead of OK still ends the About box's modal run, so
             // the next step runs.
             about.Close();  // the close box
         },
         [&] { dialog.BCancel.Click(); }});
}

TEST_F(ProfileBox, AFailedSaveKeepsTheProfileInMemoryAndSaysOnceWhichFileFailed) {
    // APPDATA is pointed at a plain file and the profile folder is set again, so saving the common
    // file fails.
    ScopedEnv blocked("APPDATA", folder_.Write("not-a-folder", "x"));
    SetProfileFolder(kProfileHostName);
    Run({[&] {
        Enter("Night");
        // The name stays in the box and in the shared list after the failed write.
        EXPECT_EQ(dialog.CBProfile.Text(), "Night");
        dialog.BCancel.Click();
    }});
    EXPECT_EQ(SharedNames(), std::vector<std::string>{"Night"});
    // Exactly one message, naming the common settings file and owned by the dialog.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].text.find(CommonSettingsPath()), std::string::npos) << boxes.Shown()[0].text;
    EXPECT_EQ(boxes.Shown()[0].owner, dialog.Handle());
}

}  // namespace
}  // namespace corvane::ui
