// The window layer over Qt: windows of this process are Qt widgets found by
// their native id; other windows (a host of another toolkit hands over its
// X11 window by its 32-bit id) are reached through the X server.
#pragma once

#include <map>

#include "platform/window_layer.h"

class QWindow;

namespace corvane::ui::qt {

class QtWindowLayer : public WindowLayer {
public:
    QtWindowLayer() = default;
    ~QtWindowLayer() override;
    QtWindowLayer(const QtWindowLayer&) = delete;
    QtWindowLayer& operator=(const QtWindowLayer&) = delete;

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
    void CancelDrag() override;
    WindowHandle CaptureWindow() override;
    void CancelMode(WindowHandle window) override;
    void ReleaseCapture() override;
    void SetDefaultCursor() override;

private:
    // The Qt window of a handle: a widget's window, or a wrapper of a
    // foreign X11 window kept while this layer lives.
    QWindow* WindowOf(WindowHandle window);

    std::map<WindowHandle, QWindow*> foreign_;
};

}  // namespace corvane::ui::qt
