/*
 * Form setters tell the backend through Changed. The window is realised on first show, and a modal
 * run pumps events until a result is set. Enter and Escape go to default and cancel buttons found
 * by a depth-first search of the controls.
 */
#include "ui/forms/form.h"

#include "ui/forms/finally.h"

namespace corvane::forms {

TForm::TForm(std::string name, TApplication& application, TForm* owner)
    : TWinControl(std::move(name)), application_(application), owner_(owner) {
    // The base setter is called so that construction neither realises the window nor fires OnShow.
    TControl::SetVisible(false);
}

TForm::~TForm() {
    if (realized_) application_.Backend().Unrealize(*this);
}

void TForm::SetBorder(TFormBorderStyle style, unsigned icons) {
    borderStyle_ = style;
    borderIcons_ = icons;
    Changed();
}

void TForm::SetShowInTaskBar(bool show) {
    showInTaskBar_ = show;
    Changed();
}

void TForm::SetPosition(TPosition position) {
    position_ = position;
    Changed();
}

void TForm::SetMenu(TMainMenu* menu) {
    menu_ = menu;
    Changed();
}

WindowHandle TForm::HandleNeeded() {
    if (!realized_) {
        application_.Backend().Realize(*this);
        realized_ = true;
    }
    return Handle();
}

void TForm::SetVisible(bool visible) {
    if (visible == Visible()) return;
    // Realising comes first, so Handle is already non-null while OnShow runs.
    if (visible) HandleNeeded();
    if (visible) {
        // OnShow runs before the window appears, as in the classic toolkits.
        Fire(OnShow);
        TControl::SetVisible(true);
        return;
    }
    // Hiding a modal form that has no result yet ends its run with Cancel, and a result already
    // set is kept.
    if (modal_ && modalResult_ == mrNone) modalResult_ = mrCancel;
    TControl::SetVisible(false);
    Fire(OnHide);
}

TModalResult TForm::ShowModal() {
    modal_ = true;
    // Resetting the result keeps one left from an earlier run from ending this run at once.
    modalResult_ = mrNone;
    // Hidden again and unmarked on every way out.
    const Finally done([this] {
        Hide();
        modal_ = false;
    });
    Show();
    do {
        application_.HandleMessage();
        // Termination forces Cancel, even over a result a handler set in the same pass.
        if (application_.Terminated()) modalResult_ = mrCancel;
    } while (modalResult_ == mrNone);
    return modalResult_;
}

void TForm::Close() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(*this, canClose);
    if (!canClose) return;
    if (modal_) {
        modalResult_ = mrCancel;
    } else {
        Hide();
    }
}

WindowHandle TForm::Handle() const { return realized_ ? application_.Backend().WindowOf(*this) : nullptr; }

namespace {

template <typename Predicate>
TButton* FindButton(const TWinControl& parent, Predicate wanted) {
    for (TControl* control : parent.Controls()) {
        // The search is depth-first in insertion order, so a match inside an earlier container
        // beats a later sibling.
        if (auto* button = dynamic_cast<TButton*>(control); button != nullptr && wanted(*button)) return button;
        if (auto* inner = dynamic_cast<TWinControl*>(control)) {
            if (TButton* found = FindButton(*inner, wanted)) return found;
        }
    }
    return nullptr;
}

// Visible and enabled within the form, whether or not the form is shown.
bool Pressable(const TButton& b) {
    if (!b.Enabled()) return false;
    // The walk stops below the form, so the form's own visibility is never checked.
    for (const TControl* c = &b; c->Parent() != nullptr; c = c->Parent())
        if (!c->Visible()) return false;
    return true;
}

}  // namespace

TButton* TForm::DefaultButton() const {
    return FindButton(*this, [](const TButton& b) { return b.Default() && Pressable(b); });
}

TButton* TForm::CancelButton() const {
    return FindButton(*this, [](const TButton& b) { return b.Cancel() && Pressable(b); });
}

TKey TForm::KeyPressed(TControl& control, TKey key, TShiftState shift) {
    control.KeyDown(key, shift);
    // If the control set the key to 0, no button is pressed.
    if (key == VK_RETURN || key == VK_ESCAPE) {
        if (TButton* button = key == VK_RETURN ? DefaultButton() : CancelButton()) {
            button->Click();
            key = 0;
        }
    }
    return key;
}

void TForm::PressKey(TControl& control, TKey key, TShiftState shift) {
    KeyPressed(control, key, shift);
    // Key-up gets the key as first pressed, not the one KeyPressed returned.
    TKey up = key;
    control.KeyUp(up, shift);
}

}  // namespace corvane::forms
