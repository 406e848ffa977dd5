// What a dialog test on the form layer stands on: an application over
// scripted events, and the profile folder in a temporary application-data
// folder for the test's lifetime.
#pragma once

#include "platform/message_box.h"
#include "profiles/profile_store.h"
#include "tests/support/temp_folder.h"
#include "ui/forms/file_dialogs.h"
#include "ui/forms/form.h"
#include "ui/forms/scripted_backend.h"

namespace corvane {

class ScriptedDialogApp {
protected:
    ScriptedDialogApp() : appData_("APPDATA", folder_.Root()) { SetProfileFolder(kProfileHostName); }

    struct RestoreFolder {
        ~RestoreFolder() { SetProfileFolder(kProfileHostName); }
    } restore_;
    TempFolder folder_;
    ScopedEnv appData_;
    forms::ScriptedBackend backend;
    ScriptedMessageBoxes boxes;
    forms::ScriptedFileDialogs files;
    forms::TApplication app{backend, boxes, files};
};

}  // namespace corvane
