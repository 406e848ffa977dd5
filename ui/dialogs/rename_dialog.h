// UFRename: the small dialog that asks for a profile name ("Save As:"). It
// offers the names of a profile list, asks before a name of that list is
// taken, and refuses names that a profile file cannot carry. It changes no
// list itself: the caller reads the modal result and the name.
#pragma once

#include <cstdint>

#include "profiles/profile.h"
#include "ui/forms/form.h"

namespace corvane::ui {

using namespace corvane::forms;

class TFRename : public TForm {
public:
    TFRename(TApplication& application, TForm* owner);

    // Set by the caller before the dialog is shown.
    const TProfiles* FProfiles = nullptr;  // names offered and checked; may be none
    int32_t FCount = 0;                    // used entries of FProfiles
    int32_t FIndex = -1;                   // the entry whose name is preselected, or -1

    // The chosen name, once the dialog closed with OK.
    const std::string& ProfileName() const { return CBRename.Text(); }

    TLabel Label1{"Label1"};
    TComboBox CBRename{"CBRename"};
    TButton BCancel{"BCancel"};
    TButton BOk{"BOk"};

private:
    void FormShow();
    void BOkClick();
    void BCancelClick();
};

}  // namespace corvane::ui
