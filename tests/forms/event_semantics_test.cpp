// How programmatic changes and user input fire the controls' events.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/forms/form.h"
#include "ui/forms/scripted_backend.h"

namespace corvane::forms {
namespace {

// A form with one control of each kind that fires events; every event is
// written to the log.
struct EventForm {
    // Checks which events the form controls fire for changes made from code, compared with the
    // same changes made by the user. Each case gets a fresh EventForm whose track bar, check box,
    // combo, OK and Cancel buttons and list view sit on one form over a scripted backend and
    // append a line to log from their handlers. Each case runs its action, the log must match
    // exactly, and an optional check then inspects state. A second test puts a label in a group
    // box and checks its form position, font inheritance and showing state.
    ScriptedBackend backend;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs files;
    TApplication app{backend, boxes, files};
    TForm form{"Form", app};
    TTrackBar bar{"Bar"};
    TCheckBox check{"Check"};
    TComboBox combo{"Combo"};
    TButton ok{"Ok"}, cancel{"Cancel"};
    TListView list{"List"};
    std::vector<std::string> log;

    // Setup such as SetPosition(10) runs before any handler is attached, so none of it reaches
    // log.
    EventForm() {
        for (TControl* c : std::initializer_list<TControl*>{&bar, &check, &combo, &ok, &cancel, &list})
            c->SetParent(&form);
        bar.SetRange(0, 64);
        bar.SetPosition(10);
        combo.AddItem("Tapes");
        combo.AddItem("Studio");
        ok.SetDefault(true);
        // mrOk shows up as 1 in the log lines below.
        ok.SetModalResult(mrOk);
        cancel.SetCancel(true);
        list.AddItem("one", 7);
        bar.OnChange = Logger("bar change");
        check.OnClick = Logger("check click");
        combo.OnChange = Logger("combo change");
        list.OnSelectItem = Logger("list select");
        // Logs the form's ModalResult at click time, so the cases can show that it was set before
        // this handler ran.
        ok.OnClick = [this](TControl&) { log.push_back("ok click, result " + std::to_string(form.ModalResult())); };
        cancel.OnClick = Logger("cancel click");
        // Logs the key code as a number: Enter appears as 13 and Escape as 27.
        combo.OnKeyUp = [this](TControl&, TKey& key, TShiftState) { log.push_back("combo key up " + std::to_string(key)); };
    }
    TNotifyEvent Logger(std::string what) {
        // what is captured by value, so each handler keeps its own label.
        return [this, what](TControl&) { log.push_back(what); };
    }
};

struct EventCase {
    const char* name;
    std::function<void(EventForm&)> act;
    std::vector<std::string> events;
    std::function<void(EventForm&)> check;  // optional state check afterwards
};

TEST(FormEvents, ProgrammaticChangesAndUserInputFireAsTheClassicToolkitsDo) {
    const std::vector<EventCase> cases = {
        {"track bar position from code fires change", [](EventForm& f) { f.bar.SetPosition(20); },
         {"bar change"}, [](EventForm& f) { EXPECT_EQ(f.bar.Position(), 20); }},
        {"track bar unchanged position fires nothing", [](EventForm& f) { f.bar.SetPosition(10); }, {}, nullptr},
        {"track bar clamps above the range", [](EventForm& f) { f.bar.SetPosition(70); }, {"bar change"},
         [](EventForm& f) { EXPECT_EQ(f.bar.Position(), 64); }},
        {"track bar clamped to where it is fires nothing",
         [](EventForm& f) {
             // Moves to the top first and then clears the log, so only the second call, which
             // clamps to the unchanged 64, is checked.
             f.bar.SetPosition(64);
             f.log.clear();
             f.bar.SetPosition(99);
         },
         {}, [](EventForm& f) { EXPECT_EQ(f.bar.Position(), 64); }},
        {"track bar clamps below the range", [](EventForm& f) { f.bar.SetPosition(-3); }, {"bar change"},
         [](EventForm& f) { EXPECT_EQ(f.bar.Position(), 0); }},
        {"narrower range moves the position", [](EventForm& f) { f.bar.SetRange(1, 6); }, {"bar change"},
         [](EventForm& f) { EXPECT_EQ(f.bar.Position(), 6); }},
        {"track bar keys step by line and page",
         [](EventForm& f) {
             // Starting from 10, the two keys move by the steps of 4 and 1 for a net +3, reaching
             // 13, and each key fires one change.
             f.bar.SetSteps(4, 1);
             f.form.PressKey(f.bar, VK_RIGHT);
             f.form.PressKey(f.bar, VK_PRIOR);
         },
         {"bar change", "bar change"}, [](EventForm& f) { EXPECT_EQ(f.bar.Position(), 13); }},
        {"check box state from code fires click", [](EventForm& f) { f.check.SetChecked(true); },
         {"check click"}, [](EventForm& f) { EXPECT_TRUE(f.check.Checked()); }},
        {"check box unchanged state fires nothing", [](EventForm& f) { f.check.SetChecked(false); }, {}, nullptr},
        {"user click toggles the check box once", [](EventForm& f) { f.check.Click(); }, {"check click"},
         [](EventForm& f) { EXPECT_TRUE(f.check.Checked()); }},
        {"combo item index from code fires nothing", [](EventForm& f) { f.combo.SetItemIndex(1); }, {},
         [](EventForm& f) { EXPECT_EQ(f.combo.Text(), "Studio"); }},
        {"combo index -1 clears the text",
         [](EventForm& f) {
             // Selects an item first so that -1 has text to clear.
             f.combo.SetItemIndex(0);
             f.combo.SetItemIndex(-1);
         },
         {}, [](EventForm& f) { EXPECT_EQ(f.combo.Text(), ""); }},
        {"combo index beyond the items selects none", [](EventForm& f) { f.combo.SetItemIndex(2); }, {},
         [](EventForm& f) { EXPECT_EQ(f.combo.ItemIndex(), -1); }},
        {"user picks a combo item", [](EventForm& f) { f.combo.UserSelect(0); }, {"combo change"},
         [](EventForm& f) { EXPECT_EQ(f.combo.Text(), "Tapes"); }},
        {"user typing deselects the item",
         [](EventForm& f) {
             // Typing starts from a selected item, so it is the edit that drops the index to -1
             // and fires change.
             f.combo.SetItemIndex(0);
             f.combo.UserEdit("Tape");
         },
         {"combo change"}, [](EventForm& f) { EXPECT_EQ(f.combo.ItemIndex(), -1); }},
        {"clearing the items clears selection and text",
         [](EventForm& f) {
             f.combo.SetItemIndex(1);
             // Clear must leave empty text and an index of -1, which the check joins into "-1".
             f.combo.Clear();
         },
         {}, [](EventForm& f) { EXPECT_EQ(f.combo.Text() + std::to_string(f.combo.ItemIndex()), "-1"); }},
        {"button sets the modal result before its click handler", [](EventForm& f) { f.ok.Click(); },
         {"ok click, result 1"}, nullptr},
        {"Enter presses the default button, then key up reaches the control",
         [](EventForm& f) { f.form.PressKey(f.combo, VK_RETURN); }, {"ok click, result 1", "combo key up 13"},
         nullptr},
        {"Escape presses the cancel button", [](EventForm& f) { f.form.PressKey(f.combo, VK_ESCAPE); },
         {"cancel click", "combo key up 27"}, nullptr},
        {"a hidden default button is not pressed",
         [](EventForm& f) {
             // Once hidden, the default button is skipped, so only the combo's key up is logged.
             f.ok.SetVisible(false);
             f.form.PressKey(f.combo, VK_RETURN);
         },
         {"combo key up 13"}, nullptr},
        {"a consumed Enter presses nothing",
         [](EventForm& f) {
             // Zeroing the key in OnKeyDown consumes it before the form looks for a default
             // button. Key up still logs 13, so it sees the original key.
             f.combo.OnKeyDown = [](TControl&, TKey& key, TShiftState) { key = 0; };
             f.form.PressKey(f.combo, VK_RETURN);
         },
         {"combo key up 13"}, nullptr},
        {"list selection from code fires nothing, user selection does",
         [](EventForm& f) {
             // The selection made from code is silent; UserSelect of the same item still fires,
             // and its Data is the 7 given to AddItem.
             f.list.SetSelectedIndex(0);
             f.list.UserSelect(0);
         },
         {"list select"}, [](EventForm& f) { EXPECT_EQ(f.list.Selected()->Data, 7); }},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh form per case keeps one case's state from reaching the next.
        EventForm f;
        // Drops anything logged while the form was being built.
        f.log.clear();
        c.act(f);
        EXPECT_EQ(f.log, c.events);
        if (c.check) c.check(f);
    }
}

TEST(FormEvents, ControlsInAGroupBoxArePlacedRelativeToItsClientArea) {
    ScriptedBackend backend;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs files;
    TApplication app{backend, boxes, files};
    TForm form{"Form", app};
    TGroupBox group{"Group"};
    TLabel label{"Label"};
    group.SetParent(&form);
    label.SetParent(&group);
    group.SetBounds(5, 54, 251, 280);
    group.SetClientOrigin({2, 17});
    label.SetBounds(9, 5, 40, 17);
    // The form position adds the group's origin, its client origin and the label's offset: x = 5 +
    // 2 + 9 = 16 and y = 54 + 17 + 5 = 76.
    EXPECT_EQ(label.FormRect(), Bounds(16, 76, 40, 17));
    EXPECT_EQ(label.OwnerForm(), &form);

    TFont font;
    font.Height = 15;
    form.SetFont(font);
    EXPECT_EQ(label.Font().Height, 15);  // taken from the form
    TFont bold = font;
    bold.Bold = true;
    group.SetFont(bold);
    EXPECT_TRUE(label.Font().Bold);  // the nearest parent's

    group.SetVisible(false);
    // Hiding the group leaves the label's own Visible flag set but makes the label not Showing.
    EXPECT_TRUE(label.Visible());
    EXPECT_FALSE(label.Showing());
}

}  // namespace
}  // namespace corvane::forms
