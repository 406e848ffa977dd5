// Small helpers that the auxiliary dialogs share: their font and the
// placing of controls on a form in tab order.
#pragma once

#include <initializer_list>
#include <string>

#include "ui/forms/form.h"

namespace corvane::ui {

// The type height of the auxiliary dialogs' own font; controls that need
// another size set their own.
inline constexpr int kAuxiliaryFontHeight = 13;

inline forms::TFont DialogFont(int height, bool bold = false, forms::TColor color = forms::clWindowText) {
    forms::TFont font;
    font.Name = "MS Sans Serif";
    font.Height = height;
    font.Bold = bold;
    font.Color = color;
    return font;
}

// The frame that the auxiliary dialogs share: a fixed single border with only
// a close box, no task bar button, their font and the given client size.
inline void SetUpAuxiliaryForm(forms::TForm& form, const std::string& caption, int clientWidth, int clientHeight) {
    form.SetCaption(caption);
    form.SetClientSize(clientWidth, clientHeight);
    form.SetBorder(forms::TFormBorderStyle::Single, forms::biSystemMenu);
    form.SetShowInTaskBar(false);
    form.SetFont(DialogFont(kAuxiliaryFontHeight));
}

// Puts the controls on the form, numbering their tab order as listed.
inline void PlaceInTabOrder(forms::TForm& form, std::initializer_list<forms::TControl*> controls) {
    int order = 0;
    for (forms::TControl* control : controls) {
        control->SetParent(&form);
        control->SetTabOrder(order++);
    }
}

// Places a dialog centred over the form that opens it: left = owner's left +
// (owner's width - dialog's width) div 2, top likewise.
inline void CentreOver(forms::TForm& dialog, const forms::TForm& owner) {
    dialog.SetBounds(owner.Left() + (owner.Width() - dialog.Width()) / 2,
                     owner.Top() + (owner.Height() - dialog.Height()) / 2, dialog.Width(), dialog.Height());
}

}  // namespace corvane::ui
