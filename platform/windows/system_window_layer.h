// The window layer over the system's own windows (HWND handles): what the
// settings dialog's modal run inside a host needs.
#pragma once

#include "platform/window_layer.h"

namespace corvane::windows {

class SystemWindowLayer : public WindowLayer {
public:
    WindowHandle Parent(WindowHandle window) override;
    WindowHandle Owner(WindowHandle window) override;
    void SetOwner(WindowHandle window, WindowHandle owner) override;

    bool EnumThreadWindows(const std::function<void(WindowHandle)>& visit) override;
    bool Exists(WindowHandle window) override;
    bool IsVisible(WindowHandle window) override;
    bool IsEnabled(WindowHandle window) override;
    void Enable(WindowHandle window, bool enable) override;
    void Hide(WindowHandle window) override;

    WindowHandle ActiveWindow() override;
    void Activate(WindowHandle window) override;

    // The system has no drag operation of its own that a window would need to
    // end: drag-and-drop runs its own loop while the mouse is held.
    void CancelDrag() override {}
    WindowHandle CaptureWindow() override;
    void CancelMode(WindowHandle window) override;
    void ReleaseCapture() override;
    void SetDefaultCursor() override;
};

}  // namespace corvane::windows
