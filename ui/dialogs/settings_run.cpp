/*
 * Fills a fresh dialog from the setup request, runs it modally in the flavour's way and then
 * copies FSettings back into the block byte for byte, since the block may lie at any alignment.
 */
#include "ui/dialogs/settings_run.h"

#include <cstring>
#include <memory>

#include "ui/forms/finally.h"

namespace corvane::ui {

namespace {

// The dialog's preview filters at a lower level than a render does.
constexpr float kPreviewLevelDivisor = 1.42f;

}  // namespace

void RunSettingsDialog(const SetupRequest& request, DialogToolkit& toolkit, DialogFlavour flavour) {
    const WindowHandle top = TopLevelWindow(toolkit.Windows(), request.hostWindow);
    TApplication& application = toolkit.Application();
    const WindowHandle applicationWindow = application.Handle();
    // Declared before the dialog, so it is destroyed after the dialog and gives the application
    // its own window back even when the run throws.
    const Finally giveBack([&] { application.SetHandle(applicationWindow); });
    if (flavour == DialogFlavour::Module32) application.SetHandle(top);

    auto dialog = std::make_unique<TFMSettings>(application, flavour);
    dialog->Hide();
    dialog->SetPreviewCpu(request.cpu);
    dialog->FLevelDivisor = kPreviewLevelDivisor;
    std::memcpy(&dialog->FSettings, request.block, sizeof(TFilterSettings));
    dialog->FFetchFrame = request.fetchFrame;
    dialog->FSettingsGiven = true;
    if (flavour == DialogFlavour::Module64) {
        dialog->ShowModalEx(top, toolkit.Windows());
    } else {
        dialog->ShowModal();
    }
    // The dialog then keeps no hold on the host's frame source past the call.
    dialog->FFetchFrame = nullptr;
    std::memcpy(request.block, &dialog->FSettings, sizeof(TFilterSettings));
}

}  // namespace corvane::ui
