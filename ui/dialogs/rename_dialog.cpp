/*
 * Lays out the name dialog and, on showing, fills its combo box with the names of the caller's
 * list, preselecting entry FIndex when it exists. OK closes with mrOk only after the name passes
 * the store's check and, if the list already has that name, the user agrees to replace it;
 * otherwise the dialog stays open.
 */
#include "ui/dialogs/rename_dialog.h"

#include "profiles/profile_list.h"
#include "ui/dialogs/dialog_layout.h"
#include "ui/dialogs/profile_messages.h"

namespace corvane::ui {

TFRename::TFRename(TApplication& application, TForm* owner) : TForm("FRename", application, owner) {
    SetUpAuxiliaryForm(*this, "Profile", 258, 103);

    Label1.SetBounds(12, 6, 64, 17);
    Label1.SetCaption("Save As:");
    CBRename.SetBounds(12, 24, 229, 24);
    CBRename.SetStyle(TComboBoxStyle::DropDown);
    CBRename.SetFont(DialogFont(15));
    CBRename.SetItemHeight(16);
    BCancel.SetBounds(48, 64, 92, 26);
    BCancel.SetCaption("Cancel");
    BOk.SetBounds(149, 64, 92, 26);
    BOk.SetCaption("OK");
    // Default button, so Enter runs the same checks as clicking OK.
    BOk.SetDefault(true);
    PlaceInTabOrder(*this, {&Label1, &CBRename, &BCancel, &BOk});

    OnShow = [this](TControl&) { FormShow(); };
    BOk.OnClick = [this](TControl&) { BOkClick(); };
    BCancel.OnClick = [this](TControl&) { BCancelClick(); };
}

void TFRename::FormShow() {
    CBRename.BeginUpdate();
    CBRename.Clear();
    if (FProfiles != nullptr) {
        for (int32_t i = 0; i < FCount; ++i) CBRename.AddItem((*FProfiles)[size_t(i)].Name);
    }
    CBRename.EndUpdate();
    // A missing list, or an FIndex of -1 or past the names added, selects nothing.
    if (FIndex >= 0 && FIndex < int32_t(CBRename.Items().size())) CBRename.SetItemIndex(FIndex);
}

void TFRename::BOkClick() {
    const std::string name = CBRename.Text();
    MessageBoxes& boxes = Application().Boxes();
    if (!AcceptProfileName(boxes, Handle(), name)) return;
    // No list accepts at once, and a name not in the list accepts without asking; only a taken
    // name brings up the replace question.
    if (FProfiles == nullptr || FindProfile(name, *FProfiles, FCount) < 0 || ConfirmReplace(boxes, Handle(), name))
        SetModalResult(mrOk);
}

void TFRename::BCancelClick() { SetModalResult(mrCancel); }

}  // namespace corvane::ui
