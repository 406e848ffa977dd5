/*
 * Controls of the form toolkit: each setter stores its value and calls Changed, which passes the
 * change to the control's peer when one is attached. Parents hold plain pointers to their
 * children. A destroyed control detaches its peer and leaves its parent's list, and a destroyed
 * parent orphans its children. Font, visibility and the owning form are found by walking the
 * parent chain. User actions such as UserSelect and UserEdit fire events; of the programmatic
 * setters, TCheckBox::SetChecked and TTrackBar::SetPosition also fire, but only when the value
 * really changes.
 */
#include "ui/forms/controls.h"

#include <algorithm>

#include "ui/forms/form.h"

namespace corvane::forms {

// ---- TControl ------------------------------------------------------------

TControl::~TControl() {
    // Leaving the parent's list here keeps the parent from holding a pointer to a destroyed child.
    if (peer_ != nullptr) peer_->Detach();
    if (parent_ != nullptr) parent_->Remove(this);
}

void TControl::SetParent(TWinControl* parent) {
    // The early return also keeps Insert, which does not check for duplicates, from listing a
    // child twice under the same parent.
    if (parent == parent_) return;
    if (parent_ != nullptr) parent_->Remove(this);
    parent_ = parent;
    if (parent_ != nullptr) parent_->Insert(this);
    Changed();
}

TForm* TControl::OwnerForm() {
    TControl* control = this;
    while (control->parent_ != nullptr) control = control->parent_;
    return dynamic_cast<TForm*>(control);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    const TRect bounds = Bounds(left, top, width, height);
    if (bounds == bounds_) return;
    bounds_ = bounds;
    Changed();
}

TRect TControl::FormRect() const {
    TRect r = bounds_;
    // The root itself is skipped, so the result is relative to the root's client area. Example:
    // bounds (5,5,...) inside a panel at (10,20) with client origin (2,2) that sits on the form
    // give a left-top of (17,27).
    for (const TWinControl* p = parent_; p != nullptr && p->parent_ != nullptr; p = p->parent_) {
        const int dx = p->Left() + p->ClientOrigin().X, dy = p->Top() + p->ClientOrigin().Y;
        r = {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
    }
    return r;
}

void TControl::SetCaption(const std::string& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    Changed();
}

const TFont& TControl::Font() const {
    static const TFont kDefaultFont;
    // A control's own font wins, then the nearest ancestor's, then a shared default.
    for (const TControl* c = this; c != nullptr; c = c->parent_)
        if (c->font_) return *c->font_;
    return kDefaultFont;
}

void TControl::SetFont(const TFont& font) {
    // Unlike the caption, visibility and enabled setters, this one and the tab, cursor and colour
    // setters report a change even when the value is unchanged.
    font_ = font;
    Changed();
}

void TControl::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    Changed();
}

bool TControl::Showing() const {
    // Visible only when the control and every ancestor are visible.
    for (const TControl* c = this; c != nullptr; c = c->parent_)
        if (!c->visible_) return false;
    return true;
}

void TControl::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Changed();
}

void TControl::SetTabOrder(int order) {
    tabOrder_ = order;
    Changed();
}

void TControl::SetTabStop(bool stop) {
    tabStop_ = stop;
    Changed();
}

void TControl::SetCursor(TCursor cursor) {
    cursor_ = cursor;
    Changed();
}

void TControl::SetColor(TColor color) {
    color_ = color;
    Changed();
}

void TControl::Click() { Fire(OnClick); }

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(*this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove) OnMouseMove(*this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(*this, button, shift, x, y);
}

bool TControl::MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
    bool handled = false;
    // Without a handler, or when the handler leaves it false, the wheel counts as unhandled.
    if (OnMouseWheel) OnMouseWheel(*this, shift, wheelDelta, mousePos, handled);
    return handled;
}

void TControl::KeyDown(TKey& key, TShiftState shift) {
    if (OnKeyDown) OnKeyDown(*this, key, shift);
}

void TControl::KeyUp(TKey& key, TShiftState shift) {
    if (OnKeyUp) OnKeyUp(*this, key, shift);
}

void TControl::Changed() {
    // Without a peer a change only stays in the fields.
    if (peer_ != nullptr) peer_->Changed();
}

// ---- TWinControl ---------------------------------------------------------

TWinControl::~TWinControl() {
    // Children outlive their parent only as orphans.
    for (TControl* child : controls_) child->parent_ = nullptr;
}

std::vector<TControl*> TWinControl::TabOrdered() const {
    std::vector<TControl*> ordered = controls_;
    std::stable_sort(ordered.begin(), ordered.end(), [](const TControl* a, const TControl* b) {
        // A negative tab order sorts after every other value, and the stable sort keeps insertion
        // order among equal keys. Example: orders 2, -1, 0 come out as 0, 2, -1.
        const auto key = [](const TControl* c) { return c->TabOrder() < 0 ? INT32_MAX : c->TabOrder(); };
        return key(a) < key(b);
    });
    return ordered;
}

void TWinControl::SetClientOrigin(TPoint origin) {
    clientOrigin_ = origin;
    Changed();
}

void TWinControl::Insert(TControl* control) { controls_.push_back(control); }

// std::erase removes every occurrence of the pointer.
void TWinControl::Remove(TControl* control) { std::erase(controls_, control); }

// ---- simple controls -----------------------------------------------------

void TLabel::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    Changed();
}

void TButton::SetDefault(bool value) {
    default_ = value;
    Changed();
}

void TButton::SetCancel(bool value) {
    cancel_ = value;
    Changed();
}

void TButton::Click() {
    // The owning form's modal result is set before OnClick runs. A modal loop such as
    // ShowModalEx's ends once that result is no longer mrNone.
    if (modalResult_ != mrNone) {
        if (TForm* form = OwnerForm()) form->SetModalResult(modalResult_);
    }
    TControl::Click();
}

void TCheckBox::SetChecked(bool checked) {
    // Setting the current value is silent; a real change fires OnClick, even from code.
    if (checked == checked_) return;
    checked_ = checked;
    Changed();
    Fire(OnClick);
}

// ---- TComboBox -----------------------------------------------------------

void TComboBox::SetStyle(TComboBoxStyle style) {
    style_ = style;
    Changed();
}

void TComboBox::SetItemHeight(int height) {
    itemHeight_ = height;
    Changed();
}

void TComboBox::EndUpdate() {
    // A surplus EndUpdate with no update pending does nothing.
    if (updating_ > 0 && --updating_ == 0) Changed();
}

void TComboBox::ItemsChanged() {
    if (updating_ == 0) Changed();
}

void TComboBox::Clear() {
    items_.clear();
    // Clearing also drops the selection and the edit text.
    itemIndex_ = -1;
    text_.clear();
    ItemsChanged();
}

void TComboBox::AddItem(const std::string& item) {
    items_.push_back(item);
    ItemsChanged();
}

void TComboBox::SetItemIndex(int index) {
    // Any index outside the items becomes -1 with empty text. No OnChange fires, unlike
    // UserSelect.
    if (index < 0 || index >= int(items_.size())) index = -1;
    itemIndex_ = index;
    text_ = index < 0 ? std::string() : items_[size_t(index)];
    Changed();
}

void TComboBox::SetText(const std::string& text) {
    text_ = text;
    Changed();
}

void TComboBox::UserSelect(int index) {
    SetItemIndex(index);
    Fire(OnChange);
}

void TComboBox::UserEdit(const std::string& text) {
    // A typed text drops the selection first, so OnChange handlers see ItemIndex -1.
    itemIndex_ = -1;
    text_ = text;
    Changed();
    Fire(OnChange);
}

// ---- TPanel --------------------------------------------------------------

void TPanel::SetBevelOuter(TBevelCut bevel) {
    bevelOuter_ = bevel;
    Changed();
}

// ---- TTrackBar -----------------------------------------------------------

void TTrackBar::SetRange(int min, int max) {
    min_ = min;
    // A max below min is raised to min. The stored position is then re-clamped, so a narrowed
    // range can move it and fire OnChange. Example: position 150 and SetRange(0, 100) give 100.
    max_ = std::max(min, max);
    Changed();
    SetPosition(position_);
}

void TTrackBar::SetPosition(int position) {
    position = std::clamp(position, min_, max_);
    // OnChange fires only when the clamped position differs. A handler that sets the position
    // again re-enters OnChange only if the value moves.
    if (position == position_) return;
    position_ = position;
    Changed();
    Fire(OnChange);
}

void TTrackBar::SetSteps(int lineSize, int pageSize) {
    lineSize_ = lineSize;
    pageSize_ = pageSize;
    Changed();
}

void TTrackBar::SetOrientation(TTrackBarOrientation orientation) {
    orientation_ = orientation;
    Changed();
}

void TTrackBar::SetTickStyle(TTickStyle style) {
    tickStyle_ = style;
    Changed();
}

void TTrackBar::SetFrequency(int frequency) {
    frequency_ = frequency;
    Changed();
}

void TTrackBar::SetSelection(int start, int end) {
    selStart_ = start;
    selEnd_ = end;
    Changed();
}

void TTrackBar::KeyDown(TKey& key, TShiftState shift) {
    // The handler sees the key first. If it sets the key to 0, the switch falls to default and the
    // position stays.
    TControl::KeyDown(key, shift);
    switch (key) {
        case VK_LEFT:
        case VK_UP: SetPosition(position_ - lineSize_); break;
        case VK_RIGHT:
        case VK_DOWN: SetPosition(position_ + lineSize_); break;
        case VK_PRIOR: SetPosition(position_ - pageSize_); break;
        case VK_NEXT: SetPosition(position_ + pageSize_); break;
        case VK_HOME: SetPosition(min_); break;
        case VK_END: SetPosition(max_); break;
        default: return;
    }
    // Zeroing the key marks it as used by the slider.
    key = 0;
}

// ---- TListView -----------------------------------------------------------

void TListView::Clear() {
    items_.clear();
    selected_ = -1;
    Changed();
}

void TListView::AddItem(const std::string& caption, intptr_t data) {
    items_.push_back({caption, data});
    Changed();
}

void TListView::SetSelectedIndex(int index) {
    // Any index outside the items clears the selection.
    selected_ = index < 0 || index >= int(items_.size()) ? -1 : index;
    Changed();
}

void TListView::SetRowSelect(bool value) {
    rowSelect_ = value;
    Changed();
}

void TListView::UserSelect(int index) {
    SetSelectedIndex(index);
    Fire(OnSelectItem);
}

// ---- TPaintBox -----------------------------------------------------------

void TPaintBox::Invalidate() {
    invalid_ = true;
    // The flag is set even without a peer, so the next Paint still runs.
    if (Peer() != nullptr) Peer()->Invalidate();
}

const TBitmap32& TPaintBox::Paint() {
    // The surface follows the control's size. The canvas starts from a default pen and brush and
    // is filled with the control's colour.
    if (surface_.Width() != Width() || surface_.Height() != Height()) surface_.SetSize(Width(), Height());
    canvas_.Pen = TPen{};
    canvas_.Brush = TBrush{};
    canvas_.Brush.Color = Color();
    canvas_.FillRect(Rect(0, 0, Width(), Height()));
    canvas_.Brush = TBrush{};
    // Cleared before OnPaint, so an Invalidate made inside the handler stays pending.
    invalid_ = false;
    Fire(OnPaint);
    return surface_;
}

}  // namespace corvane::forms
