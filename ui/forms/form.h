// Forms, the application object and the backend that realises forms as
// windows.
//
// A form is created invisible. Showing it (Show, or the start of a modal run)
// fires OnShow; a modal run then handles events through the application
// until the form's modal result is set, and hides the form again, also when
// an event handler throws.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/message_box.h"
#include "ui/forms/controls.h"
#include "ui/forms/file_dialogs.h"
#include "ui/forms/menus.h"

namespace corvane::forms {

class TApplication;

enum class TFormBorderStyle { Single, Sizeable, Dialog };
// Border icons, as flags.
inline constexpr unsigned biSystemMenu = 1, biMinimize = 2, biMaximize = 4;
enum class TPosition { Designed, ScreenCenter, MainFormCenter, OwnerFormCenter };

class TForm : public TWinControl {
public:
    // The form's bounds: Left and Top place it on the screen, Width and
    // Height are its client area (below the menu bar).
    TForm(std::string name, TApplication& application, TForm* owner = nullptr);
    ~TForm() override;

    TApplication& Application() const { return application_; }
    TForm* Owner() const { return owner_; }

    int ClientWidth() const { return Width(); }
    int ClientHeight() const { return Height(); }
    void SetClientSize(int width, int height) { SetBounds(Left(), Top(), width, height); }

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    unsigned BorderIcons() const { return borderIcons_; }
    bool ShowInTaskBar() const { return showInTaskBar_; }
    TPosition Position() const { return position_; }
    void SetBorder(TFormBorderStyle style, unsigned icons);
    void SetShowInTaskBar(bool show);
    void SetPosition(TPosition position);

    TMainMenu* Menu() const { return menu_; }
    void SetMenu(TMainMenu* menu);

    TNotifyEvent OnShow, OnHide, OnActivate, OnDeactivate;
    // May refuse a Close.
    std::function<void(TForm& sender, bool& canClose)> OnCloseQuery;

    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult result) { modalResult_ = result; }
    // The toolkit's modal mark, set while a modal run is in progress.
    bool Modal() const { return modal_; }
    void SetModal(bool modal) { modal_ = modal; }

    // Showing realises the form through the application's backend (once) and
    // fires OnShow. Hiding a modal form whose modal result is still 0 sets it
    // to Cancel.
    void SetVisible(bool visible) override;
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // The toolkit's own modal run; returns the modal result.
    TModalResult ShowModal();
    // The user (close box) or code closes the form: a modal form ends with
    // Cancel, another one is hidden. OnCloseQuery may refuse.
    void Close();

    // The toolkit's activate and deactivate messages.
    void Activate() { Fire(OnActivate); }
    void Deactivate() { Fire(OnDeactivate); }

    // The form's window, null while it is not realised.
    WindowHandle Handle() const;
    // Realises the form (without showing it) when it is not yet, and returns
    // its window.
    WindowHandle HandleNeeded();

    TControl* ActiveControl() const { return activeControl_; }
    void SetActiveControl(TControl* control) { activeControl_ = control; }
    // The button pressed by Enter (its Default set) or Escape (Cancel), or null.
    TButton* DefaultButton() const;
    TButton* CancelButton() const;
    // A key goes down on a control of the form: the control's key-down
    // handling, then Enter or Escape press the default or cancel button
    // unless the control consumed the key. Returns the key, 0 when consumed.
    TKey KeyPressed(TControl& control, TKey key, TShiftState shift = 0);
    // KeyPressed, then the control's key-up handler.
    void PressKey(TControl& control, TKey key, TShiftState shift = 0);

private:
    TApplication& application_;
    TForm* owner_;
    TFormBorderStyle borderStyle_ = TFormBorderStyle::Sizeable;
    unsigned borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    bool showInTaskBar_ = true;
    TPosition position_ = TPosition::Designed;
    TMainMenu* menu_ = nullptr;
    TModalResult modalResult_ = mrNone;
    bool modal_ = false;
    bool realized_ = false;
    TControl* activeControl_ = nullptr;
};

// What realises forms as windows: Qt on Linux, scripted events in tests.
class FormBackend {
public:
    virtual ~FormBackend() = default;
    // Makes the form's window and the widgets of its controls, attaching a
    // peer to each. Called when the form is first shown.
    virtual void Realize(TForm& form) = 0;
    // The form is being destroyed: its window and widgets go.
    virtual void Unrealize(TForm& form) = 0;
    // Waits for events and handles them: one pass of the event loop. A
    // failure of an event handler comes out of here.
    virtual void ProcessEvents() = 0;
    // The window of a realised form, else null.
    virtual WindowHandle WindowOf(const TForm& form) const = 0;
    // The toolkit was told to end the application.
    virtual bool Terminating() const { return false; }
};

// The application object: the backend, the message boxes and file dialogs,
// the application's window and the terminating flag.
class TApplication {
public:
    TApplication(FormBackend& backend, MessageBoxes& boxes, FileDialogs& files)
        : backend_(backend), boxes_(boxes), files_(files) {}
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    FormBackend& Backend() { return backend_; }
    MessageBoxes& Boxes() { return boxes_; }
    FileDialogs& Files() { return files_; }

    // Handles the next events (one pass of the backend's event loop).
    void HandleMessage() { backend_.ProcessEvents(); }
    bool Terminated() const { return terminated_ || backend_.Terminating(); }
    void Terminate() { terminated_ = true; }

    // The application's window, which owns its forms' windows; a host may
    // lend its own for a while.
    WindowHandle Handle() const { return handle_; }
    void SetHandle(WindowHandle handle) { handle_ = handle; }

private:
    FormBackend& backend_;
    MessageBoxes& boxes_;
    FileDialogs& files_;
    bool terminated_ = false;
    WindowHandle handle_ = nullptr;
};

}  // namespace corvane::forms
