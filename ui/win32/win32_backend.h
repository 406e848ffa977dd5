// Realises forms of the form layer with the system's own controls: a
// top-level window per form (its client area exactly the form's size, below
// the menu bar) and one child window per control at the control's place in
// the form. Input reaches the controls through the form's window procedure
// and the modal run's message loop; a failing event handler is caught at the
// window procedure (the system's dispatch must not be unwound) and rethrown
// from ProcessEvents.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/forms/form.h"

namespace corvane::ui::win32 {

class FormWindow;
class Peer;

class Win32FormBackend : public forms::FormBackend {
public:
    Win32FormBackend();
    ~Win32FormBackend() override;

    void Realize(forms::TForm& form) override;
    void Unrealize(forms::TForm& form) override;
    void ProcessEvents() override;
    WindowHandle WindowOf(const forms::TForm& form) const override;
    bool Terminating() const override { return quitRequested_; }

    // The window of a realised control (the form's own for a form), or null.
    WindowHandle ControlWindow(const forms::TControl& control) const;

    // A font handle for a form font, made once per family, height and weight.
    void* FontFor(const forms::TFont& font);

    // Runs a call into the form layer from a window procedure; the first
    // failure is kept for ProcessEvents to rethrow.
    void Guard(const std::function<void()>& call);

    // The peers of the control windows, for the message loop's input.
    void Register(void* window, Peer* peer);
    void Forget(void* window);
    Peer* PeerOf(void* window) const;

private:
    bool PreTranslate(void* message);

    std::map<const forms::TForm*, std::unique_ptr<FormWindow>> windows_;
    std::map<void*, Peer*> peers_;
    std::map<std::string, void*> fonts_;
    std::exception_ptr failure_;
    bool quitRequested_ = false;
};

}  // namespace corvane::ui::win32
