// Control objects of the form layer: what a dialog sets (geometry, caption,
// font, visibility, state, events) independent of any window toolkit.
//
// Controls do not own each other: a dialog holds its controls as members and
// links each to its parent. A backend that realises the form attaches a peer
// to each control and is told of every change through it. User input comes
// back through the "user" entry points (Click, MouseDown, KeyUp, ...), which
// tests call directly.
//
// Changes made from code fire events as in the classic form toolkits: a track
// bar's position and a check box's state fire OnChange and OnClick when they
// change; a combo box's item index fires nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/forms/graphics.h"
#include "ui/forms/types.h"

namespace corvane::forms {

class TWinControl;
class TForm;

// What a backend attaches to a control to hear of its changes.
class ControlPeer {
public:
    virtual ~ControlPeer() = default;
    // Some property changed: show the control's current state.
    virtual void Changed() = 0;
    // The control's picture is out of date (paint boxes).
    virtual void Invalidate() {}
    // The control is going away; the peer must not touch it any more.
    virtual void Detach() {}
};

class TControl {
public:
    explicit TControl(std::string name) : name_(std::move(name)) {}
    virtual ~TControl();
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    const std::string& Name() const { return name_; }

    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);
    // The form this control lies on (itself for a form), or null.
    TForm* OwnerForm();

    // Position and size relative to the parent's client area.
    int Left() const { return bounds_.Left; }
    int Top() const { return bounds_.Top; }
    int Width() const { return bounds_.Width(); }
    int Height() const { return bounds_.Height(); }
    TRect BoundsRect() const { return bounds_; }
    void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
    void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
    void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
    void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
    // The control's rectangle in the client area of its form.
    TRect FormRect() const;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

    // The control's own font, else its parent's (a form's font is its own).
    const TFont& Font() const;
    void SetFont(const TFont& font);
    bool ParentFont() const { return !font_.has_value(); }

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);
    // Visible here and in every parent up to the form.
    bool Showing() const;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order);
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool stop);
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);
    TColor Color() const { return color_; }
    void SetColor(TColor color);

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;
    TKeyEvent OnKeyDown, OnKeyUp;

    // User input. Click is a click of the primary button on the control
    // (or the key that presses it).
    virtual void Click();
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void MouseMove(TShiftState shift, int x, int y);
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    // True when a handler took the wheel.
    bool MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);
    // Key handlers may consume the key (set it to 0).
    virtual void KeyDown(TKey& key, TShiftState shift);
    void KeyUp(TKey& key, TShiftState shift);

    ControlPeer* Peer() const { return peer_; }
    void SetPeer(ControlPeer* peer) { peer_ = peer; }

protected:
    void Changed();
    void Fire(const TNotifyEvent& event) {
        if (event) event(*this);
    }

private:
    friend class TWinControl;
    std::string name_;
    TWinControl* parent_ = nullptr;
    TRect bounds_;
    std::string caption_;
    std::optional<TFont> font_;
    bool visible_ = true;
    bool enabled_ = true;
    int tabOrder_ = -1;
    bool tabStop_ = false;
    TCursor cursor_ = TCursor::Default;
    TColor color_ = clBtnFace;
    ControlPeer* peer_ = nullptr;
};

// A control that holds other controls. Children are placed relative to the
// client origin, an inset from the control's top left corner.
class TWinControl : public TControl {
public:
    using TControl::TControl;
    ~TWinControl() override;

    const std::vector<TControl*>& Controls() const { return controls_; }
    // Children ordered by tab order (ties in insertion order).
    std::vector<TControl*> TabOrdered() const;
    TPoint ClientOrigin() const { return clientOrigin_; }
    void SetClientOrigin(TPoint origin);

private:
    friend class TControl;
    void Insert(TControl* control);
    void Remove(TControl* control);

    std::vector<TControl*> controls_;
    TPoint clientOrigin_;
};

enum class TAlignment { LeftJustify, RightJustify, Center };

class TLabel : public TControl {
public:
    using TControl::TControl;
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);

private:
    TAlignment alignment_ = TAlignment::LeftJustify;
};

class TButton : public TControl {
public:
    explicit TButton(std::string name) : TControl(std::move(name)) { SetTabStop(true); }

    // Pressed by Enter anywhere in the form, or by Escape.
    bool Default() const { return default_; }
    void SetDefault(bool value);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool value);
    // Set on the form when the button is clicked, before OnClick.
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult result) { modalResult_ = result; }

    void Click() override;

private:
    bool default_ = false;
    bool cancel_ = false;
    TModalResult modalResult_ = mrNone;
};

class TCheckBox : public TControl {
public:
    explicit TCheckBox(std::string name) : TControl(std::move(name)) { SetTabStop(true); }

    bool Checked() const { return checked_; }
    // Fires OnClick when the state changes.
    void SetChecked(bool checked);
    // The user's click toggles the state (which fires OnClick).
    void Click() override { SetChecked(!checked_); }

private:
    bool checked_ = false;
};

enum class TComboBoxStyle {
    DropDown,      // editable text field with a list
    DropDownList,  // choice from the list only
};

class TComboBox : public TControl {
public:
    explicit TComboBox(std::string name) : TControl(std::move(name)) { SetTabStop(true); }

    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle style);
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);

    const std::vector<std::string>& Items() const { return items_; }
    // Item list edits; between BeginUpdate and EndUpdate the backend is told
    // once, at the end. Clearing the items clears the selection and the text.
    void BeginUpdate() { ++updating_; }
    void EndUpdate();
    void Clear();
    void AddItem(const std::string& item);

    int ItemIndex() const { return itemIndex_; }
    // Selects an item and shows its text; -1 (or an index out of range)
    // selects none and empties the text. Fires nothing.
    void SetItemIndex(int index);
    const std::string& Text() const { return text_; }
    // Sets the text from code; the selection is kept. Fires nothing.
    void SetText(const std::string& text);

    TNotifyEvent OnChange;

    // The user picks an item from the list: fires OnChange.
    void UserSelect(int index);
    // The user edits the text: no item is selected any more; fires OnChange.
    void UserEdit(const std::string& text);

private:
    void ItemsChanged();

    TComboBoxStyle style_ = TComboBoxStyle::DropDown;
    int itemHeight_ = 0;  // 0: the backend's own
    std::vector<std::string> items_;
    int itemIndex_ = -1;
    std::string text_;
    int updating_ = 0;
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(std::string name) : TWinControl(std::move(name)) {}
};

enum class TBevelCut { None, Lowered, Raised };

class TPanel : public TWinControl {
public:
    explicit TPanel(std::string name) : TWinControl(std::move(name)) {}
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut bevel);

private:
    TBevelCut bevelOuter_ = TBevelCut::Raised;
};

enum class TTrackBarOrientation { Horizontal, Vertical };
enum class TTickStyle { None, Auto };

class TTrackBar : public TControl {
public:
    explicit TTrackBar(std::string name) : TControl(std::move(name)) { SetTabStop(true); }

    int Min() const { return min_; }
    int Max() const { return max_; }
    // A new range; the position is held inside it (firing OnChange when that
    // moves it).
    void SetRange(int min, int max);
    int Position() const { return position_; }
    // Clamps to the range; fires OnChange when the position changes.
    void SetPosition(int position);
    int LineSize() const { return lineSize_; }
    int PageSize() const { return pageSize_; }
    void SetSteps(int lineSize, int pageSize);
    TTrackBarOrientation Orientation() const { return orientation_; }
    void SetOrientation(TTrackBarOrientation orientation);
    TTickStyle TickStyle() const { return tickStyle_; }
    void SetTickStyle(TTickStyle style);
    // Positions between two tick marks.
    int Frequency() const { return frequency_; }
    void SetFrequency(int frequency);
    int SelStart() const { return selStart_; }
    int SelEnd() const { return selEnd_; }
    void SetSelection(int start, int end);

    TNotifyEvent OnChange;

    // Arrow keys move by the line size, page keys by the page size, Home and
    // End to the ends; the keys are consumed. Others go to OnKeyDown.
    void KeyDown(TKey& key, TShiftState shift) override;

private:
    int min_ = 0, max_ = 10, position_ = 0;
    int lineSize_ = 1, pageSize_ = 2;
    TTrackBarOrientation orientation_ = TTrackBarOrientation::Horizontal;
    TTickStyle tickStyle_ = TTickStyle::Auto;
    int frequency_ = 1;
    int selStart_ = 0, selEnd_ = 0;
};

struct TListItem {
    std::string Caption;
    intptr_t Data = 0;
};

class TListView : public TControl {
public:
    explicit TListView(std::string name) : TControl(std::move(name)) { SetTabStop(true); }

    const std::vector<TListItem>& Items() const { return items_; }
    void Clear();
    void AddItem(const std::string& caption, intptr_t data);
    // The selected row, or -1.
    int SelectedIndex() const { return selected_; }
    const TListItem* Selected() const { return selected_ < 0 ? nullptr : &items_[size_t(selected_)]; }
    // Selects a row (-1: none). Fires nothing.
    void SetSelectedIndex(int index);
    bool RowSelect() const { return rowSelect_; }
    void SetRowSelect(bool value);

    // The user selects a row: fires OnSelectItem.
    void UserSelect(int index);
    TNotifyEvent OnSelectItem;

private:
    std::vector<TListItem> items_;
    int selected_ = -1;
    bool rowSelect_ = false;
};

// A control whose picture its OnPaint handler draws on the canvas. The
// canvas draws into a bitmap of the control's size, which a backend shows.
class TPaintBox : public TControl {
public:
    explicit TPaintBox(std::string name) : TControl(std::move(name)), canvas_(surface_) {}

    TCanvas& Canvas() { return canvas_; }
    TNotifyEvent OnPaint;

    // Asks for a repaint; the backend calls Paint when it shows the control.
    void Invalidate();
    bool Invalid() const { return invalid_; }
    // Paints now: clears the surface to the control's colour, resets the pen
    // and brush, runs OnPaint and returns the picture.
    const TBitmap32& Paint();
    const TBitmap32& Surface() const { return surface_; }

private:
    TBitmap32 surface_;
    TCanvas canvas_;
    bool invalid_ = true;
};

}  // namespace corvane::forms
