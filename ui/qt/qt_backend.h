// Realises forms of the form layer as Qt Widgets: a top-level window with
// the menu bar and a client area of exactly the form's size, one widget per
// control at the control's geometry. User input goes back to the controls;
// a failing event handler is caught at the Qt boundary (Qt's event loop must
// not be unwound) and rethrown from ProcessEvents.
#pragma once

#include <QFont>
#include <QWidget>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/forms/form.h"

namespace corvane::ui::qt {

class FormWindow;

class QtFormBackend : public forms::FormBackend {
public:
    QtFormBackend();
    ~QtFormBackend() override;

    void Realize(forms::TForm& form) override;
    void Unrealize(forms::TForm& form) override;
    void ProcessEvents() override;
    WindowHandle WindowOf(const forms::TForm& form) const override;

    // The top-level widget of a realised form, or null.
    QWidget* WidgetOf(const forms::TForm& form) const;

    // The Qt font for a form font, made once per family, height and weight.
    const QFont& FontFor(const forms::TFont& font);

    // Runs a call into the form layer from a Qt event; the first failure is
    // kept for ProcessEvents to rethrow.
    void Guard(const std::function<void()>& call);
    bool Terminating() const override { return quitRequested_; }

private:
    class QuitWatcher;
    std::map<const forms::TForm*, FormWindow*> windows_;
    std::map<std::string, QFont> fonts_;
    std::exception_ptr failure_;
    bool quitRequested_ = false;
    std::unique_ptr<QObject> quitWatcher_;
};

// The window handle of a widget's window (its native id).
WindowHandle HandleOf(const QWidget* widget);
// The widget of this process whose window has that handle, or null.
QWidget* WidgetOfHandle(WindowHandle window);

}  // namespace corvane::ui::qt
