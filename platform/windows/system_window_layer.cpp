#include "platform/windows/system_window_layer.h"

#include <windows.h>

namespace corvane::windows {

namespace {

HWND Hwnd(WindowHandle window) { return static_cast<HWND>(window); }

BOOL CALLBACK VisitWindow(HWND window, LPARAM visitor) {
    (*reinterpret_cast<const std::function<void(WindowHandle)>*>(visitor))(window);
    return TRUE;  // the enumeration always goes on
}

}  // namespace

// GetParent would answer the owner for an owned top-level window; only a
// child window has a parent here.
WindowHandle SystemWindowLayer::Parent(WindowHandle window) {
    if (window == nullptr || (GetWindowLongPtrW(Hwnd(window), GWL_STYLE) & WS_CHILD) == 0) return nullptr;
    return GetAncestor(Hwnd(window), GA_PARENT);
}

WindowHandle SystemWindowLayer::Owner(WindowHandle window) { return GetWindow(Hwnd(window), GW_OWNER); }

void SystemWindowLayer::SetOwner(WindowHandle window, WindowHandle owner) {
    SetWindowLongPtrW(Hwnd(window), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
}

bool SystemWindowLayer::EnumThreadWindows(const std::function<void(WindowHandle)>& visit) {
    // A thread without windows makes the enumeration report FALSE with no
    // error: that is an empty list, not a failure.
    SetLastError(ERROR_SUCCESS);
    if (::EnumThreadWindows(GetCurrentThreadId(), VisitWindow, reinterpret_cast<LPARAM>(&visit))) return true;
    return GetLastError() == ERROR_SUCCESS;
}

bool SystemWindowLayer::Exists(WindowHandle window) { return window != nullptr && IsWindow(Hwnd(window)); }
bool SystemWindowLayer::IsVisible(WindowHandle window) { return IsWindowVisible(Hwnd(window)); }
bool SystemWindowLayer::IsEnabled(WindowHandle window) { return IsWindowEnabled(Hwnd(window)); }
void SystemWindowLayer::Enable(WindowHandle window, bool enable) { EnableWindow(Hwnd(window), enable); }
void SystemWindowLayer::Hide(WindowHandle window) { ShowWindow(Hwnd(window), SW_HIDE); }

WindowHandle SystemWindowLayer::ActiveWindow() { return GetActiveWindow(); }
void SystemWindowLayer::Activate(WindowHandle window) { SetActiveWindow(Hwnd(window)); }

WindowHandle SystemWindowLayer::CaptureWindow() { return GetCapture(); }
void SystemWindowLayer::CancelMode(WindowHandle window) { SendMessageW(Hwnd(window), WM_CANCELMODE, 0, 0); }
void SystemWindowLayer::ReleaseCapture() { ::ReleaseCapture(); }
void SystemWindowLayer::SetDefaultCursor() { SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW))); }

}  // namespace corvane::windows
