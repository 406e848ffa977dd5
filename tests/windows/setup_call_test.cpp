// The setup call of the Windows module over a real host window: the dialog is
// the system's own window with the system's controls, and a scripted user
// presses its buttons with the messages a click sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "abi/host_record.h"
#include "hostkit/filter_instance.h"
#include "plugin_host.h"
// After the headers that name key codes: the system's macros share the names.
#include <windows.h>

#include "window_capture.h"

namespace corvane::testing {
namespace {

// What the scripted user saw and does: presses `button` in the settings
// dialog as soon as it shows, answers a message box with OK.
struct ScriptedUser {
    HWND host = nullptr;
    const wchar_t* button = L"OK";
    bool seen = false, pressed = false;
    // Where to leave a picture of the dialog, if anywhere.
    std::string capture;
    bool captured = false;
    bool hostEnabledWhileOpen = true;
    int ticks = 0;
    // The text of the message box it answered.
    std::wstring boxText;
    // Where the dialog showed, frame included.
    RECT dialogRect{};
};
ScriptedUser user;

HWND SettingsDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t caption[64] = {};
            GetWindowTextW(window, caption, 64);
            if (!IsWindowVisible(window) || std::wcscmp(caption, L"Filter: Corvane") != 0) return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        LPARAM(&found));
    return found;
}

// The system's message box of this thread, if one shows.
HWND MessageBoxWindow() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (!IsWindowVisible(window) || std::wcscmp(name, L"#32770") != 0) return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        LPARAM(&found));
    return found;
}

void CALLBACK PressWhenShown(HWND, UINT, UINT_PTR, DWORD) {
    // A message box is read and answered with OK.
    if (HWND box = MessageBoxWindow()) {
        for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
            wchar_t text[512] = {};
            GetWindowTextW(c, text, 512);
            user.boxText += std::wstring(text) + L"\n";
        }
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        return;
    }
    HWND dialog = SettingsDialog();
    // A dialog that never shows, or never closes, ends the host's run too.
    if (++user.ticks > 100 && dialog != nullptr) PostMessageW(dialog, WM_CLOSE, 0, 0);
    if (dialog == nullptr || user.pressed) return;
    // One tick after it showed, the dialog has painted.
    if (!user.seen) {
        user.seen = true;
        GetWindowRect(dialog, &user.dialogRect);
        return;
    }
    if (!user.capture.empty()) user.captured = CaptureWindow(dialog, user.capture);
    HWND button = FindWindowExW(dialog, nullptr, L"BUTTON", user.button);
    if (button == nullptr) return;
    user.hostEnabledWhileOpen = IsWindowEnabled(user.host) != FALSE;
    user.pressed = true;
    PostMessageW(button, BM_CLICK, 0, 0);
}

class SetupOverHostWindow : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        user = ScriptedUser{};
        user.host = host;
        hostkit::SetMainWindow(int32_t(intptr_t(host)));
        timer = SetTimer(nullptr, 0, 100, PressWhenShown);
    }
    void TearDown() override {
        KillTimer(nullptr, timer);
        hostkit::SetMainWindow(0);
        DestroyWindow(host);
    }

    HWND host = CreateWindowExW(0, L"STATIC", L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    UINT_PTR timer = 0;
};

TEST_F(SetupOverHostWindow, OkClosesTheDialogAndGivesTheHostItsWindowBack) {
    hostkit::FilterInstance instance(*plugin_);
    ASSERT_EQ(instance.Call(host::kSelectorSetup), 0);  // the default block
    SetActiveWindow(host);
    user.capture = CORVANE_CAPTURE_FILE;
    EXPECT_EQ(instance.Call(host::kSelectorSetup), 0);
    EXPECT_TRUE(user.pressed);
    EXPECT_TRUE(user.captured) << user.capture;
    EXPECT_FALSE(user.hostEnabledWhileOpen);
    EXPECT_TRUE(IsWindowEnabled(host));
    EXPECT_EQ(GetActiveWindow(), host);
}

TEST_F(SetupOverHostWindow, CancelLeavesTheSettingsAsTheyWere) {
    hostkit::FilterInstance instance(*plugin_);
    ASSERT_EQ(instance.Call(host::kSelectorSetup), 0);
    instance.settings()->SpotSize = 2;
    std::vector<uint8_t> before(sizeof(TFilterSettings));
    std::memcpy(before.data(), instance.settings(), before.size());
    user.button = L"Cancel";
    EXPECT_EQ(instance.Call(host::kSelectorSetup), 0);
    EXPECT_TRUE(user.pressed);
    EXPECT_EQ(std::memcmp(instance.settings(), before.data(), before.size()), 0);
    EXPECT_TRUE(IsWindowEnabled(host));
}

// However far the host's window lies off the screen, the dialog opens wholly
// inside the work area of the host's monitor.
TEST_F(SetupOverHostWindow, TheDialogOpensWhollyInTheWorkAreaBesideAHostOffTheScreen) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(host, MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT work = monitor.rcWork;
    hostkit::FilterInstance instance(*plugin_);
    ASSERT_EQ(instance.Call(host::kSelectorSetup), 0);
    struct Case {
        const char* what;
        int x, y;
    };
    for (const Case& c : {Case{"mostly off the top left corner", work.left - 300, work.top - 200},
                          Case{"half off the bottom right", work.right - 200, work.bottom - 150}}) {
        SCOPED_TRACE(c.what);
        SetWindowPos(host, nullptr, c.x, c.y, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
        user.seen = user.pressed = false;
        user.ticks = 0;
        user.button = L"Cancel";
        EXPECT_EQ(instance.Call(host::kSelectorSetup), 0);
        ASSERT_TRUE(user.pressed);
        const RECT& r = user.dialogRect;
        EXPECT_GE(r.left, work.left);
        EXPECT_GE(r.top, work.top);
        EXPECT_LE(r.right, work.right);
        EXPECT_LE(r.bottom, work.bottom);
        // It meets the edges the host lies beyond.
        if (c.x < work.left) {
            EXPECT_EQ(r.left, work.left);
        }
        if (c.y < work.top) {
            EXPECT_EQ(r.top, work.top);
        }
        if (c.x > work.left) {
            EXPECT_EQ(r.right, work.right);
        }
        if (c.y > work.top) {
            EXPECT_EQ(r.bottom, work.bottom);
        }
    }
}

char** NoHandle(int32_t) { return nullptr; }

// The host has no memory for the settings block: the user is told in the
// system's message box, and the host gets -100.
TEST_F(SetupOverHostWindow, AHostWithoutMemoryForTheBlockIsToldInABox) {
    hostkit::FilterInstance instance(*plugin_);
    instance.memorySuite().newHandle.set(&NoHandle);
    EXPECT_EQ(instance.Call(host::kSelectorInitSettings), host::kResultUnhandled);
    EXPECT_EQ(instance.Call(host::kSelectorSetup), host::kResultUnhandled);
    EXPECT_NE(user.boxText.find(L"ShowModal Except fsSetup Handle"), std::wstring::npos);
    EXPECT_TRUE(instance.record().settings.isNull());
    EXPECT_FALSE(user.pressed);
}

}  // namespace
}  // namespace corvane::testing
