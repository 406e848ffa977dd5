/*
 * Lays out the Profiles dialog and routes its buttons to edits of a working copy of the profile
 * list. Showing the dialog copies the shared ProfileList into FProfiles and fills one row per
 * entry, each row carrying its position as Data. Every edit changes FProfiles and then refills the
 * rows, so those positions stay in step with the list. Apply copies the working list back and
 * writes it to the common settings file, OK does the same and closes, and Cancel only closes.
 */
#include "ui/dialogs/profiles_dialog.h"

#include "profiles/profile_store.h"
#include "ui/dialogs/dialog_layout.h"
#include "ui/dialogs/profile_messages.h"
#include "ui/dialogs/rename_dialog.h"

namespace corvane::ui {

namespace {

// The file dialogs' filter, as a description and a pattern separated by a bar; the open and the
// save dialog both get it, with the matching default extension.
constexpr char kProfileFilter[] = "Corvane Profile|*.ini";
constexpr char kProfileExtension[] = ".ini";

}  // namespace

TFSettings::TFSettings(TApplication& application, TForm* owner) : TForm("FSettings", application, owner) {
    SetUpAuxiliaryForm(*this, "Profiles", 300, 287);
    SetPosition(TPosition::MainFormCenter);

    LVProfiles.SetBounds(8, 17, 193, 221);
    LVProfiles.SetRowSelect(true);
    struct ButtonSpec {
        TButton& button;
        int left, top, width, height;
        const char* caption;
        int fontHeight;
    };
    const ButtonSpec buttons[] = {
        {BRename, 212, 15, 80, 24, "Rename", 13},   {BDelete, 212, 47, 80, 24, "Delete", 13},
        {BImport, 212, 151, 80, 24, "Import", 13},  {BExport, 212, 183, 80, 24, "Export", 13},
        {BExportAll, 212, 214, 80, 24, "Export All", 13}, {BCancel, 8, 248, 92, 29, "Cancel", 15},
        {BOk, 104, 248, 92, 29, "OK", 15},          {BApply, 200, 248, 92, 29, "Apply", 15},
    };
    for (const ButtonSpec& b : buttons) {
        b.button.SetBounds(b.left, b.top, b.width, b.height);
        b.button.SetCaption(b.caption);
        b.button.SetFont(DialogFont(b.fontHeight));
    }
    // Tab order follows this list: the list view, the side buttons from top to bottom, then
    // Cancel, OK and Apply.
    PlaceInTabOrder(*this, {&LVProfiles, &BRename, &BDelete, &BImport, &BExport, &BExportAll, &BCancel, &BOk, &BApply});
    for (TFileDialog* dialog : {static_cast<TFileDialog*>(&OpenDialog), static_cast<TFileDialog*>(&SaveDialog)}) {
        dialog->Filter = kProfileFilter;
        dialog->DefaultExt = kProfileExtension;
    }

    OnShow = [this](TControl&) { FormShow(); };
    // Turns a member function into a click handler that ignores the control passed in.
    const auto call = [this](void (TFSettings::*handler)()) {
        return [this, handler](TControl&) { (this->*handler)(); };
    };
    BRename.OnClick = call(&TFSettings::BRenameClick);
    BDelete.OnClick = call(&TFSettings::BDeleteClick);
    BImport.OnClick = call(&TFSettings::BImportClick);
    BExport.OnClick = call(&TFSettings::BExportClick);
    BExportAll.OnClick = call(&TFSettings::BExportAllClick);
    BApply.OnClick = call(&TFSettings::BApplyClick);
    BOk.OnClick = call(&TFSettings::BOkClick);
    BCancel.OnClick = call(&TFSettings::BCancelClick);
}

void TFSettings::FormShow() {
    // Each showing starts again from the shared list, dropping working edits that were never
    // applied.
    CopyProfiles(ProfileList, ProfileCount, FProfiles, FCount);
    FillList();
}

void TFSettings::FillList() {
    LVProfiles.Clear();
    for (int32_t i = 0; i < FCount; ++i) LVProfiles.AddItem(FProfiles[size_t(i)].Name, i);
}

int32_t TFSettings::SelectedPosition() const {
    const TListItem* row = LVProfiles.Selected();
    // Data holds the entry's position as set by FillList; -1 means no row is selected.
    return row == nullptr ? -1 : int32_t(row->Data);
}

void TFSettings::BRenameClick() {
    const int32_t selected = SelectedPosition();
    if (selected < 0) return;
    TFRename rename(Application(), this);
    CentreOver(rename, *this);
    // The rename dialog sees the working list, so the names it offers and its replace question
    // cover edits not yet applied; it changes nothing in the list.
    rename.FProfiles = &FProfiles;
    rename.FCount = FCount;
    rename.FIndex = selected;
    if (rename.ShowModal() != mrOk) return;
    const std::string name = rename.ProfileName();
    // Looked up before the rename: for an unchanged name this finds the selected entry itself, so
    // nothing is deleted below. Renaming entry 2 to the name held by entry 5 gives existing 5, and
    // entry 5 goes.
    const int32_t existing = FindProfile(name, FProfiles, FCount);
    FProfiles[size_t(selected)].Name = name;
    // The user agreed to replace the profile that had this name: the renamed
    // one keeps its settings and takes the other's place in the list.
    if (existing >= 0 && existing != selected) DeleteProfile(FProfiles, FCount, existing);
    FillList();
}

void TFSettings::BDeleteClick() {
    const int32_t selected = SelectedPosition();
    if (selected < 0) return;
    DeleteProfile(FProfiles, FCount, selected);
    // Refilling after the delete gives the rows the positions of the list as it now is.
    FillList();
}

void TFSettings::BImportClick() {
    OpenDialog.Title = "Open profile";
    if (OpenDialog.Execute()) {
        TProfiles imported;
        int32_t importedCount = 0;
        // Loaded into a separate list first, so a file that fails to load leaves the working list
        // untouched; only a loaded list goes to ImportProfiles, which also gets the boxes and this
        // window's handle.
        if (LoadProfilesOrTell(Application().Boxes(), Handle(), OpenDialog.FileName, imported, importedCount))
            ImportProfiles(imported, importedCount, FProfiles, FCount, Application().Boxes(), Handle());
    }
    // Sorted even when nothing came in, so the rows follow the names.
    SortProfiles(FProfiles, FCount);
    FillList();
}

bool TFSettings::ChooseExportFile() {
    SaveDialog.Title = "Save profile";
    return SaveDialog.Execute();
}

void TFSettings::BExportClick() {
    const int32_t selected = SelectedPosition();
    if (selected < 0 || !ChooseExportFile()) return;
    // First and last are both the selected position, so the file gets that one profile; a failed
    // write has already been told in a box, so the result is not used.
    SaveProfilesOrTell(Application().Boxes(), Handle(), SaveDialog.FileName, FProfiles, selected, selected);
}

void TFSettings::BExportAllClick() {
    if (!ChooseExportFile()) return;
    // Writes every working entry, positions 0 to FCount - 1, to the chosen file.
    SaveProfilesOrTell(Application().Boxes(), Handle(), SaveDialog.FileName, FProfiles, 0, FCount - 1);
}

void TFSettings::BApplyClick() {
    // The shared list takes the working copy before the write, so it holds the edits even when
    // writing the common settings file fails and the box says so.
    CopyProfiles(FProfiles, FCount, ProfileList, ProfileCount);
    SaveProfilesOrTell(Application().Boxes(), Handle(), CommonSettingsPath(), FProfiles, 0, FCount - 1);
}

void TFSettings::BOkClick() {
    BApplyClick();
    // Closes with mrOk whatever the write's outcome, since Apply returns nothing.
    SetModalResult(mrOk);
}

// Leaves the shared list as the last Apply made it.
void TFSettings::BCancelClick() { SetModalResult(mrCancel); }

}  // namespace corvane::ui
