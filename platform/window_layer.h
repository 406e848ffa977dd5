// Questions and commands about windows that a plug-in's modal dialog needs:
// parents and owners, the calling thread's top-level windows, enabling,
// activation and the mouse capture. A windowing backend implements it over
// its own windows and the windows that a host hands over by id; tests use a
// fake.
#pragma once

#include <functional>

#include "platform/message_box.h"

namespace corvane {

class WindowLayer {
public:
    virtual ~WindowLayer() = default;

    // The parent of a window; null for a top-level window or an unknown one.
    virtual WindowHandle Parent(WindowHandle window) = 0;
    // The owner of a top-level window (the window it stays above); null for none.
    virtual WindowHandle Owner(WindowHandle window) = 0;
    virtual void SetOwner(WindowHandle window, WindowHandle owner) = 0;

    // Calls `visit` for every top-level window of the calling thread. False
    // when the windows could not be enumerated.
    virtual bool EnumThreadWindows(const std::function<void(WindowHandle)>& visit) = 0;
    // Whether the handle still designates a window.
    virtual bool Exists(WindowHandle window) = 0;
    virtual bool IsVisible(WindowHandle window) = 0;
    virtual bool IsEnabled(WindowHandle window) = 0;
    virtual void Enable(WindowHandle window, bool enable) = 0;
    virtual void Hide(WindowHandle window) = 0;

    virtual WindowHandle ActiveWindow() = 0;
    virtual void Activate(WindowHandle window) = 0;

    // Ends a drag-and-drop operation in progress.
    virtual void CancelDrag() = 0;
    // The window that holds the mouse capture, or null.
    virtual WindowHandle CaptureWindow() = 0;
    // Tells a window to leave any mode it is in (capture, menu, drag).
    virtual void CancelMode(WindowHandle window) = 0;
    virtual void ReleaseCapture() = 0;
    virtual void SetDefaultCursor() = 0;
};

// The outermost ancestor of a window, found by asking for the parent until
// there is none; the window itself when it has no parent.
WindowHandle TopLevelWindow(WindowLayer& windows, WindowHandle window);

}  // namespace corvane
