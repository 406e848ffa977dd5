// The save-as dialog TFRename: its form, the preselected name, the replace
// question and the names it refuses.
#include <gtest/gtest.h>

#include "tests/dialogs/profile_dialogs_fixture.h"
#include "ui/dialogs/rename_dialog.h"

namespace corvane::ui {
namespace {

// Tests TFRename, the dialog that asks for a profile name. It covers the layout, the names it
// offers from a borrowed profile list, when it asks before reusing a used name, which names it
// refuses, and how Enter, Escape and the close box end it. The fixture points FProfiles at a
// three-entry vector but sets FCount to 2, so the entry Spare lies outside the used range. A
// dialog must neither offer that name nor ask about it. Tests run the dialog modally over scripted
// steps and read its result and ProfileName after ShowModal returns.
class RenameDialog : public ProfileDialogsTest {
protected:
    RenameDialog() {
        list = {MakeProfile("Tapes", 20, 40, 5, 1.0f, false, false, 1), MakeProfile("Webcam", 6, 24, 6, 0.75f, false, true, 0),
                MakeProfile("Spare", 1, 1, 1, 1.0f, false, false, 1)};
        dialog.FProfiles = &list;
        dialog.FCount = 2;  // the third slot is spare
    }

    // Runs the dialog with the user's steps; the last one must close it.
    TModalResult Run(std::vector<std::function<void()>> steps) {
        Script(std::move(steps));
        return dialog.ShowModal();
    }

    // Declared before dialog, so the list is destroyed after the dialog that points at it.
    TProfiles list;
    TFRename dialog{app, nullptr};
};

TEST_F(RenameDialog, HasItsCaptionGeometryFontsAndTabOrder) {
    EXPECT_EQ(dialog.Caption(), "Profile");
    EXPECT_EQ(dialog.ClientWidth(), 258);
    EXPECT_EQ(dialog.ClientHeight(), 103);
    EXPECT_EQ(dialog.BorderStyle(), TFormBorderStyle::Single);
    EXPECT_EQ(dialog.BorderIcons(), biSystemMenu);
    EXPECT_EQ(dialog.Font().Name, "MS Sans Serif");
    EXPECT_EQ(dialog.Label1.Caption(), "Save As:");
    EXPECT_EQ(dialog.Label1.BoundsRect(), Bounds(12, 6, 64, 17));
    EXPECT_EQ(dialog.CBRename.BoundsRect(), Bounds(12, 24, 229, 24));
    EXPECT_EQ(dialog.CBRename.Style(), TComboBoxStyle::DropDown);
    EXPECT_EQ(dialog.CBRename.Font().Height, 15);
    EXPECT_EQ(dialog.CBRename.ItemHeight(), 16);
    EXPECT_EQ(dialog.BCancel.BoundsRect(), Bounds(48, 64, 92, 26));
    EXPECT_EQ(dialog.BCancel.Caption(), "Cancel");
    EXPECT_EQ(dialog.BOk.BoundsRect(), Bounds(149, 64, 92, 26));
    EXPECT_EQ(dialog.BOk.Caption(), "OK");
    // OK is the default button, so Enter presses it.
    EXPECT_EQ(dialog.DefaultButton(), &dialog.BOk);
    EXPECT_EQ(dialog.CancelButton(), nullptr);  // Escape presses nothing
    std::vector<std::string> tabStops;
    for (TControl* c : dialog.TabOrdered())
        if (c->TabStop()) tabStops.push_back(c->Name());
    EXPECT_EQ(tabStops, (std::vector<std::string>{"CBRename", "BCancel", "BOk"}));
}

TEST_F(RenameDialog, OffersTheUsedNamesAndPreselectsAValidIndexOnly) {
    struct Case {
        bool withList;
        int32_t index;
        const char* text;
    };
    // Index -1, and indexes 2 and 7 (at or past FCount 2), leave the text empty even though slot 2
    // holds Spare. Without a list, nothing is offered or preselected.
    const Case cases[] = {{true, -1, ""}, {true, 0, "Tapes"}, {true, 1, "Webcam"}, {true, 2, ""}, {true, 7, ""},
                          {false, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "list " << c.withList << ", index " << c.index);
        TFRename rename(app, nullptr);
        rename.FProfiles = c.withList ? &list : nullptr;
        rename.FCount = 2;
        rename.FIndex = c.index;
        // The stale text shows that opening the dialog replaces whatever the box held.
        rename.CBRename.SetText("left over");
        Script({[&] {
            EXPECT_EQ(rename.CBRename.Items(),
                      c.withList ? std::vector<std::string>({"Tapes", "Webcam"}) : std::vector<std::string>{});
            EXPECT_EQ(rename.CBRename.Text(), c.text);
            rename.BCancel.Click();
        }});
        EXPECT_EQ(rename.ShowModal(), mrCancel);
    }
}

TEST_F(RenameDialog, AsksBeforeAnExactlyMatchingNameAndStaysOpenOnNo) {
    struct Case {
        const char* name;
        bool withList;
        std::vector<MessageBoxAnswer> answers;
        size_t questions;
        TModalResult result;
    };
    const Case cases[] = {
        {"tapes", true, {}, 0, mrOk},  // names compare exactly
        {"Tapes", true, {MessageBoxAnswer::Yes}, 1, mrOk},
        {"Tapes", true, {MessageBoxAnswer::No}, 1, mrCancel},  // stays open; the user then cancels
        {"Tapes", false, {}, 0, mrOk},                          // no list: nothing to ask about
        {"Spare", true, {}, 0, mrOk},                           // beyond the used entries
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", list " << c.withList);
        ScriptedMessageBoxes answers;
        for (MessageBoxAnswer a : c.answers) answers.Answer(a);
        TApplication application{backend, answers, files};
        TFRename rename(application, nullptr);
        rename.FProfiles = c.withList ? &list : nullptr;
        rename.FCount = 2;
        Script({[&] {
            rename.CBRename.UserEdit(c.name);
            rename.BOk.Click();
            // A set modal result means OK closed the dialog. Otherwise the No answer kept it open,
            // and the step cancels it.
            if (rename.ModalResult() != mrNone) return;
            EXPECT_TRUE(rename.Visible());
            EXPECT_EQ(rename.CBRename.Text(), c.name);  // the user may change it
            rename.BCancel.Click();
        }});
        EXPECT_EQ(rename.ShowModal(), c.result);
        ASSERT_EQ(answers.Shown().size(), c.questions);
        if (c.questions == 1) {
            EXPECT_EQ(answers.Shown()[0].text, ReplaceQuestion(c.name));
            EXPECT_EQ(answers.Shown()[0].caption, "Attention");
            EXPECT_EQ(answers.Shown()[0].owner, rename.Handle());
        }
        if (c.result == mrOk) {
            // On OK, ProfileName returns exactly what was typed.
            EXPECT_EQ(rename.ProfileName(), c.name);
        }
    }
}

TEST_F(RenameDialog, TheNameThatWasPreselectedAsksTheReplaceQuestion) {
    // Index 1 preselects Webcam. Pressing OK without editing asks, because that name is in use.
    dialog.FIndex = 1;
    boxes.Answer(MessageBoxAnswer::Yes);
    EXPECT_EQ(Run({[&] { dialog.BOk.Click(); }}), mrOk);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{ReplaceQuestion("Webcam")});
    EXPECT_EQ(dialog.ProfileName(), "Webcam");
}

TEST_F(RenameDialog, RefusesNamesAProfileFileCannotCarryWithOneMessage) {
    const std::string names[] = {"", "common", "Old]tapes", "a;b", "two\r\nlines", "line\nfeed",
                                 std::string("nul\0here", 8), "eof\x1A"};
    for (const std::string& name : names) {
        SCOPED_TRACE(testing::Message() << '"' << name << '"');
        // Any question would be answered Yes, so exactly one box shows that only the warning
        // appeared and no replace question.
        ScriptedMessageBoxes answers(MessageBoxAnswer::Yes);
        TApplication application{backend, answers, files};
        TFRename rename(application, nullptr);
        rename.FProfiles = &list;
        rename.FCount = 2;
        Script({[&] {
            rename.CBRename.UserEdit(name);
            rename.BOk.Click();
            EXPECT_EQ(rename.ModalResult(), mrNone);
            EXPECT_EQ(rename.CBRename.Text(), name);
            rename.BCancel.Click();
        }});
        EXPECT_EQ(rename.ShowModal(), mrCancel);
        std::string reason;
        // The same check the dialog uses supplies the reason. The box must contain that reason
        // from its second character on.
        ASSERT_FALSE(IsStorableProfileName(name, &reason));
        ASSERT_EQ(answers.Shown().size(), 1u);
        const MessageBoxRequest& box = answers.Shown()[0];
        EXPECT_NE(box.text.find(reason.substr(1)), std::string::npos) << box.text;
        EXPECT_EQ(box.caption, "Corvane");
        EXPECT_EQ(box.icon, MessageBoxIcon::Warning);
        EXPECT_EQ(box.buttons, MessageBoxButtons::Ok);
        EXPECT_EQ(box.owner, rename.Handle());
    }
    EXPECT_EQ(list.size(), 3u);  // the dialog never touches the list
}

TEST_F(RenameDialog, EnterPressesOkAndEscapeDoesNothing) {
    EXPECT_EQ(Run({[&] {
                  dialog.CBRename.UserEdit("Night");
                  // Escape leaves the dialog open with no result. Return then closes it with OK
                  // and the typed name.
                  dialog.PressKey(dialog.CBRename, VK_ESCAPE);
                  EXPECT_EQ(dialog.ModalResult(), mrNone);
                  dialog.PressKey(dialog.CBRename, VK_RETURN);
              }}),
              mrOk);
    EXPECT_EQ(dialog.ProfileName(), "Night");
}

TEST_F(RenameDialog, TheCloseBoxEndsWithoutOk) {
    EXPECT_EQ(Run({[&] {
                  dialog.CBRename.UserEdit("Night");
                  // Closing with the close box gives Cancel and asks nothing, even after a name
                  // was typed.
                  dialog.Close();
              }}),
              mrCancel);
    EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
}  // namespace corvane::ui
