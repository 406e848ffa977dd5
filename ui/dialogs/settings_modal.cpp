// The 64-bit module's modal run of TFMSettings inside the host: the host's
// windows are disabled, the dialog is owned by the host's top-level window,
// and everything is undone on every way out, including a failing handler.
#include <stdexcept>

#include "ui/dialogs/settings_dialog.h"
#include "ui/forms/finally.h"

namespace corvane::ui {

std::forward_list<WindowHandle> TFMSettings::DisableThreadWindows(WindowLayer& windows) {
    // Saved and restored so that a nested run keeps the outer run's list.
    const WindowHandle savedSkip = FSkipWindow;
    std::forward_list<WindowHandle> savedList = std::move(FDisabledWindows);
    FSkipWindow = nullptr;
    FDisabledWindows.clear();
    const bool enumerated = windows.EnumThreadWindows([&](WindowHandle window) {
        if (window == FSkipWindow || !windows.IsVisible(window) || !windows.IsEnabled(window)) return;
        FDisabledWindows.push_front(window);
        windows.Enable(window, false);
    });
    std::forward_list<WindowHandle> disabled = std::move(FDisabledWindows);
    FSkipWindow = savedSkip;
    FDisabledWindows = std::move(savedList);
    if (!enumerated) {
        EnableWindows(windows, disabled);
        throw std::runtime_error("the windows of the thread could not be enumerated");
    }
    return disabled;
}

void TFMSettings::EnableWindows(WindowLayer& windows, std::forward_list<WindowHandle>& list) {
    for (WindowHandle window : list) {
        if (windows.Exists(window)) windows.Enable(window, true);
    }
    list.clear();
}

TModalResult TFMSettings::ShowModalEx(WindowHandle owner, WindowLayer& windows) {
    windows.CancelDrag();
    if (WindowHandle capture = windows.CaptureWindow()) windows.CancelMode(capture);
    windows.ReleaseCapture();

    SetModal(true);
    windows.SetDefaultCursor();
    std::forward_list<WindowHandle> disabled;
    try {
        disabled = DisableThreadWindows(windows);
    } catch (...) {
        SetModal(false);
        throw;
    }

    const WindowHandle dialog = HandleNeeded();
    const WindowHandle formerOwner = windows.Owner(dialog);
    windows.SetOwner(dialog, owner);

    TModalResult result = mrNone;
    const Finally restore([&] {
        EnableWindows(windows, disabled);
        windows.SetOwner(dialog, formerOwner);
        if (owner != nullptr) windows.Activate(owner);
        SetModal(false);
    });
    Show();
    if (formerOwner != nullptr) windows.Hide(formerOwner);
    const Finally hide([this] { Hide(); });
    Activate();
    SetModalResult(mrNone);
    do {
        Application().HandleMessage();
        if (Application().Terminated()) SetModalResult(mrCancel);
    } while (ModalResult() == mrNone);
    result = ModalResult();
    Deactivate();
    // The user went to another window: the host's is not forced to the front.
    if (windows.ActiveWindow() != dialog) owner = nullptr;
    return result;
}

}  // namespace corvane::ui
