// The Win32 backend of the form layer: forms realised with the system's own
// controls, driven by the messages that the user's input would send.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/dialog_layout.h"
#include "ui/dialogs/profiles_dialog.h"
#include "ui/dialogs/rename_dialog.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/forms/file_dialogs.h"
#include "ui/win32/win32_backend.h"
#include "ui/win32/win32_file_dialogs.h"
// After the form layer: its key codes share names with the system's macros.
#include <windows.h>
#include <commctrl.h>

#include "window_capture.h"

namespace corvane::ui {
namespace {

using namespace corvane::forms;

// Answers every request with Ok and shows nothing, so that no box can stop a modal run that the
// test drives with posted messages.
class NoMessageBoxes : public MessageBoxes {
public:
    MessageBoxAnswer Show(const MessageBoxRequest&) override { return MessageBoxAnswer::Ok; }
};

// One control of each kind, with every event it fires written down.
class AllKinds : public TForm {
public:
    // Puts one control of each kind on a 400 by 300 form and hooks each event to a handler that
    // appends a name to events, so a test can compare the whole order of firing. The label is
    // placed inside the group box, not on the form, so that the layout check also descends into a
    // nested container.
    explicit AllKinds(TApplication& app) : TForm("AllKinds", app) {
        SetBounds(40, 40, 400, 300);
        SetPosition(TPosition::Designed);
        SetCaption("All kinds");
        menu.Add(file);
        file.Add(again);
        SetMenu(&menu);
        Place(ok, 300, 260, 75, 25);
        ok.SetCaption("OK");
        ok.SetModalResult(mrOk);
        Place(check, 10, 10, 120, 20);
        check.SetCaption("Check");
        Place(bar, 10, 40, 200, 30);
        // The thumb can move over 0 to 20; the selection from 3 to 9 is a separate band, and the
        // tests read it back from the system control.
        bar.SetRange(0, 20);
        bar.SetSelection(3, 9);
        Place(typed, 10, 80, 150, 21);
        Place(choice, 10, 110, 150, 21);
        // With this style the combo box has no edit box of its own. typed keeps the default style
        // and so has an EDIT child, which the first test types into.
        choice.SetStyle(TComboBoxStyle::DropDownList);
        for (const char* item : {"one", "two", "three"}) choice.AddItem(item);
        // Starting at item 0 means one press of the down arrow gives index 1, "two".
        choice.SetItemIndex(0);
        group.SetParent(this);
        group.SetBounds(220, 10, 170, 120);
        group.SetCaption("Group");
        group.SetClientOrigin({0, 0});
        label.SetParent(&group);
        label.SetBounds(10, 20, 100, 16);
        label.SetCaption("In the group");
        Place(list, 220, 140, 170, 80);
        list.AddItem("first", 1);
        list.AddItem("second", 2);
        Place(box, 10, 140, 64, 48);
        box.SetColor(clRed);

        ok.OnClick = Note("ok");
        check.OnClick = Note("check");
        bar.OnChange = Note("bar");
        typed.OnChange = Note("typed");
        choice.OnChange = Note("choice");
        list.OnSelectItem = Note("list");
        // A menu item's handler takes a TMenuItem, not a TControl, so Note cannot build it.
        again.OnClick = [this](TMenuItem&) { events.push_back("menu"); };
        // Records the button as its number and the point in the box's own coordinates. A left
        // press at (3,4) comes out as "down 0 3,4".
        box.OnMouseDown = [this](TControl&, TMouseButton button, TShiftState, int x, int y) {
            events.push_back("down " + std::to_string(int(button)) + " " + std::to_string(x) + "," + std::to_string(y));
        };
    }

    // Names in the order their events fired; the tests compare the whole sequence, duplicates
    // included.
    std::vector<std::string> events;
    TButton ok{"ok"};
    TCheckBox check{"check"};
    TTrackBar bar{"bar"};
    TComboBox typed{"typed"};
    TComboBox choice{"choice"};
    TGroupBox group{"group"};
    TLabel label{"label"};
    TListView list{"list"};
    TPaintBox box{"box"};
    TMainMenu menu{"menu"};
    TMenuItem file{"file", "File"};
    TMenuItem again{"again", "Again"};

private:
    // Sets the parent first, then the bounds, which are relative to that parent.
    void Place(TControl& control, int left, int top, int width, int height) {
        control.SetParent(this);
        control.SetBounds(left, top, width, height);
    }
    // The returned handler copies the name, so the temporary string passed in need not outlive the
    // constructor.
    TNotifyEvent Note(const std::string& what) {
        return [this, what](TControl&) { events.push_back(what); };
    }
};

// Ends a run that the script failed to end, so that a broken backend fails
// the test instead of hanging it.
HWND guardedForm = nullptr;
// A timer started without a window cannot carry its own data, so the form to close is kept in a
// global. Posting WM_CLOSE lets ShowModal's loop end on its own.
void CALLBACK CloseGuardedForm(HWND, UINT, UINT_PTR, DWORD) { PostMessageW(guardedForm, WM_CLOSE, 0, 0); }

// Declaration order matters: app takes the backend, the boxes and the file dialogs, so those three
// are declared before it and built first.
class Win32Forms : public ::testing::Test {
protected:
    HWND Window(const TControl& control) const { return static_cast<HWND>(backend.ControlWindow(control)); }

    // Runs the form modally; the posted messages are handled in order.
    TModalResult RunModal(TForm& form) {
        // The handle is made before the run so the guard timer has a window to close. Messages
        // posted earlier wait in the thread's queue until ShowModal's loop takes them, in the
        // order they were posted.
        guardedForm = static_cast<HWND>(form.HandleNeeded());
        // A thread timer with no window fires through the message loop of ShowModal. After 15
        // seconds it ends a run that no message ended.
        const UINT_PTR timer = SetTimer(nullptr, 0, 15000, CloseGuardedForm);
        const TModalResult result = form.ShowModal();
        // Killed at once, so a guard left over from one run cannot close a later form.
        KillTimer(nullptr, timer);
        return result;
    }

    win32::Win32FormBackend backend;
    NoMessageBoxes boxes;
    ScriptedFileDialogs files;
    TApplication app{backend, boxes, files};
};

TEST_F(Win32Forms, TheUsersMessagesReachTheControlsEvents) {
    AllKinds form(app);
    // Creates the windows, so that messages can be sent or posted to them before the run begins.
    HWND own = static_cast<HWND>(form.HandleNeeded());
    ASSERT_NE(own, nullptr);
    // The list view's row picked as a click would pick it.
    LVITEMW state{};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    // SendMessageW is handled at once, not queued, so "list" fires before any posted message and
    // comes first in the expected list.
    SendMessageW(Window(form.list), LVM_SETITEMSTATE, 1, LPARAM(&state));
    // The track bar's thumb dragged to 7, then the right arrow key.
    SendMessageW(Window(form.bar), TBM_SETPOS, TRUE, 7);
    PostMessageW(own, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 7), LPARAM(Window(form.bar)));
    PostMessageW(Window(form.bar), WM_KEYDOWN, VK_RIGHT, 0);
    PostMessageW(Window(form.check), BM_CLICK, 0, 0);
    // The default-style combo box's text lives in an EDIT child. Typing "a" then "b" there gives
    // the text "ab" and two "typed" events.
    HWND edit = FindWindowExW(Window(form.typed), nullptr, L"EDIT", nullptr);
    ASSERT_NE(edit, nullptr);
    PostMessageW(edit, WM_CHAR, 'a', 0);
    PostMessageW(edit, WM_CHAR, 'b', 0);
    PostMessageW(Window(form.choice), WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(Window(form.box), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
    PostMessageW(Window(form.box), WM_LBUTTONUP, 0, MAKELPARAM(3, 4));
    // Sends the command ID of the first item of the first submenu, which is Again under File, as a
    // click on the menu would.
    PostMessageW(own, WM_COMMAND, GetMenuItemID(GetSubMenu(GetMenu(own), 0), 0), 0);
    // Posted last: the button's modal result mrOk ends the run, so every earlier message has been
    // handled by then.
    PostMessageW(Window(form.ok), BM_CLICK, 0, 0);

    EXPECT_EQ(RunModal(form), mrOk);
    EXPECT_EQ(form.list.SelectedIndex(), 1);
    EXPECT_EQ(form.bar.Position(), 8);
    EXPECT_EQ(SendMessageW(Window(form.bar), TBM_GETPOS, 0, 0), 8);
    EXPECT_TRUE(form.check.Checked());
    EXPECT_EQ(SendMessageW(Window(form.check), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(form.typed.Text(), "ab");
    EXPECT_EQ(form.choice.ItemIndex(), 1);
    EXPECT_EQ(form.choice.Text(), "two");
    // Apart from "list", which was sent at once, the order is the order in which the messages were
    // posted. The mouse-up adds no entry.
    const std::vector<std::string> expected{"list", "bar",     "bar",     "check", "typed",
                                            "typed", "choice", "down 0 3,4", "menu", "ok"};
    EXPECT_EQ(form.events, expected);
    // Ending the modal run hides the form.
    EXPECT_FALSE(IsWindowVisible(own));
}

TEST_F(Win32Forms, ChangesFromCodeShowOnTheSystemsControls) {
    AllKinds form(app);
    form.HandleNeeded();
    // The range is widened to 0 to 50 first, so that position 33 and the selection from 10 to 20
    // fall inside it.
    form.bar.SetRange(0, 50);
    form.bar.SetPosition(33);
    form.bar.SetSelection(10, 20);
    form.check.SetChecked(true);
    form.typed.SetText("typed here");
    form.choice.SetItemIndex(2);
    // The ampersand is read back unchanged from the label's window text.
    form.label.SetCaption("A & B");
    form.ok.SetEnabled(false);
    form.list.SetVisible(false);
    EXPECT_EQ(SendMessageW(Window(form.bar), TBM_GETRANGEMAX, 0, 0), 50);
    EXPECT_EQ(SendMessageW(Window(form.bar), TBM_GETPOS, 0, 0), 33);
    EXPECT_EQ(SendMessageW(Window(form.bar), TBM_GETSELSTART, 0, 0), 10);
    EXPECT_EQ(SendMessageW(Window(form.bar), TBM_GETSELEND, 0, 0), 20);
    EXPECT_EQ(SendMessageW(Window(form.check), BM_GETCHECK, 0, 0), BST_CHECKED);
    wchar_t text[64] = {};
    GetWindowTextW(Window(form.typed), text, 64);
    EXPECT_STREQ(text, L"typed here");
    EXPECT_EQ(SendMessageW(Window(form.choice), CB_GETCURSEL, 0, 0), 2);
    GetWindowTextW(Window(form.label), text, 64);
    EXPECT_STREQ(text, L"A & B");
    EXPECT_FALSE(IsWindowEnabled(Window(form.ok)));
    // The style bit is checked rather than IsWindowVisible, because the form was never shown;
    // IsWindowVisible would be false for every control.
    EXPECT_FALSE(GetWindowLongPtrW(Window(form.list), GWL_STYLE) & WS_VISIBLE);
    // Code changes fire what the form layer fires, no more: the system's
    // notifications of the same changes do not come back as user input.
    const std::vector<std::string> expected{"bar", "check"};
    // Only the track bar's SetPosition and the check box's SetChecked fire events. Setting the
    // combo boxes' text and index, and the caption, enabled state and visibility, fire none.
    EXPECT_EQ(form.events, expected);
}

TEST_F(Win32Forms, APaintBoxShowsItsCanvasPicture) {
    AllKinds form(app);
    // The fill covers rows 0 to 23 of the 48-row box. Pixel (5,5) should therefore be blue, and
    // pixel (5,40) should keep the box's red.
    form.box.OnPaint = [&](TControl&) {
        form.box.Canvas().Brush.Color = clBlue;
        form.box.Canvas().FillRect(Rect(0, 0, 64, 24));  // the top half blue, the rest stays red
    };
    form.Show();
    HWND box = Window(form.box);
    // Forces the pending paint to run now, before the pixels are read.
    UpdateWindow(box);
    HDC dc = GetDC(box);
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 5, 40), RGB(255, 0, 0));
    ReleaseDC(box, dc);
    form.Hide();
}

TEST_F(Win32Forms, AFailingHandlerEndsTheRunWithItsFailure) {
    AllKinds form(app);
    // The exception must come out of ShowModal, and the form must be hidden when it does.
    form.ok.OnClick = [](TControl&) { throw std::runtime_error("the handler failed"); };
    HWND own = static_cast<HWND>(form.HandleNeeded());
    PostMessageW(Window(form.ok), BM_CLICK, 0, 0);
    EXPECT_THROW(RunModal(form), std::runtime_error);
    EXPECT_FALSE(IsWindowVisible(own));
}

TEST(SystemFileDialogs, TheFilterBecomesZeroSeparatedPairs) {
    // The length 24 is given explicitly because the string holds zeros: 9 + 6 + 4 + 4 characters,
    // each part followed by its zero, plus the final zero.
    const std::wstring expected(L"Profiles\0*.ini\0All\0*.*\0\0", 24);
    EXPECT_EQ(win32::SystemFilter("Profiles|*.ini|All|*.*"), expected);
}

// Every control of the settings dialog at its place and with its font, in
// both flavours; the form's client area is exactly the dialog's size.
bool ShowsText(const TControl& c) {
    // The controls whose font the layout check compares.
    return dynamic_cast<const TLabel*>(&c) || dynamic_cast<const TButton*>(&c) || dynamic_cast<const TCheckBox*>(&c) ||
           dynamic_cast<const TComboBox*>(&c) || dynamic_cast<const TGroupBox*>(&c);
}

// The width of a window's text on one line, in the window's font.
int CaptionWidth(HWND window) {
    // GetDC gives the DC's default font, so the window's own font is selected before measuring,
    // and the former font is put back before the DC is released.
    wchar_t text[256] = {};
    const int length = GetWindowTextW(window, text, 256);
    HDC dc = GetDC(window);
    const HGDIOBJ former = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text, length, &size);
    SelectObject(dc, former);
    ReleaseDC(window, dc);
    return size.cx;
}

// Compares each child's window, in the form's client coordinates, with the rectangle the layout
// gives it, then descends into nested containers. Labels may be wider than their layout rectangle
// but must cover it and fit their caption. A combo box's height is not compared. Font height and
// boldness are checked only for controls that show text.
void ExpectAtItsPlace(const win32::Win32FormBackend& backend, HWND form, const TWinControl& parent) {
    for (TControl* control : parent.Controls()) {
        HWND window = static_cast<HWND>(backend.ControlWindow(*control));
        ASSERT_NE(window, nullptr) << control->Name();
        RECT r;
        GetWindowRect(window, &r);
        // Treats the RECT as two POINTs and maps them from screen coordinates into the form's
        // client area.
        MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
        const TRect expected = control->FormRect();
        EXPECT_EQ(r.top, expected.Top) << control->Name();
        if (dynamic_cast<TLabel*>(control) != nullptr) {
            // A label holds its place and its whole caption on one line.
            EXPECT_LE(r.left, expected.Left) << control->Name();
            EXPECT_GE(r.right, expected.Right) << control->Name();
            EXPECT_GE(r.right - r.left, CaptionWidth(window)) << control->Name() << " cuts its caption";
        } else {
            EXPECT_EQ(r.left, expected.Left) << control->Name();
            EXPECT_EQ(r.right - r.left, expected.Width()) << control->Name();
        }
        // A combo box's window also holds its drop-down list.
        if (dynamic_cast<TComboBox*>(control) == nullptr) {
            EXPECT_EQ(r.bottom - r.top, expected.Height()) << control->Name();
        }
        if (!ShowsText(*control)) continue;
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof(font), &font);
        EXPECT_EQ(font.lfHeight, control->Font().Height) << control->Name();
        EXPECT_EQ(font.lfWeight >= FW_BOLD, control->Font().Bold) << control->Name();
    }
    for (TControl* control : parent.Controls()) {
        // The second pass descends only after all the direct children have been checked.
        if (auto* inner = dynamic_cast<TWinControl*>(control)) ExpectAtItsPlace(backend, form, *inner);
    }
}

TEST_F(Win32Forms, TheSettingsDialogsControlsLieWhereItsLayoutPutsThem) {
    for (DialogFlavour flavour : {DialogFlavour::Module64, DialogFlavour::Module32}) {
        // Names the flavour in every failure inside this pass.
        SCOPED_TRACE(flavour == DialogFlavour::Module32 ? "32-bit flavour" : "64-bit flavour");
        TFMSettings dialog(app, flavour);
        HWND own = static_cast<HWND>(dialog.HandleNeeded());
        ASSERT_NE(own, nullptr);
        RECT client;
        GetClientRect(own, &client);
        EXPECT_EQ(client.right, dialog.ClientWidth());
        EXPECT_EQ(client.bottom, dialog.ClientHeight());
        // The 32-bit flavour has a fixed client size of 644 by 343.
        if (flavour == DialogFlavour::Module32) {
            EXPECT_EQ(client.right, 644);
            EXPECT_EQ(client.bottom, 343);
        }
        ExpectAtItsPlace(backend, own, dialog);
        // Its picture, shown without the dialog's run (nothing is loaded).
        ShowWindow(own, SW_SHOWNOACTIVATE);
        // One file per flavour under CORVANE_CAPTURE_FOLDER, so the two runs do not overwrite each
        // other.
        const std::string picture = std::string(CORVANE_CAPTURE_FOLDER) +
                                    (flavour == DialogFlavour::Module32 ? "/settings-32bit-flavour.bmp"
                                                                        : "/settings-64bit-flavour.bmp");
        EXPECT_TRUE(testing::CaptureWindow(own, picture)) << picture;
        ShowWindow(own, SW_HIDE);
    }
}

// The dialogs of the settings dialog's menu are centred on it and kept wholly
// inside the work area of its monitor, even when the user has moved it half
// off the screen.
TEST_F(Win32Forms, MenuDialogsOpenInTheWorkAreaOverASettingsDialogHalfOffTheScreen) {
    TFMSettings settings(app, DialogFlavour::Module64);
    HWND own = static_cast<HWND>(settings.HandleNeeded());
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(own, MONITOR_DEFAULTTOPRIMARY), &monitor));
    const RECT work = monitor.rcWork;
    // Puts the window's corner 300 to the left of and 200 above the work area's bottom-right
    // corner. With its size kept, the window reaches past that corner.
    SetWindowPos(own, nullptr, work.right - 300, work.bottom - 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(own, SW_SHOWNOACTIVATE);
    // The form's Left must follow the window moved behind its back, or the centring would use the
    // old place.
    ASSERT_EQ(settings.Left(), work.right - 300);  // the form follows its window

    TFRename rename(app, &settings);
    TFSettings profiles(app, &settings);
    TFAbout about(app, &settings);
    // Each dialog is shown only long enough to read its window rectangle. Centred over the
    // overhanging settings form, it would stick out at the right and bottom, so the test expects
    // those edges to be held at the work area's right and bottom.
    for (TForm* dialog : std::initializer_list<TForm*>{&rename, &profiles, &about}) {
        SCOPED_TRACE(dialog->Caption());
        CentreOver(*dialog, settings);
        dialog->Show();
        RECT r;
        GetWindowRect(static_cast<HWND>(dialog->Handle()), &r);
        dialog->Hide();
        EXPECT_GE(r.left, work.left);
        EXPECT_GE(r.top, work.top);
        EXPECT_EQ(r.right, work.right);
        EXPECT_EQ(r.bottom, work.bottom);
    }
    ShowWindow(own, SW_HIDE);
}

}  // namespace
}  // namespace corvane::ui
