// The profiles dialog TFSettings: its form, the working copy that only Apply
// and OK publish, and rename, delete, import and export.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "tests/dialogs/profile_dialogs_fixture.h"
#include "ui/dialogs/profiles_dialog.h"
#include "ui/dialogs/rename_dialog.h"

namespace corvane::ui {
namespace {

// Drives the TFSettings profiles dialog through scripted user steps and checks its fixed layout,
// the rows it builds from the shared profile list, and what Rename, Delete, Import, Export and
// Export All do to the working copy held in FProfiles and FCount. Each test seeds the shared list
// and the common file with Share, queues file-dialog and message-box answers, and then calls Run.
// The dialog's modal run executes the queued closures in order. Changes reach ProfileList,
// ProfileCount and the file only on Apply or OK, which is why several tests compare those against
// a cancelled run.
const TProfile kTapes = MakeProfile("Tapes", 18, 30, 4, 1.5f, true, false, 1);
const TProfile kWebcam = MakeProfile("Webcam", 6, 24, 6, 0.75f, false, true, 0);
const TProfile kOld = MakeProfile("Old", 40, 50, 2, 2.0f, true, true, 1);

// Each test gets one TFSettings built on the fixture's app. The helpers read its list-view rows
// and the used part of its working copy.
class ProfilesDialog : public ProfileDialogsTest {
protected:
    // The shared list and the common settings file hold `profiles`.
    void Share(const TProfiles& profiles) {
        ProfileList = profiles;
        ProfileCount = int32_t(profiles.size());
        // With two profiles, the vector holds 4 entries but ProfileCount is 2. The dialog must go
        // by the count, or the default-constructed extras would turn up as rows.
        ProfileList.resize(profiles.size() + 2);  // spare slots are never shown
        // The file gets the same profiles, so list and file agree before the dialog opens, and
        // tests can tell apart what Apply, OK and Cancel wrote.
        WriteCommon(profiles);
    }

    // Runs the dialog with the user's steps; the last one must close it.
    TModalResult Run(std::vector<std::function<void()>> steps) {
        Script(std::move(steps));
        // The return value is the modal result set by whichever control closed the dialog in the
        // last step.
        return dialog.ShowModal();
    }

    // Selects the row that shows `name`.
    void Select(const std::string& name) {
        // The row is found by caption and clicked by index, the way a user selects it.
        const auto& rows = dialog.LVProfiles.Items();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].Caption == name) return dialog.LVProfiles.UserSelect(int(i));
        // FAIL marks the test failed and returns from this void helper, so the caller's next click
        // runs with no row selected.
        FAIL() << "no row " << name;
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        // Captions are copied in display order, so comparisons check both which rows exist and
        // their order.
        for (const TListItem& row : dialog.LVProfiles.Items()) rows.push_back(row.Caption);
        return rows;
    }
    // Only the first FCount entries are described, so spare slots never show up in comparisons.
    std::vector<std::string> Working() const { return DescribeAll(dialog.FProfiles, dialog.FCount); }

    TFSettings dialog{app, nullptr};
};

TEST_F(ProfilesDialog, HasItsCaptionGeometryFontsAndTabOrder) {
    EXPECT_EQ(dialog.Caption(), "Profiles");
    EXPECT_EQ(dialog.ClientWidth(), 300);
    EXPECT_EQ(dialog.ClientHeight(), 287);
    EXPECT_EQ(dialog.BorderStyle(), TFormBorderStyle::Single);
    EXPECT_EQ(dialog.BorderIcons(), biSystemMenu);
    EXPECT_EQ(dialog.Position(), TPosition::MainFormCenter);
    EXPECT_EQ(dialog.Font().Name, "MS Sans Serif");
    EXPECT_TRUE(dialog.LVProfiles.RowSelect());
    struct Expected {
        TControl& control;
        TRect bounds;
        const char* caption;
        int fontHeight;
    };
    const Expected expected[] = {
        {dialog.LVProfiles, Bounds(8, 17, 193, 221), "", dialog.Font().Height},
        {dialog.BRename, Bounds(212, 15, 80, 24), "Rename", 13},
        {dialog.BDelete, Bounds(212, 47, 80, 24), "Delete", 13},
        {dialog.BImport, Bounds(212, 151, 80, 24), "Import", 13},
        {dialog.BExport, Bounds(212, 183, 80, 24), "Export", 13},
        {dialog.BExportAll, Bounds(212, 214, 80, 24), "Export All", 13},
        {dialog.BCancel, Bounds(8, 248, 92, 29), "Cancel", 15},
        {dialog.BOk, Bounds(104, 248, 92, 29), "OK", 15},
        {dialog.BApply, Bounds(200, 248, 92, 29), "Apply", 15},
    };
    std::vector<std::string> expectedTabs, tabs;
    for (const Expected& e : expected) {
        EXPECT_EQ(e.control.BoundsRect(), e.bounds) << e.control.Name();
        EXPECT_EQ(e.control.Caption(), e.caption) << e.control.Name();
        EXPECT_EQ(e.control.Font().Height, e.fontHeight) << e.control.Name();
        expectedTabs.push_back(e.control.Name());
    }
    // Controls without a tab stop are skipped, so the table above doubles as the expected tab
    // order: reordering its entries changes what this test demands.
    for (TControl* c : dialog.TabOrdered())
        if (c->TabStop()) tabs.push_back(c->Name());
    EXPECT_EQ(tabs, expectedTabs);
}

TEST_F(ProfilesDialog, ShowsTheSharedListWithEachRowCarryingItsPosition) {
    Share({kWebcam, kTapes});
    Run({[&] {
        EXPECT_EQ(Rows(), (std::vector<std::string>{"Webcam", "Tapes"}));
        // Rows keep the list's order (Webcam before Tapes), and each row's Data is its index in
        // the working list: the second row carries 1.
        EXPECT_EQ(dialog.LVProfiles.Items()[1].Data, 1);
        // The working copy starts equal to the used part of the shared list.
        EXPECT_EQ(Working(), DescribeAll(ProfileList, ProfileCount));
        dialog.BCancel.Click();
    }});
}

TEST_F(ProfilesDialog, CancelLeavesTheListAndFileAsAtTheLastApply) {
    struct Case {
        const char* action;
        std::vector<std::function<void()>> steps;  // run after Apply, before Cancel
    };
    // The import file holds only Old. Just the import case opens a file dialog, so this single
    // queued answer is used there.
    const std::string imported = folder_.Write("import.ini", [] {
        TProfiles list{kOld};
        return FormatProfiles(list, 0, 0, '.');
    }());
    files.Answer(imported);
    const Case cases[] = {
        {"delete", {[&] {
             Select("Webcam");
             dialog.BDelete.Click();
             // Deleting Webcam after Tapes was applied leaves no rows.
             EXPECT_EQ(Rows(), std::vector<std::string>{});
         }}},
        {"rename", {[&] {
                        Select("Webcam");
                        dialog.BRename.Click();
                    },
                    [&] {
                        // BRename opened the rename dialog modally. This step runs inside that
                        // nested run and closes it with OK.
                        auto& rename = Opened<TFRename>("FRename");
                        rename.CBRename.UserEdit("Cam");
                        rename.BOk.Click();
                    },
                    [&] { EXPECT_EQ(Rows(), std::vector<std::string>{"Cam"}); }}},
        {"import", {[&] {
             dialog.BImport.Click();
             // The imported Old is added, and the rows come back sorted.
             EXPECT_EQ(Rows(), (std::vector<std::string>{"Old", "Webcam"}));
         }}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        Share({kTapes, kWebcam});
        // Every case starts by deleting Tapes and applying, so the state at the last Apply is a
        // one-entry list holding Webcam.
        std::vector<std::function<void()>> steps{[&] {
            Select("Tapes");
            dialog.BDelete.Click();
            dialog.BApply.Click();
        }};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        steps.push_back([&] { dialog.BCancel.Click(); });
        EXPECT_EQ(Run(steps), mrCancel);
        // Whatever the case changed after Apply, Cancel leaves both the shared list and the file
        // at that applied state.
        EXPECT_EQ(DescribeAll(ProfileList, ProfileCount), std::vector<std::string>{Describe(kWebcam)});
        EXPECT_EQ(FileNames(), std::vector<std::string>{"Webcam"});
    }
}

TEST_F(ProfilesDialog, RenameDeleteAndExportWithoutASelectedRowDoNothing) {
    Share({kTapes, kWebcam});
    // Pressing OK with an unchanged list must leave the common file byte for byte as it was.
    const std::string before = CommonBytes();
    Run({[&] {
        // With no row selected, none of the three buttons opens a dialog, asks anything or changes
        // a row.
        for (TButton* button : {&dialog.BRename, &dialog.BDelete, &dialog.BExport}) button->Click();
        EXPECT_EQ(Rows(), (std::vector<std::string>{"Tapes", "Webcam"}));
        EXPECT_FALSE(IsOpen("FRename"));
        EXPECT_TRUE(files.Shown().empty());
        dialog.BOk.Click();
    }});
    EXPECT_EQ(CommonBytes(), before);
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ProfilesDialog, ExportWritesTheSelectedOrAllProfilesToTheChosenFile) {
    Share({kTapes, kWebcam});
    // The answers are used in click order. Export gets "one" and saves one.ini. The first Export
    // All gets all.ini. The second Export All is cancelled and writes nothing.
    files.Answer(folder_.Path("one"));  // the default extension is added
    files.Answer(folder_.Path("all.ini"));
    files.Answer(std::nullopt);  // the user cancels
    Run({[&] {
        Select("Webcam");
        dialog.BExport.Click();
        dialog.BExportAll.Click();
        dialog.BExportAll.Click();
        dialog.BCancel.Click();
    }});
    ASSERT_EQ(files.Shown().size(), 3u);
    for (const FileDialogRequest& request : files.Shown()) {
        EXPECT_TRUE(request.save);
        EXPECT_EQ(request.title, "Save profile");
        EXPECT_EQ(request.filter, "Corvane Profile|*.ini");
        EXPECT_EQ(request.defaultExt, ".ini");
        EXPECT_EQ(request.owner, dialog.Handle());
    }
    TProfiles one, all;
    int32_t oneCount = 0, allCount = 0;
    // LoadProfiles fills the list and its used count, so each exported file is checked by reading
    // it back.
    ASSERT_TRUE(LoadProfiles(folder_.Path("one.ini"), one, oneCount));
    ASSERT_TRUE(LoadProfiles(folder_.Path("all.ini"), all, allCount));
    EXPECT_EQ(DescribeAll(one, oneCount), std::vector<std::string>{Describe(kWebcam)});
    EXPECT_EQ(DescribeAll(all, allCount), (std::vector<std::string>{Describe(kTapes), Describe(kWebcam)}));
}

TEST_F(ProfilesDialog, ExportAllOfAnEmptyListWritesOnlyTheCommonSection) {
    // No Share here, so the dialog starts with an empty list, and Export All still writes a file.
    files.Answer(folder_.Path("empty.ini"));
    Run({[&] {
        dialog.BExportAll.Click();
        dialog.BCancel.Click();
    }});
    EXPECT_EQ(ReadBytes(folder_.Path("empty.ini")), "[common]\r\nFormat=\"CorvaneFilter\"\r\n");
}

TEST_F(ProfilesDialog, ImportAsksOncePerPresentNameAppendsTheRestAndSorts) {
    const TProfile newTapes = MakeProfile("Tapes", 1, 2, 3, 0.5f, false, false, 0);
    const TProfile newWebcam = MakeProfile("Webcam", 9, 9, 1, 1.25f, true, true, 1);
    // The file lists Webcam, Old, Tapes. The questions come in that order for the two names
    // already present, matching the queued No then Yes.
    TProfiles file{newWebcam, kOld, newTapes};
    files.Answer(folder_.Write("import.ini", FormatProfiles(file, 0, 2, '.')));
    boxes.Answer(MessageBoxAnswer::No);   // Webcam stays
    boxes.Answer(MessageBoxAnswer::Yes);  // Tapes is replaced
    Share({kWebcam, kTapes});
    Run({[&] {
        dialog.BImport.Click();
        EXPECT_EQ(Rows(), (std::vector<std::string>{"Old", "Tapes", "Webcam"}));
        // Old is appended and the list is sorted. Tapes carries the imported settings (Yes), while
        // Webcam keeps its own (No).
        EXPECT_EQ(Working(), (std::vector<std::string>{Describe(kOld), Describe(newTapes), Describe(kWebcam)}));
        // The rows are built from the sorted list: the first row is Old.
        dialog.LVProfiles.UserSelect(0);
        // Deleting row 0 removes Old, which shows that row positions follow the sorted list.
        dialog.BDelete.Click();
        EXPECT_EQ(Rows(), (std::vector<std::string>{"Tapes", "Webcam"}));
        dialog.BCancel.Click();
    }});
    ASSERT_EQ(files.Shown().size(), 1u);
    EXPECT_FALSE(files.Shown()[0].save);
    EXPECT_EQ(files.Shown()[0].title, "Open profile");
    EXPECT_EQ(files.Shown()[0].filter, "Corvane Profile|*.ini");
    EXPECT_EQ(files.Shown()[0].defaultExt, ".ini");
    // Exactly one question per name already present, none for Old.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{ReplaceQuestion("Webcam"), ReplaceQuestion("Tapes")}));
    EXPECT_EQ(boxes.Shown()[0].owner, dialog.Handle());
}

TEST_F(ProfilesDialog, AnImportThatDoesNotLoadAddsNothing) {
    const std::string foreign = folder_.Write("foreign.ini", "[common]\r\nFormat=\"Other\"\r\n");
    // A file that cannot be read, or is no profile file: told, naming the file.
    const std::string unreadable = folder_.Path("unreadable.ini");
    // The link gives a path that exists but cannot be read like a file, unlike missing.ini, which
    // does not exist.
    std::filesystem::create_symlink("/proc/self/mem", unreadable);
    struct Case {
        std::optional<std::string> answer;
        size_t messages;
    };
    // Cancelling and a missing file are silent. A foreign Format and an unreadable file each give
    // one message.
    const Case cases[] = {{std::nullopt, 0}, {folder_.Path("missing.ini"), 0}, {foreign, 1}, {unreadable, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or("cancelled"));
        Share({kWebcam, kTapes});
        // Each case gets its own application and message-box recorder, so message counts do not
        // add up across cases. The file-dialog queue is shared.
        ScriptedMessageBoxes told;
        TApplication application{backend, told, files};
        TFSettings profiles(application, nullptr);
        files.Answer(c.answer);
        Script({[&] {
            profiles.BImport.Click();
            // Sorted all the same.
            EXPECT_EQ(Names(profiles.FProfiles, profiles.FCount), (std::vector<std::string>{"Tapes", "Webcam"}));
            profiles.BCancel.Click();
        }});
        profiles.ShowModal();
        ASSERT_EQ(told.Shown().size(), c.messages);
        if (c.messages == 1) {
            // The one message must contain the chosen path.
            EXPECT_NE(told.Shown()[0].text.find(*c.answer), std::string::npos);
        }
    }
}

TEST_F(ProfilesDialog, RenamingOntoAnotherNameAnsweredYesKeepsTheRenamedSettings) {
    Share({kOld, kTapes, kWebcam});
    boxes.Answer(MessageBoxAnswer::Yes);
    Run({[&] {
             Select("Old");
             dialog.BRename.Click();
         },
         [&] {
             auto& rename = Opened<TFRename>("FRename");
             // The rename dialog is centred on this one: (300 - 258) / 2 = 21 pixels in from its
             // left edge, and (287 - 103) / 2 = 92 pixels down from its top.
             EXPECT_EQ(rename.Left(), dialog.Left() + (300 - 258) / 2);
             EXPECT_EQ(rename.Top(), dialog.Top() + (287 - 103) / 2);
             EXPECT_EQ(rename.CBRename.Text(), "Old");  // starts with the selected name
             // The offered names are the used names in list order.
             EXPECT_EQ(rename.CBRename.Items(), (std::vector<std::string>{"Old", "Tapes", "Webcam"}));
             rename.CBRename.UserEdit("Webcam");
             rename.BOk.Click();
         },
         [&] {
             TProfile renamed = kOld;
             renamed.Name = "Webcam";
             // Old's settings stay under the new name Webcam, and the former Webcam entry is gone,
             // leaving two entries.
             EXPECT_EQ(Working(), (std::vector<std::string>{Describe(renamed), Describe(kTapes)}));
             EXPECT_EQ(Rows(), (std::vector<std::string>{"Webcam", "Tapes"}));  // not sorted again
             dialog.BOk.Click();
         }});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{ReplaceQuestion("Webcam")});
    // OK wrote the working list in its order.
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"Webcam", "Tapes"}));
    EXPECT_EQ(SharedNames(), (std::vector<std::string>{"Webcam", "Tapes"}));
}

// Keeping the selected name still matches a used entry, so the question is asked. Yes then leaves
// list and settings unchanged.
TEST_F(ProfilesDialog, RenamingAProfileToItsOwnNameAsksAndChangesNothing) {
    Share({kTapes, kWebcam});
    boxes.Answer(MessageBoxAnswer::Yes);
    Run({[&] {
             Select("Webcam");
             dialog.BRename.Click();
         },
         [&] { Opened<TFRename>("FRename").BOk.Click(); },
         [&] {
             EXPECT_EQ(Working(), (std::vector<std::string>{Describe(kTapes), Describe(kWebcam)}));
             dialog.BCancel.Click();
         }});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{ReplaceQuestion("Webcam")});
}

TEST_F(ProfilesDialog, AFailedApplyPublishesTheListAndSaysOnceWhichFileFailed) {
    Share({kTapes, kWebcam});
    // The profile folder now lies below a plain file, so nothing can be written there.
    ScopedEnv blocked("APPDATA", folder_.Write("not-a-folder", "x"));
    SetProfileFolder(kProfileHostName);
    Run({[&] {
        Select("Tapes");
        dialog.BDelete.Click();
        dialog.BApply.Click();
        dialog.BCancel.Click();
    }});
    // The failed write does not stop Apply from publishing the working list to the shared list.
    EXPECT_EQ(SharedNames(), std::vector<std::string>{"Webcam"});
    ASSERT_EQ(boxes.Shown().size(), 1u);
    // The single message must name the common settings file.
    EXPECT_NE(boxes.Shown()[0].text.find(CommonSettingsPath()), std::string::npos) << boxes.Shown()[0].text;
    EXPECT_EQ(boxes.Shown()[0].caption, "Corvane");
    EXPECT_EQ(boxes.Shown()[0].owner, dialog.Handle());
}

TEST_F(ProfilesDialog, AFailedExportIsTold) {
    Share({kTapes});
    // The parent of the target is a plain file, so the export cannot create it.
    const std::string target = folder_.Write("plain-file", "x") + "/export.ini";
    files.Answer(target);
    Run({[&] {
        dialog.BExportAll.Click();
        dialog.BCancel.Click();
    }});
    ASSERT_EQ(boxes.Shown().size(), 1u);
    // The message must name the target path.
    EXPECT_NE(boxes.Shown()[0].text.find(target), std::string::npos);
}

}  // namespace
}  // namespace corvane::ui
