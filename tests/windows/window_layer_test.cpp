// The window layer on real windows of this thread: what the settings
// dialog's modal run asks and does over a host's window.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/windows/system_window_layer.h"

namespace corvane {
namespace {

// Counts WM_CANCELMODE messages reaching any window of the test class; reset just before the call
// that is counted.
int cancelModeMessages = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CANCELMODE) ++cancelModeMessages;
    return DefWindowProcW(window, message, w, l);
}

// A host window, a dialog-like top-level window and a child of the host.
class SystemWindows : public ::testing::Test {
protected:
    // RegisterClassW's result is not checked: in later tests the class already exists, and the
    // windows are made from it all the same.
    void SetUp() override {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = CountingProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"CorvaneTestWindow";
        RegisterClassW(&windowClass);
        // The host is a visible top-level window, the dialog a hidden popup, and the child a
        // visible child of the host.
        host_ = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr);
        dialog_ = Make(WS_POPUP, nullptr);
        child_ = Make(WS_CHILD | WS_VISIBLE, host_);
        ASSERT_TRUE(host_ && dialog_ && child_) << "no window could be made (error " << GetLastError() << ")";
    }
    void TearDown() override {
        // IsWindow skips handles that a test has already destroyed, such as the dialog in
        // EnablingVisibilityAndExistence.
        for (HWND window : {child_, dialog_, host_}) {
            if (IsWindow(window)) DestroyWindow(window);
        }
    }
    static HWND Make(DWORD style, HWND parent) {
        return CreateWindowExW(0, L"CorvaneTestWindow", L"", style, 10, 10, 200, 100, parent, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }
    // Collects every window that the layer's enumeration reports, and checks that the enumeration
    // itself succeeded.
    std::vector<WindowHandle> ThreadWindows() {
        std::vector<WindowHandle> seen;
        EXPECT_TRUE(layer_.EnumThreadWindows([&](WindowHandle w) { seen.push_back(w); }));
        return seen;
    }
    static bool Holds(const std::vector<WindowHandle>& list, HWND window) {
        return std::find(list.begin(), list.end(), window) != list.end();
    }

    windows::SystemWindowLayer layer_;
    HWND host_ = nullptr, dialog_ = nullptr, child_ = nullptr;
};

TEST_F(SystemWindows, ParentsOwnersAndTheThreadsTopLevelWindows) {
    EXPECT_EQ(layer_.Parent(child_), host_);
    EXPECT_EQ(layer_.Parent(host_), nullptr);
    // From the child, the walk up through parents stops at the host, which has none.
    EXPECT_EQ(TopLevelWindow(layer_, child_), host_);

    layer_.SetOwner(dialog_, host_);
    EXPECT_EQ(layer_.Owner(dialog_), host_);
    EXPECT_EQ(layer_.Parent(dialog_), nullptr);  // owned, still top-level
    layer_.SetOwner(dialog_, nullptr);
    EXPECT_EQ(layer_.Owner(dialog_), nullptr);

    const std::vector<WindowHandle> seen = ThreadWindows();
    EXPECT_TRUE(Holds(seen, host_));
    EXPECT_TRUE(Holds(seen, dialog_));
    // Only top-level windows are listed, so the host's child is absent.
    EXPECT_FALSE(Holds(seen, child_));
}

TEST_F(SystemWindows, EnablingVisibilityAndExistence) {
    EXPECT_TRUE(layer_.IsEnabled(host_));
    layer_.Enable(host_, false);
    EXPECT_FALSE(layer_.IsEnabled(host_));
    layer_.Enable(host_, true);
    EXPECT_TRUE(layer_.IsEnabled(host_));

    EXPECT_TRUE(layer_.IsVisible(host_));
    EXPECT_FALSE(layer_.IsVisible(dialog_));
    layer_.Hide(host_);
    EXPECT_FALSE(layer_.IsVisible(host_));

    EXPECT_TRUE(layer_.Exists(dialog_));
    DestroyWindow(dialog_);
    EXPECT_FALSE(layer_.Exists(dialog_));
    // A null handle counts as a window that does not exist.
    EXPECT_FALSE(layer_.Exists(nullptr));
}

TEST_F(SystemWindows, CaptureIsCancelledAndReleased) {
    SetCapture(host_);
    EXPECT_EQ(layer_.CaptureWindow(), host_);
    cancelModeMessages = 0;
    // The counter is read right after the call returns, so the message must reach the window
    // procedure before then.
    layer_.CancelMode(layer_.CaptureWindow());
    EXPECT_EQ(cancelModeMessages, 1);
    layer_.ReleaseCapture();
    EXPECT_EQ(layer_.CaptureWindow(), nullptr);
}

TEST_F(SystemWindows, ActivationGoesWhereItIsSent) {
    ShowWindow(dialog_, SW_SHOW);
    // The dialog is made visible first, then each activation is read back through ActiveWindow.
    layer_.Activate(dialog_);
    EXPECT_EQ(layer_.ActiveWindow(), dialog_);
    layer_.Activate(host_);
    EXPECT_EQ(layer_.ActiveWindow(), host_);
}

}  // namespace
}  // namespace corvane
