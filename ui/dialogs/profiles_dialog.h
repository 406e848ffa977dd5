// UFSettings: the "Profiles" dialog, where the user renames, deletes,
// imports and exports the saved profiles. It works on a copy of the shared
// profile list and hands it back (and rewrites the common settings file) only
// on Apply or OK, so Cancel drops everything done since the last Apply.
#pragma once

#include <cstdint>

#include "profiles/profile.h"
#include "ui/forms/form.h"

namespace corvane::ui {

using namespace corvane::forms;

class TFSettings : public TForm {
public:
    TFSettings(TApplication& application, TForm* owner);

    // The working copy of the profile list, taken when the dialog is shown.
    TProfiles FProfiles;
    int32_t FCount = 0;

    TListView LVProfiles{"LVProfiles"};
    TButton BRename{"BRename"};
    TButton BDelete{"BDelete"};
    TButton BImport{"BImport"};
    TButton BExport{"BExport"};
    TButton BExportAll{"BExportAll"};
    TButton BCancel{"BCancel"};
    TButton BOk{"BOk"};
    TButton BApply{"BApply"};
    TOpenDialog OpenDialog{*this};
    TSaveDialog SaveDialog{*this};

private:
    void FormShow();
    // One row per working entry, in list order, carrying its position.
    void FillList();
    // The position in FProfiles of the selected row, or -1.
    int32_t SelectedPosition() const;
    // Asks for a file with the save dialog; true when one was chosen.
    bool ChooseExportFile();
    void BRenameClick();
    void BDeleteClick();
    void BImportClick();
    void BExportClick();
    void BExportAllClick();
    void BApplyClick();
    void BOkClick();
    void BCancelClick();
};

}  // namespace corvane::ui
