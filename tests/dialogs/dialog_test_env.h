// What the dialog tests run in: the profile folder inside a temporary
// application-data folder (put back afterwards), and an application object
// over scripted events, message boxes and file dialogs.
#pragma once

#include "profiles/profile_store.h"
#include "tests/support/temp_folder.h"
#include "ui/forms/scripted_backend.h"

namespace corvane::ui {

using namespace corvane::forms;

class DialogTestEnv {
protected:
    DialogTestEnv() : appData_("APPDATA", folder_.Root()) { SetProfileFolder(kProfileHostName); }

    struct RestoreFolder {
        ~RestoreFolder() { SetProfileFolder(kProfileHostName); }  // after APPDATA is restored
    } restore_;
    TempFolder folder_;
    ScopedEnv appData_;
    ScriptedBackend backend;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs files;
    TApplication app{backend, boxes, files};
};

}  // namespace corvane::ui
