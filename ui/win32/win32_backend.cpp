/*
 * Shows the form layer's forms as native Win32 windows and passes the user's input back to them.
 * FormWindow makes one top-level window per realised form and one Peer subclass per control kind,
 * each with a child window of that form window. The backend keys FormWindows by form and peers by
 * window handle, so the message loop, FormProc and PaintBoxProc can find the object behind each
 * message. State goes out through Changed and Sync. Input comes back through the peers' User and
 * the backend's Guard, which keeps the first exception thrown by form code until ProcessEvents
 * rethrows it outside the system's dispatch.
 */
#include "ui/win32/win32_backend.h"

#include <algorithm>
#include <vector>

#include "platform/windows/text.h"
#include "ui/forms/placement.h"
// After the form layer: its key codes share names with the system's macros.
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>

namespace corvane::ui::win32 {

using namespace corvane::forms;
using windows::AnsiFromWide;
using windows::WideFromAnsi;

namespace {

// Both classes are registered by RegisterClasses under this module's instance and removed by
// UnregisterClasses when the backend is destroyed.
constexpr wchar_t kFormClass[] = L"CorvaneForm";
constexpr wchar_t kPaintBoxClass[] = L"CorvanePaintBox";
// A control's id is kFirstControlId plus its peer's index in FormWindow::peers_, and PeerOfId
// reverses that: the third peer created gets 102 and maps back to index 2.
constexpr int kFirstControlId = 100;
// A menu item's command id is kFirstMenuId plus its index in FormWindow::menuItems_, so the second
// item gets 0x1001.
constexpr UINT kFirstMenuId = 0x1000;
// A combo box's window also holds its drop-down list.
constexpr int kComboListHeight = 200;

// GetKeyState reports the key state as of the message being handled, with the high bit set (a
// negative value) while the key is down.
TShiftState KeyShift() {
    TShiftState shift = 0;
    if (GetKeyState(VK_SHIFT) < 0) shift |= ssShift;
    if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
    if (GetKeyState(VK_CONTROL) < 0) shift |= ssCtrl;
    return shift;
}

// Mouse messages carry Shift, Ctrl and the buttons in their wParam but not Alt, so Alt is read
// from the key state instead.
TShiftState MouseShift(WPARAM keys) {
    TShiftState shift = 0;
    if (keys & MK_SHIFT) shift |= ssShift;
    if (keys & MK_CONTROL) shift |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
    if (keys & MK_LBUTTON) shift |= ssLeft;
    if (keys & MK_RBUTTON) shift |= ssRight;
    if (keys & MK_MBUTTON) shift |= ssMiddle;
    return shift;
}

// Only the low 24 bits, the red, green and blue bytes of a COLORREF, are kept; anything in the top
// byte is dropped.
COLORREF ToColorRef(TColor color) { return COLORREF(ColorToRGB(color) & 0xFFFFFF); }

std::wstring Wide(const std::string& text) { return WideFromAnsi(text); }

// The module that holds this code: its window classes are its own, so that
// a host that unloads the module and loads it again gets classes whose
// window procedures exist.
HINSTANCE ThisModule() {
    // FROM_ADDRESS finds the module that contains this function's own code. UNCHANGED_REFCOUNT
    // keeps the lookup from pinning that module in memory. If the lookup fails, the result stays
    // null.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

std::string WindowText(HWND window) {
    // The extra character leaves room for the terminator that GetWindowTextW writes. The string is
    // then cut to the count actually copied, so it holds no trailing null; an empty caption gives
    // an empty string.
    std::wstring text(size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return AnsiFromWide(text);
}

// The style is written only when a bit really changes, so a sync that changes nothing makes no
// style write.
void SetStyleBits(HWND window, LONG_PTR bits, bool on) {
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    const LONG_PTR wanted = on ? style | bits : style & ~bits;
    if (wanted != style) SetWindowLongPtrW(window, GWL_STYLE, wanted);
}

}  // namespace

// ---- peers ---------------------------------------------------------------

// Links one control to its window: shows the control's state on the window
// and sends the user's input on the window to the control.
class Peer : public ControlPeer {
public:
    // FormWindow::peers_ owns every peer. Detach clears control_ when the control goes away, and
    // every path that reaches the control checks for that first.
    Peer(Win32FormBackend& backend, TForm& form, TControl& control) : backend_(backend), form_(form), control_(&control) {}
    // FormWindow's destructor detaches each peer before it is destroyed, so SetPeer is called here
    // only for a peer that still has its control. Forget runs before DestroyWindow, so PeerOf no
    // longer finds this peer for any of its windows while they are torn down.
    ~Peer() override {
        if (control_ != nullptr) control_->SetPeer(nullptr);
        if (window_ != nullptr) {
            backend_.Forget(window_);
            DestroyWindow(window_);
        }
    }

    // Makes the control's window as a child of the form's window.
    void Create(HWND formWindow, int id) {
        // The window starts with no size, and Sync gives it its bounds. The id travels as the
        // HMENU argument, as child windows take it, and WM_COMMAND and WM_NOTIFY bring it back to
        // the form.
        window_ = CreateWindowExW(ExStyle(), ClassName(), L"", WS_CHILD | WS_CLIPSIBLINGS | Style(), 0, 0, 0, 0,
                                  formWindow, reinterpret_cast<HMENU>(intptr_t(id)), ThisModule(), nullptr);
        id_ = id;
        // Registering the window lets PreTranslate and the form's scroll, colour and cursor
        // messages map it back to this peer. Created runs last because a combo box looks for its
        // edit child there.
        backend_.Register(window_, this);
        control_->SetPeer(this);
        Created();
    }

    void Changed() override {
        if (control_ != nullptr) Sync();
    }
    void Detach() override { control_ = nullptr; }
    HWND Window() const { return window_; }
    int Id() const { return id_; }
    TControl* Control() const { return control_; }
    TForm& Form() const { return form_; }

    // Pushes the control's whole state onto the window: bounds, tab stop, font, the kind's own
    // state, enabled state and visibility. While syncing_ is set, User ignores any notification
    // the window raises as it is changed, so those changes are not reported back to the control as
    // user input.
    void Sync() {
        syncing_ = true;
        const TRect r = WindowBounds();
        SetWindowPos(window_, nullptr, r.Left, r.Top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        SetStyleBits(window_, WS_TABSTOP, control_->TabStop());
        SendMessageW(window_, WM_SETFONT, WPARAM(backend_.FontFor(control_->Font())), FALSE);
        SyncKind();
        EnableWindow(window_, control_->Enabled());
        // SW_SHOWNA shows the window without activating it, so a sync never takes the focus from
        // the window that has it.
        ShowWindow(window_, ShownInForm() ? SW_SHOWNA : SW_HIDE);
        syncing_ = false;
        InvalidateRect(window_, nullptr, TRUE);
        // The controls it holds are the form's children too: they follow
        // its place and visibility.
        if (auto* container = dynamic_cast<TWinControl*>(control_)) {
            // Every control's window is a child of the form's window, not of its container's, so
            // moving or hiding a container moves or hides nothing inside it. Each child that has a
            // peer syncs itself again.
            for (TControl* child : container->Controls()) {
                if (child->Peer() != nullptr) child->Peer()->Changed();
            }
        }
    }

    // The form's window got a command or notification from this control.
    virtual void Command(WORD /*code*/) {}
    // Receives the WM_NOTIFY that the form routes here by the control id in the header.
    virtual void Notify(const NMHDR& /*header*/) {}
    // Receives the WM_HSCROLL or WM_VSCROLL that the form routes here by the window handle the
    // message carries.
    virtual void Scrolled() {}
    // Whether the message loop sends mouse presses on the window to the
    // control (the paint box has its own window procedure for that).
    virtual bool TakesLoopMouse() const { return true; }

protected:
    // Visible here and in every container up to the form (whose own window
    // shows or hides them all).
    bool ShownInForm() const {
        // The walk stops at the form, and the form's own Visible is not consulted. A button inside
        // a hidden panel gives false and is hidden, even though its own Visible is true.
        for (const TControl* c = control_; c != nullptr && c != &form_; c = c->Parent()) {
            if (!c->Visible()) return false;
        }
        return true;
    }

    // Each kind chooses its window class. Style is ORed onto WS_CHILD | WS_CLIPSIBLINGS, and
    // ExStyle is passed as the extended style when the window is created.
    virtual const wchar_t* ClassName() const = 0;
    virtual DWORD Style() const { return 0; }
    virtual DWORD ExStyle() const { return 0; }
    virtual void Created() {}
    virtual void SyncKind() { SetWindowTextW(window_, Wide(control_->Caption()).c_str()); }
    // Only the combo box makes its window taller than the control, to hold its drop-down list.
    virtual int WindowHeight() const { return control_->Height(); }
    // Where the control's window lies in the form's window.
    virtual TRect WindowBounds() const {
        const TRect r = control_->FormRect();
        return Bounds(r.Left, r.Top, r.Width(), WindowHeight());
    }

    // Calls into the control while it exists and no sync is in progress.
    template <typename Call>
    void User(Call call) {
        // Input is dropped once the peer is detached or while a sync is running. Guard keeps any
        // exception from the control's handler until the message loop rethrows it.
        if (control_ == nullptr || syncing_) return;
        backend_.Guard([&] { call(*control_); });
    }

    Win32FormBackend& backend_;
    TForm& form_;
    TControl* control_;
    // Null until Create runs; Window returns it for the backend's lookups.
    HWND window_ = nullptr;
    // The id that Create gave the window; FormWindow finds this peer again at index id_ -
    // kFirstControlId.
    int id_ = 0;
    bool syncing_ = false;
};

namespace {

// A STATIC window that shows the label's caption with its alignment and reports clicks as Click.
class LabelPeer : public Peer {
public:
    using Peer::Peer;

protected:
    const wchar_t* ClassName() const override { return L"STATIC"; }
    // An ampersand is shown, not an accelerator; clicks are reported.
    DWORD Style() const override { return SS_NOPREFIX | SS_NOTIFY; }
    void SyncKind() override {
        Peer::SyncKind();
        const TAlignment alignment = static_cast<TLabel&>(*control_).Alignment();
        // Both alignment bits are cleared first, so changing a label from centred to right-aligned
        // does not leave both bits set.
        SetStyleBits(window_, SS_CENTER | SS_RIGHT, false);
        if (alignment == TAlignment::Center) SetStyleBits(window_, SS_CENTER, true);
        if (alignment == TAlignment::RightJustify) SetStyleBits(window_, SS_RIGHT, true);
    }
    void Command(WORD code) override {
        if (code == STN_CLICKED) User([](TControl& c) { c.Click(); });
    }
    // At least as wide as its caption on one line, as the classic labels
    // size themselves to their text: a label laid out narrower than its
    // caption would wrap it into a second line its height cuts off. It grows
    // away from the side it is aligned to.
    TRect WindowBounds() const override {
        TRect r = Peer::WindowBounds();
        // For a caption 80 wide in a 60-wide rectangle, extra is 20. A centred label then moves
        // Left back by 10 and Right on by 10; with an extra of 21, the odd pixel goes to the
        // right.
        const int extra = CaptionWidth() - r.Width();
        if (extra <= 0) return r;
        switch (static_cast<TLabel&>(*control_).Alignment()) {
            case TAlignment::LeftJustify: r.Right += extra; break;
            case TAlignment::RightJustify: r.Left -= extra; break;
            case TAlignment::Center:
                r.Left -= extra / 2;
                r.Right += extra - extra / 2;
                break;
        }
        return r;
    }

private:
    // Measures the caption in the font the window is given, selected into the window's own device
    // context. The former font is put back before the context is released.
    int CaptionWidth() const {
        const std::wstring caption = Wide(control_->Caption());
        HDC dc = GetDC(window_);
        const HGDIOBJ former = SelectObject(dc, backend_.FontFor(control_->Font()));
        SIZE size{};
        GetTextExtentPoint32W(dc, caption.c_str(), int(caption.size()), &size);
        SelectObject(dc, former);
        ReleaseDC(window_, dc);
        return size.cx;
    }
};

class ButtonPeer : public Peer {
public:
    using Peer::Peer;

protected:
    const wchar_t* ClassName() const override { return L"BUTTON"; }
    void SyncKind() override {
        Peer::SyncKind();
        const bool isDefault = static_cast<TButton&>(*control_).Default();
        // BM_SETSTYLE switches between the default and ordinary push button look. FALSE asks for
        // no redraw, since Sync invalidates the window afterwards.
        SendMessageW(window_, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, FALSE);
    }
    void Command(WORD code) override {
        if (code == BN_CLICKED) User([](TControl& c) { c.Click(); });
    }
};

// A BUTTON window with BS_CHECKBOX that shows the check box's Checked state.
class CheckBoxPeer : public Peer {
public:
    using Peer::Peer;

protected:
    const wchar_t* ClassName() const override { return L"BUTTON"; }
    // Not an automatic box: the control toggles its state, and the box shows it.
    DWORD Style() const override { return BS_CHECKBOX; }
    void SyncKind() override {
        Peer::SyncKind();
        SendMessageW(window_, BM_SETCHECK, static_cast<TCheckBox&>(*control_).Checked() ? BST_CHECKED : BST_UNCHECKED,
                     0);
    }
    void Command(WORD code) override {
        if (code != BN_CLICKED) return;
        User([](TControl& c) { c.Click(); });
        // The box does not toggle itself, so a sync shows the state the click left. control_ is
        // checked again because the click's handler may have detached this peer.
        if (control_ != nullptr) Sync();
    }
};

class ComboBoxPeer : public Peer {
public:
    // The style is read once, here. The window is not re-created when the combo box's Style
    // changes later.
    ComboBoxPeer(Win32FormBackend& b, TForm& f, TComboBox& combo) : Peer(b, f, combo), style_(combo.Style()) {}

protected:
    const wchar_t* ClassName() const override { return L"COMBOBOX"; }
    // The style is the one the combo box has when the form is realised.
    DWORD Style() const override {
        // DropDown gives an editable box; every other style gives a list the user can only choose
        // from.
        return WS_VSCROLL | CBS_AUTOHSCROLL | (style_ == TComboBoxStyle::DropDown ? CBS_DROPDOWN : CBS_DROPDOWNLIST);
    }
    // With a control 21 high, the window is 221 high. The closed box keeps the control's height,
    // and the rest is room for the opened list.
    int WindowHeight() const override { return control_->Height() + kComboListHeight; }
    void Created() override {
        // The edit field of an editable box: its keys reach the control too.
        if (HWND edit = FindWindowExW(window_, nullptr, L"EDIT", nullptr)) backend_.Register(edit, this);
    }
    void SyncKind() override {
        auto& combo = static_cast<TComboBox&>(*control_);
        // A WPARAM of -1 addresses the height of the selection field rather than of the list
        // items.
        if (combo.ItemHeight() > 0) SendMessageW(window_, CB_SETITEMHEIGHT, WPARAM(-1), combo.ItemHeight());
        // The list is rebuilt only when the shown strings differ from the items, so a sync that
        // changes nothing keeps the list and its scroll position.
        if (Shown() != combo.Items()) {
            SendMessageW(window_, CB_RESETCONTENT, 0, 0);
            for (const std::string& item : combo.Items())
                SendMessageW(window_, CB_ADDSTRING, 0, LPARAM(Wide(item).c_str()));
        }
        // Selecting none would also empty the edit field and move its caret.
        if (SendMessageW(window_, CB_GETCURSEL, 0, 0) != combo.ItemIndex())
            SendMessageW(window_, CB_SETCURSEL, WPARAM(combo.ItemIndex()), 0);
        // Only an editable box has text of its own, and it is written only when it differs, so a
        // sync does not reset the caret while the user types.
        if (style_ == TComboBoxStyle::DropDown && WindowText(window_) != combo.Text())
            SetWindowTextW(window_, Wide(combo.Text()).c_str());
    }
    void Command(WORD code) override {
        if (code == CBN_SELCHANGE) {
            // CB_GETCURSEL gives CB_ERR (-1) when nothing is selected; that value is passed on
            // unchanged.
            const int index = int(SendMessageW(window_, CB_GETCURSEL, 0, 0));
            User([index](TControl& c) { static_cast<TComboBox&>(c).UserSelect(index); });
        } else if (code == CBN_EDITCHANGE) {
            // The text is read before User is called, and the lambda borrows it only for the
            // duration of the call.
            const std::string text = WindowText(window_);
            User([&text](TControl& c) { static_cast<TComboBox&>(c).UserEdit(text); });
        }
    }

private:
    // Reads back every string the window shows. The buffer is one longer than the reported length
    // for the terminator, then cut to the count copied.
    std::vector<std::string> Shown() const {
        std::vector<std::string> items;
        const int count = int(SendMessageW(window_, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            std::wstring text(size_t(SendMessageW(window_, CB_GETLBTEXTLEN, WPARAM(i), 0)) + 1, L'\0');
            text.resize(size_t(SendMessageW(window_, CB_GETLBTEXT, WPARAM(i), LPARAM(text.data()))));
            items.push_back(AnsiFromWide(text));
        }
        return items;
    }

    // Fixed when the peer is made; Style and SyncKind both read it.
    TComboBoxStyle style_;
};

class GroupBoxPeer : public Peer {
public:
    using Peer::Peer;

protected:
    const wchar_t* ClassName() const override { return L"BUTTON"; }
    DWORD Style() const override { return BS_GROUPBOX; }
    // A group box takes no presses from the message loop; presses on it go only to the window.
    bool TakesLoopMouse() const override { return false; }
};

class PanelPeer : public Peer {
public:
    using Peer::Peer;

protected:
    const wchar_t* ClassName() const override { return L"STATIC"; }
    void SyncKind() override {
        const TBevelCut bevel = static_cast<TPanel&>(*control_).BevelOuter();
        // Both edge styles are cleared, then one is set by the bevel: Lowered gives a static edge,
        // Raised a modal frame, and any other bevel neither.
        const LONG_PTR ex = GetWindowLongPtrW(window_, GWL_EXSTYLE) & ~LONG_PTR(WS_EX_STATICEDGE | WS_EX_DLGMODALFRAME);
        const LONG_PTR edge = bevel == TBevelCut::Lowered ? WS_EX_STATICEDGE
                              : bevel == TBevelCut::Raised ? WS_EX_DLGMODALFRAME
                                                           : 0;
        SetWindowLongPtrW(window_, GWL_EXSTYLE, ex | edge);
        // A changed extended style shows only once the frame is recomputed, which SWP_FRAMECHANGED
        // asks for without moving or sizing the window.
        SetWindowPos(window_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
    bool TakesLoopMouse() const override { return false; }
};

class TrackBarPeer : public Peer {
public:
    using Peer::Peer;

protected:
    const wchar_t* ClassName() const override { return TRACKBAR_CLASSW; }
    DWORD Style() const override { return TBS_ENABLESELRANGE; }
    // The panel writes no caption because it does not call Peer::SyncKind, but the track bar sets
    // its whole state here, on every sync.
    void SyncKind() override {
        auto& bar = static_cast<TTrackBar&>(*control_);
        SetStyleBits(window_, TBS_VERT, bar.Orientation() == TTrackBarOrientation::Vertical);
        SetStyleBits(window_, TBS_NOTICKS, bar.TickStyle() == TTickStyle::None);
        SetStyleBits(window_, TBS_AUTOTICKS, bar.TickStyle() == TTickStyle::Auto);
        // The range is set before the position, because the track bar clamps a position to its
        // current range.
        SendMessageW(window_, TBM_SETRANGEMIN, FALSE, bar.Min());
        SendMessageW(window_, TBM_SETRANGEMAX, FALSE, bar.Max());
        SendMessageW(window_, TBM_SETLINESIZE, 0, bar.LineSize());
        SendMessageW(window_, TBM_SETPAGESIZE, 0, bar.PageSize());
        // A frequency of zero or below is sent as 1.
        SendMessageW(window_, TBM_SETTICFREQ, WPARAM(std::max(1, bar.Frequency())), 0);
        SendMessageW(window_, TBM_SETSELSTART, FALSE, bar.SelStart());
        SendMessageW(window_, TBM_SETSELEND, FALSE, bar.SelEnd());
        // TRUE redraws the bar once, after all the values are in.
        SendMessageW(window_, TBM_SETPOS, TRUE, bar.Position());
    }
    void Scrolled() override {
        // The thumb's position is read after each scroll message and given to the control as the
        // user's choice.
        const int position = int(SendMessageW(window_, TBM_GETPOS, 0, 0));
        User([position](TControl& c) { static_cast<TTrackBar&>(c).SetPosition(position); });
    }
};

class ListViewPeer : public Peer {
public:
    using Peer::Peer;

protected:
    const wchar_t* ClassName() const override { return WC_LISTVIEWW; }
    // A report view with one column and no header shows the items as a single column of captions,
    // with one row selectable at a time.
    DWORD Style() const override {
        return LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER;
    }
    void Created() override {
        LVCOLUMNW column{};
        column.mask = LVCF_WIDTH;
        // The first width is replaced on every sync by one taken from the control's width.
        column.cx = 100;
        SendMessageW(window_, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
    }
    void SyncKind() override {
        auto& list = static_cast<TListView&>(*control_);
        SendMessageW(window_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                     list.RowSelect() ? LVS_EX_FULLROWSELECT : 0);
        // For a control 200 wide and a 17-pixel scroll bar, the column is 179 wide. The result is
        // never below 1.
        SendMessageW(window_, LVM_SETCOLUMNWIDTH, 0, std::max(1, control_->Width() - GetSystemMetrics(SM_CXVSCROLL) - 4));
        // Every sync rebuilds all rows, then restores the selection. The LVN_ITEMCHANGED
        // notifications this raises arrive while syncing_ is set, so User drops them.
        SendMessageW(window_, LVM_DELETEALLITEMS, 0, 0);
        int row = 0;
        for (const TListItem& item : list.Items()) {
            std::wstring text = Wide(item.Caption);
            LVITEMW entry{};
            entry.mask = LVIF_TEXT;
            entry.iItem = row++;
            entry.pszText = text.data();
            SendMessageW(window_, LVM_INSERTITEMW, 0, LPARAM(&entry));
        }
        if (list.SelectedIndex() >= 0) {
            LVITEMW state{};
            // The row is both selected and focused, so the keyboard moves on from it.
            state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageW(window_, LVM_SETITEMSTATE, WPARAM(list.SelectedIndex()), LPARAM(&state));
        }
    }
    void Notify(const NMHDR& header) override {
        if (header.code != LVN_ITEMCHANGED) return;
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        // Only a row becoming selected counts. The notification for the previously selected row
        // losing its selection is ignored.
        const bool selected = (change.uNewState & LVIS_SELECTED) && !(change.uOldState & LVIS_SELECTED);
        if (selected) User([row = change.iItem](TControl& c) { static_cast<TListView&>(c).UserSelect(row); });
    }
};

// A paint box has a window class of its own, so its messages go to PaintBoxPeer::Handle and never
// to FormProc.
class PaintBoxPeer : public Peer {
public:
    PaintBoxPeer(Win32FormBackend& b, TForm& f, TPaintBox& box) : Peer(b, f, box), box_(&box) {}
    // FALSE leaves the background alone; Paint draws over the whole window.
    void Invalidate() override { InvalidateRect(window_, nullptr, FALSE); }
    // Clears its own pointer first, then the base class's.
    void Detach() override {
        box_ = nullptr;
        Peer::Detach();
    }
    bool TakesLoopMouse() const override { return false; }

    // The paint box's own window procedure: its picture and its mouse.
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
        // The coordinates mean something only for the mouse messages, though they are taken from
        // lParam for every message.
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        switch (message) {
            case WM_PAINT: {
                PAINTSTRUCT paint;
                Paint(BeginPaint(window_, &paint));
                EndPaint(window_, &paint);
                return 0;
            }
            case WM_PRINTCLIENT: Paint(reinterpret_cast<HDC>(wParam)); return 0;
            // Returning 1 tells the system the background is already erased; the class has no
            // background brush, and WM_PAINT covers the window.
            case WM_ERASEBKGND: return 1;
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_MBUTTONDOWN:
                // The capture makes moves and the release outside the box still come here. A
                // release gives it up only if this window still holds it.
                SetCapture(window_);
                User([&](TControl& c) { c.MouseDown(ButtonOf(message), MouseShift(wParam), x, y); });
                return 0;
            case WM_MOUSEMOVE: User([&](TControl& c) { c.MouseMove(MouseShift(wParam), x, y); }); return 0;
            case WM_LBUTTONUP:
            case WM_RBUTTONUP:
            case WM_MBUTTONUP:
                if (GetCapture() == window_) ReleaseCapture();
                User([&](TControl& c) { c.MouseUp(ButtonOf(message), MouseShift(wParam), x, y); });
                return 0;
            default: return DefWindowProcW(window_, message, wParam, lParam);
        }
    }

    // A wheel turn over the box (client coordinates); true when taken.
    bool Wheel(WPARAM wParam, POINT at) {
        // Stays false when the peer is detached, during a sync, or when the handler throws.
        bool handled = false;
        User([&](TControl& c) {
            handled = c.MouseWheel(MouseShift(GET_KEYSTATE_WPARAM(wParam)), GET_WHEEL_DELTA_WPARAM(wParam), {at.x, at.y});
        });
        return handled;
    }

protected:
    const wchar_t* ClassName() const override { return kPaintBoxClass; }
    void SyncKind() override {}

private:
    // Left is the answer for every other message, including WM_LBUTTONDOWN and WM_LBUTTONUP.
    static TMouseButton ButtonOf(UINT message) {
        if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) return TMouseButton::Right;
        if (message == WM_MBUTTONDOWN || message == WM_MBUTTONUP) return TMouseButton::Middle;
        return TMouseButton::Left;
    }

    // The canvas's picture is a bottom-up 32-bit bitmap, as the system's own.
    void Paint(HDC dc) {
        const TBitmap32* picture = nullptr;
        // If Paint throws, picture stays null and nothing is drawn; Guard keeps the exception for
        // the message loop.
        if (box_ != nullptr) backend_.Guard([&] { picture = &box_->Paint(); });
        if (picture != nullptr && !picture->Empty()) {
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(info.bmiHeader);
            info.bmiHeader.biWidth = picture->Width();
            info.bmiHeader.biHeight = picture->Height();  // positive: bottom-up rows
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            // Source and destination are the same size, so nothing is stretched, and the bitmap is
            // copied at the window's top left.
            StretchDIBits(dc, 0, 0, picture->Width(), picture->Height(), 0, 0, picture->Width(), picture->Height(),
                          picture->Bits(), &info, DIB_RGB_COLORS, SRCCOPY);
        }
    }

    TPaintBox* box_;
};

// AddControls sets the user data only after the window exists, so earlier messages go to
// DefWindowProcW. They also go there when the data names a peer whose window is another one.
LRESULT CALLBACK PaintBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* peer = reinterpret_cast<PaintBoxPeer*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (peer == nullptr || peer->Window() != window) return DefWindowProcW(window, message, wParam, lParam);
    return peer->Handle(message, wParam, lParam);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Whether this module's window classes are registered.
bool registered = false;

// Runs from the backend's destructor. The flag lets a later RegisterClasses register both classes
// again.
void UnregisterClasses() {
    if (!registered) return;
    UnregisterClassW(kFormClass, ThisModule());
    UnregisterClassW(kPaintBoxClass, ThisModule());
    registered = false;
}

// InitCommonControlsEx loads the track bar and list view classes before any peer creates one. The
// paint box class copies the form's class but has its own procedure and no background brush.
void RegisterClasses() {
    if (registered) return;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW form{};
    form.cbSize = sizeof(form);
    form.lpfnWndProc = FormProc;
    form.hInstance = ThisModule();
    form.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    form.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    form.lpszClassName = kFormClass;
    RegisterClassExW(&form);
    WNDCLASSEXW paintBox = form;
    paintBox.lpfnWndProc = PaintBoxProc;
    paintBox.hbrBackground = nullptr;
    paintBox.lpszClassName = kPaintBoxClass;
    RegisterClassExW(&paintBox);
    registered = true;
}

}  // namespace

// ---- the form's window -----------------------------------------------------

class FormWindow : public ControlPeer {
public:
    // Makes the window at the form's Left and Top with a placeholder size that Changed replaces.
    // The user data is set at once, so FormProc routes later messages here. All controls exist
    // before OrderWindows stacks them, and each is synced before the form learns of its peer.
    // Changed then sizes the window and shows it if the form is visible.
    FormWindow(Win32FormBackend& backend, TForm& form, HWND owner) : backend_(backend), form_(&form) {
        RegisterClasses();
        window_ = CreateWindowExW(ExStyle(), kFormClass, Wide(form.Caption()).c_str(), Style(), form.Left(), form.Top(),
                                  100, 100, owner, nullptr, ThisModule(), nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, LONG_PTR(this));
        if (form.Menu() != nullptr) SetMenu(window_, BuildMenu(*form.Menu()));
        SendMessageW(window_, WM_SETFONT, WPARAM(backend_.FontFor(form.Font())), FALSE);
        AddControls(form);
        OrderWindows();
        for (auto& peer : peers_) peer->Sync();
        form.SetPeer(this);
        Changed();
    }

    ~FormWindow() override {
        // Switched back on before this window goes, so the system activates the owner when it is
        // destroyed.
        EnableOtherWindows();
        if (form_ != nullptr) form_->SetPeer(nullptr);
        // Detached first, so no peer's destructor calls SetPeer on its control while the peers are
        // cleared.
        for (auto& peer : peers_) peer->Detach();
        peers_.clear();
        // With the user data cleared, FormProc hands the messages of the destruction to
        // DefWindowProcW.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }

    HWND Window() const { return window_; }
    TForm* Form() const { return form_; }

    void Changed() override {
        // syncing_ blocks re-entry. It also makes KeepPosition ignore the WM_MOVE messages that
        // the following SetWindowPos and Place cause.
        if (form_ == nullptr || syncing_) return;
        syncing_ = true;
        SetWindowTextW(window_, Wide(form_->Caption()).c_str());
        // The current WS_VISIBLE bit is kept, so only the ShowWindow calls below change
        // visibility.
        SetWindowLongPtrW(window_, GWL_STYLE, (GetWindowLongPtrW(window_, GWL_STYLE) & WS_VISIBLE) | Style());
        RECT frame{0, 0, form_->ClientWidth(), form_->ClientHeight()};
        // Turns the form's client size into the outer window size for this style, menu and
        // extended style.
        AdjustWindowRectEx(&frame, DWORD(Style()), GetMenu(window_) != nullptr, ExStyle());
        SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        const bool shown = IsWindowVisible(window_) != FALSE;
        // Place runs before the window shows, so it never appears at its old place. A modal form
        // switches the other windows off before it is shown.
        if (form_->Visible() && !shown) {
            Place();
            if (form_->Modal()) DisableOtherWindows();
            ShowWindow(window_, SW_SHOW);
        } else if (!form_->Visible() && shown) {
            EnableOtherWindows();
            ShowWindow(window_, SW_HIDE);
        }
        syncing_ = false;
    }
    void Detach() override { form_ = nullptr; }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case WM_COMMAND:
                // A menu choice has no control window in lParam and a notification code of 0. Any
                // other command names its control by id.
                if (lParam == 0 && HIWORD(wParam) == 0) {
                    MenuCommand(LOWORD(wParam));
                } else if (Peer* peer = PeerOfId(LOWORD(wParam))) {
                    peer->Command(HIWORD(wParam));
                }
                return 0;
            case WM_NOTIFY:
                // The notification's header carries the sending control's id.
                if (Peer* peer = PeerOfId(int(reinterpret_cast<NMHDR*>(lParam)->idFrom)))
                    peer->Notify(*reinterpret_cast<NMHDR*>(lParam));
                return 0;
            case WM_HSCROLL:
            case WM_VSCROLL:
                // The control's window comes in lParam; the form's own scroll bars send none, and
                // PeerOf finds nothing for them.
                if (Peer* peer = backend_.PeerOf(reinterpret_cast<HWND>(lParam))) peer->Scrolled();
                return 0;
            case WM_CTLCOLORSTATIC:
            case WM_CTLCOLORBTN: return ControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
            case WM_SETCURSOR:
                // wParam is the window under the mouse. Only HandPoint is set here; every other
                // cursor is left to the default handling below.
                if (Peer* peer = backend_.PeerOf(reinterpret_cast<HWND>(wParam));
                    peer != nullptr && peer->Control() != nullptr && peer->Control()->Cursor() == TCursor::HandPoint) {
                    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));  // the hand
                    return TRUE;
                }
                break;
            // Items are enabled or greyed each time a menu opens, so they follow the items'
            // Enabled state without a sync.
            case WM_INITMENUPOPUP: RefreshMenu(reinterpret_cast<HMENU>(wParam)); return 0;
            case WM_MOVE: KeepPosition(); return 0;
            case WM_CLOSE:
                // The window is not destroyed here: the form decides what closing means.
                if (form_ != nullptr) backend_.Guard([this] { form_->Close(); });
                return 0;
            default: break;
        }
        return DefWindowProcW(window_, message, wParam, lParam);
    }

private:
    // A sizeable form gets a thick frame. Each border icon adds its box or system menu.
    LONG_PTR Style() const {
        // Not clipping its children: a group box does not paint its inside,
        // so the form's background must lie under it.
        LONG_PTR style = WS_CAPTION | WS_POPUP;
        if (form_->BorderStyle() == TFormBorderStyle::Sizeable) style |= WS_THICKFRAME;
        if (form_->BorderIcons() & biSystemMenu) style |= WS_SYSMENU;
        if (form_->BorderIcons() & biMinimize) style |= WS_MINIMIZEBOX;
        if (form_->BorderIcons() & biMaximize) style |= WS_MAXIMIZEBOX;
        return style;
    }
    DWORD ExStyle() const {
        // A Dialog border gets a modal frame; ShowInTaskBar forces a taskbar button.
        DWORD ex = form_->BorderStyle() == TFormBorderStyle::Dialog ? WS_EX_DLGMODALFRAME : 0;
        if (form_->ShowInTaskBar()) ex |= WS_EX_APPWINDOW;
        return ex;
    }

    // While a modal form shows, the thread's other windows (its owner among
    // them) take no input: the visible, enabled ones are switched off as it
    // shows and on again before it hides, so that the system then activates
    // the owner. Windows that were off already stay off.
    void DisableOtherWindows() {
        EnumThreadWindows(GetCurrentThreadId(), DisableIfActive, LPARAM(this));
    }
    // The form's own window is skipped. Returning TRUE goes on to the thread's next top-level
    // window.
    static BOOL CALLBACK DisableIfActive(HWND window, LPARAM self) {
        auto& form = *reinterpret_cast<FormWindow*>(self);
        if (window != form.window_ && IsWindowVisible(window) && IsWindowEnabled(window)) {
            form.disabled_.push_back(window);
            EnableWindow(window, FALSE);
        }
        return TRUE;
    }
    void EnableOtherWindows() {
        for (HWND window : disabled_) {
            // IsWindow skips windows destroyed while the form was shown.
            if (IsWindow(window)) EnableWindow(window, TRUE);
        }
        disabled_.clear();
    }

    // Centred over the owner window, else the screen, unless the form keeps
    // its designed position; then moved wholly into the work area of the
    // monitor that holds most of the owner.
    void Place() {
        RECT own;
        GetWindowRect(window_, &own);
        // The window's current outer size is kept, and only its position is chosen. Changed has
        // already sized the window by this point.
        TRect placed = Bounds(form_->Left(), form_->Top(), own.right - own.left, own.bottom - own.top);
        RECT over;
        HWND owner = GetWindow(window_, GW_OWNER);
        // A hidden owner counts as none, so the form is centred on the work area.
        const bool overOwner = owner != nullptr && IsWindowVisible(owner) && GetWindowRect(owner, &over);
        if (form_->Position() != TPosition::Designed) {
            if (!overOwner) SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
            // With an owner spanning 100 to 900 across and a form 400 wide, the left edge is (100
            // + 900 - 400) / 2 = 300.
            placed = Bounds((over.left + over.right - placed.Width()) / 2, (over.top + over.bottom - placed.Height()) / 2,
                            placed.Width(), placed.Height());
        }
        const RECT target{placed.Left, placed.Top, placed.Right, placed.Bottom};
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        // Over an owner, the owner's monitor is used; else the monitor nearest the planned
        // rectangle.
        if (GetMonitorInfoW(overOwner ? MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST)
                                      : MonitorFromRect(&target, MONITOR_DEFAULTTONEAREST),
                            &monitor)) {
            const RECT& work = monitor.rcWork;
            placed = KeepInside(placed, Rect(work.left, work.top, work.right, work.bottom));
        }
        // SWP_NOSIZE keeps the size Changed set; only the position moves.
        SetWindowPos(window_, nullptr, placed.Left, placed.Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The form keeps where its window really is, so that a dialog placed from
    // its Left and Top lands over it.
    void KeepPosition() {
        // syncing_ is set while the form takes its new bounds, so a Changed they cause returns at
        // once and does not move the window again.
        if (form_ == nullptr || syncing_) return;
        RECT r;
        GetWindowRect(window_, &r);
        syncing_ = true;
        backend_.Guard([&] { form_->SetBounds(r.left, r.top, form_->Width(), form_->Height()); });
        syncing_ = false;
    }

    LRESULT ControlColour(HDC dc, HWND control) {
        Peer* peer = backend_.PeerOf(control);
        // Static and button controls paint on the form's face colour.
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        // The text colour is set only when the font asks for something other than clWindowText.
        if (peer != nullptr && peer->Control() != nullptr && peer->Control()->Font().Color != clWindowText)
            SetTextColor(dc, ToColorRef(peer->Control()->Font().Color));
        return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
    }

    HMENU BuildMenu(const TMainMenu& menu) {
        // Two levels only: each top item becomes a popup of its own items. Separators take id 0
        // and get no place in menuItems_. For Open, a line, then Save, the ids are 0x1000 and
        // 0x1001.
        HMENU bar = CreateMenu();
        for (TMenuItem* top : menu.Items()) {
            HMENU sub = CreatePopupMenu();
            for (TMenuItem* item : top->Items()) {
                if (item->IsLine()) {
                    AppendMenuW(sub, MF_SEPARATOR, 0, nullptr);
                    continue;
                }
                menuItems_.push_back(item);
                AppendMenuW(sub, MF_STRING, kFirstMenuId + menuItems_.size() - 1, Wide(item->Caption()).c_str());
            }
            AppendMenuW(bar, MF_POPUP, UINT_PTR(sub), Wide(top->Caption()).c_str());
        }
        return bar;
    }
    void RefreshMenu(HMENU menu) {
        // Every item is set by command id. EnableMenuItem leaves the popup alone for ids it does
        // not hold, so items of other popups change nothing.
        for (size_t i = 0; i < menuItems_.size(); ++i)
            EnableMenuItem(menu, UINT(kFirstMenuId + i), MF_BYCOMMAND | (menuItems_[i]->Enabled() ? MF_ENABLED : MF_GRAYED));
    }
    void MenuCommand(UINT id) {
        // The lower bound is checked first, so the unsigned subtraction cannot wrap around.
        if (id < kFirstMenuId || id - kFirstMenuId >= menuItems_.size()) return;
        TMenuItem* item = menuItems_[id - kFirstMenuId];
        backend_.Guard([item] { item->Click(); });
    }

    void AddControls(TWinControl& parent) {
        // Depth first: a container's peer comes before those of its children, so ids follow that
        // order.
        for (TControl* control : parent.Controls()) {
            std::unique_ptr<Peer> peer = MakePeer(*control);
            // A control without a peer is skipped together with every control it holds.
            if (peer == nullptr) continue;
            peer->Create(window_, kFirstControlId + int(peers_.size()));
            // The paint box's procedure finds its peer through this user data, which is set after
            // the window exists.
            if (auto* box = dynamic_cast<PaintBoxPeer*>(peer.get()))
                SetWindowLongPtrW(box->Window(), GWLP_USERDATA, LONG_PTR(box));
            peers_.push_back(std::move(peer));
            if (auto* inner = dynamic_cast<TWinControl*>(control)) AddControls(*inner);
        }
    }

    std::unique_ptr<Peer> MakePeer(TControl& c) {
        // The first matching cast wins. A control of any other kind gets no peer and no window.
        TForm& f = *form_;
        if (auto* x = dynamic_cast<TLabel*>(&c)) return std::make_unique<LabelPeer>(backend_, f, *x);
        if (auto* x = dynamic_cast<TButton*>(&c)) return std::make_unique<ButtonPeer>(backend_, f, *x);
        if (auto* x = dynamic_cast<TCheckBox*>(&c)) return std::make_unique<CheckBoxPeer>(backend_, f, *x);
        if (auto* x = dynamic_cast<TComboBox*>(&c)) return std::make_unique<ComboBoxPeer>(backend_, f, *x);
        if (auto* x = dynamic_cast<TGroupBox*>(&c)) return std::make_unique<GroupBoxPeer>(backend_, f, *x);
        if (auto* x = dynamic_cast<TPanel*>(&c)) return std::make_unique<PanelPeer>(backend_, f, *x);
        if (auto* x = dynamic_cast<TTrackBar*>(&c)) return std::make_unique<TrackBarPeer>(backend_, f, *x);
        if (auto* x = dynamic_cast<TListView*>(&c)) return std::make_unique<ListViewPeer>(backend_, f, *x);
        if (auto* x = dynamic_cast<TPaintBox*>(&c)) return std::make_unique<PaintBoxPeer>(backend_, f, *x);
        return nullptr;
    }

    // Every control is a child of the form's window. The stacking order is
    // the tab order (the system tabs along it), with the containers (group
    // boxes, panels) beneath everything they hold.
    void OrderWindows() {
        // Leaves are stacked one after another in tab order, each below the one before. Containers
        // are then sent to the bottom one by one, so the last container collected ends lowest.
        std::vector<HWND> leaves, containers;
        Collect(*form_, leaves, containers);
        HWND previous = HWND_TOP;
        for (HWND w : leaves) {
            SetWindowPos(w, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            previous = w;
        }
        for (HWND w : containers) SetWindowPos(w, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    void Collect(const TWinControl& parent, std::vector<HWND>& leaves, std::vector<HWND>& containers) {
        for (TControl* control : parent.TabOrdered()) {
            // Controls without a peer of this backend are left out of the stacking.
            auto* peer = dynamic_cast<Peer*>(control->Peer());
            if (peer == nullptr) continue;
            // Any TWinControl with a peer counts as a container, whether or not it holds controls.
            if (auto* inner = dynamic_cast<TWinControl*>(control)) {
                containers.push_back(peer->Window());
                Collect(*inner, leaves, containers);
            } else {
                leaves.push_back(peer->Window());
            }
        }
    }

    Peer* PeerOfId(int id) const {
        const int index = id - kFirstControlId;
        // An id below kFirstControlId or past the last peer gives null.
        return index >= 0 && index < int(peers_.size()) ? peers_[size_t(index)].get() : nullptr;
    }

    Win32FormBackend& backend_;
    // Null once the form layer detaches the form; every handler that calls into the form checks
    // it.
    TForm* form_;
    HWND window_ = nullptr;
    // Index i holds the control with id kFirstControlId + i.
    std::vector<std::unique_ptr<Peer>> peers_;
    // The pointers belong to the form's menu; index i is command kFirstMenuId + i.
    std::vector<TMenuItem*> menuItems_;
    std::vector<HWND> disabled_;  // by the modal run, to be switched on again
    // Set while Changed or KeepPosition runs; both return at once when they find it set.
    bool syncing_ = false;
};

namespace {

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* form = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return form->Handle(message, wParam, lParam);
}

}  // namespace

// ---- the backend -------------------------------------------------------------

Win32FormBackend::Win32FormBackend() = default;

Win32FormBackend::~Win32FormBackend() {
    // The forms are destroyed first, with their windows and peers. Fonts still selected into
    // windows are deleted only afterwards, and a class cannot be unregistered while windows of it
    // exist.
    windows_.clear();
    // Each cached font is deleted exactly once, here; FontFor's handles stay valid until the
    // backend goes.
    for (auto& [key, font] : fonts_) DeleteObject(font);
    UnregisterClasses();
}

void Win32FormBackend::Realize(TForm& form) {
    // A form is realised at most once; a second call keeps the existing window.
    if (windows_.count(&form)) return;
    // An owner form with no window yet gives a null owner.
    HWND owner = form.Owner() != nullptr ? static_cast<HWND>(WindowOf(*form.Owner()))
                                         : static_cast<HWND>(form.Application().Handle());
    windows_[&form] = std::make_unique<FormWindow>(*this, form, owner);
}

// Erasing the entry destroys its FormWindow and with it every control window of the form.
void Win32FormBackend::Unrealize(TForm& form) { windows_.erase(&form); }

WindowHandle Win32FormBackend::WindowOf(const TForm& form) const {
    const auto it = windows_.find(&form);
    return it == windows_.end() ? nullptr : it->second->Window();
}

WindowHandle Win32FormBackend::ControlWindow(const TControl& control) const {
    // A form's window is found through windows_, and a control's through its peer.
    if (auto* form = dynamic_cast<const TForm*>(&control)) return WindowOf(*form);
    auto* peer = dynamic_cast<Peer*>(control.Peer());
    return peer == nullptr ? nullptr : peer->Window();
}

// Maps a window to its peer; a second registration of the same window replaces the first.
void Win32FormBackend::Register(void* window, Peer* peer) { peers_[window] = peer; }
// A control's windows (a combo box's edit field too) go with its peer.
void Win32FormBackend::Forget(void* window) {
    // Every entry naming the peer goes, so a combo box's edit field leaves with the box itself.
    Peer* gone = PeerOf(window);
    std::erase_if(peers_, [gone](const auto& entry) { return entry.second == gone; });
}
Peer* Win32FormBackend::PeerOf(void* window) const {
    const auto it = peers_.find(window);
    return it == peers_.end() ? nullptr : it->second;
}

// Keys and mouse presses on a control reach the control before the control's
// window sees them: a key that the control or the form consumes (Enter
// pressing the default button, a track bar's arrows) goes no further. True
// when the message is done with.
bool Win32FormBackend::PreTranslate(void* raw) {
    MSG& msg = *static_cast<MSG*>(raw);
    // Only messages for a registered control window are looked at; everything else goes straight
    // to the window.
    Peer* peer = PeerOf(msg.hwnd);
    if (peer == nullptr || peer->Control() == nullptr) return false;
    TControl& control = *peer->Control();
    switch (msg.message) {
        case WM_KEYDOWN: {
            const TKey key = TKey(msg.wParam);
            TKey left = key;
            // KeyPressed gives back the key it leaves unhandled; 0 means the form or control
            // consumed it, and the message is dropped.
            Guard([&] { left = peer->Form().KeyPressed(control, key, KeyShift()); });
            if (left == 0) return true;
            // Tab and the arrow keys between controls, as in any dialog.
            return IsDialogMessageW(GetAncestor(msg.hwnd, GA_ROOT), &msg) != FALSE;
        }
        case WM_KEYUP: {
            TKey key = TKey(msg.wParam);
            // The key still goes on to the window after the control has seen it.
            Guard([&] { control.KeyUp(key, KeyShift()); });
            return false;
        }
        case WM_LBUTTONDOWN:
            // Only controls that take loop mouse get the press; paint boxes see theirs in their
            // own procedure.
            if (peer->TakesLoopMouse()) {
                const int x = GET_X_LPARAM(msg.lParam), y = GET_Y_LPARAM(msg.lParam);
                Guard([&] { control.MouseDown(TMouseButton::Left, MouseShift(msg.wParam), x, y); });
            }
            return false;
        case WM_LBUTTONUP:
            if (peer->TakesLoopMouse()) {
                // After the control's window has moved: its position is final.
                DispatchMessageW(&msg);
                const int x = GET_X_LPARAM(msg.lParam), y = GET_Y_LPARAM(msg.lParam);
                // The control is looked up again because dispatching the release may have detached
                // it. Returning true stops the loop from dispatching it a second time.
                Guard([&] { if (peer->Control() != nullptr) peer->Control()->MouseUp(TMouseButton::Left, MouseShift(msg.wParam), x, y); });
                return true;
            }
            return false;
        case WM_MOUSEWHEEL: {
            // The wheel turns what lies under the mouse, not what has the focus.
            POINT at{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            auto* box = dynamic_cast<PaintBoxPeer*>(PeerOf(WindowFromPoint(at)));
            // Only a paint box takes the wheel; for anything else, the message goes on to the
            // focused window.
            if (box == nullptr) return false;
            ScreenToClient(box->Window(), &at);
            return box->Wheel(msg.wParam, at);
        }
        default: return false;
    }
}

// Waits for one message with GetMessageW, then drains the queue with PeekMessageW without waiting,
// and returns once the queue is empty. WM_QUIT sets quitRequested_ and is not dispatched. A
// failure ends the loop after the message that raised it. An error from GetMessageW (-1) ends it
// too.
void Win32FormBackend::ProcessEvents() {
    // A failure caught outside the loop (input sent straight to a window) is
    // passed on before waiting.
    if (!failure_) {
        MSG msg;
        bool wait = true;
        while (wait ? GetMessageW(&msg, nullptr, 0, 0) != -1 : PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != 0) {
            wait = false;
            if (msg.message == WM_QUIT) {
                quitRequested_ = true;
                break;
            }
            if (!PreTranslate(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (failure_) break;
        }
    }
    if (failure_) {
        // The failure is cleared before it is rethrown, so the next call starts without it.
        std::exception_ptr failure = failure_;
        failure_ = nullptr;
        std::rethrow_exception(failure);
    }
}

void Win32FormBackend::Guard(const std::function<void()>& call) {
    try {
        // Exceptions are caught here so none unwinds through the system's window-procedure
        // dispatch.
        call();
    } catch (...) {
        // Only the first failure is kept; later ones, until ProcessEvents rethrows, are dropped.
        if (!failure_) failure_ = std::current_exception();
    }
}

void* Win32FormBackend::FontFor(const TFont& font) {
    // The key joins name, height and a b for bold. A bold 14-high font named Name gives Name/14b.
    const std::string key = font.Name + '/' + std::to_string(font.Height) + (font.Bold ? "b" : "");
    const auto known = fonts_.find(key);
    if (known != fonts_.end()) return known->second;
    // A positive height is the type's cell height, as the forms measure it.
    HFONT handle = CreateFontW(font.Height > 0 ? font.Height : 12, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, FALSE,
                               FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH | FF_SWISS, Wide(font.Name).c_str());
    // emplace's iterator gives back the handle just stored; the cache owns it until the backend is
    // destroyed.
    return fonts_.emplace(key, handle).first->second;
}

}  // namespace corvane::ui::win32
