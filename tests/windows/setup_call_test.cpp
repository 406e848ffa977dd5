// The setup call of the Windows module over a real host window: the dialog is
// the system's own window with the system's controls, and a scripted user
// presses its buttons with the messages a click sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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
    // The dialog as it showed, and where its preview pane is in that picture.
    WindowPicture shown;
    RECT pane{};
    bool hostEnabledWhileOpen = true;
    int ticks = 0;
    // The text of the message box it answered.
    std::wstring boxText;
    // Where the dialog showed, frame included.
    RECT dialogRect{};
};
ScriptedUser user;

std::wstring CaptionOf(HWND window) {
    wchar_t caption[512] = {};
    GetWindowTextW(window, caption, 512);
    return caption;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

struct WindowSearch {
    bool (*matches)(HWND);
    HWND found = nullptr;
};

BOOL CALLBACK TestWindow(HWND window, LPARAM search) {
    auto& s = *reinterpret_cast<WindowSearch*>(search);
    if (!s.matches(window)) return TRUE;
    s.found = window;
    return FALSE;
}

// The first of this thread's windows, or of `parent`'s descendants when it
// is given, that `matches`; null when none does.
HWND FirstWindow(HWND parent, bool (*matches)(HWND)) {
    WindowSearch search{matches};
    if (parent != nullptr) {
        EnumChildWindows(parent, TestWindow, LPARAM(&search));
    } else {
        EnumThreadWindows(GetCurrentThreadId(), TestWindow, LPARAM(&search));
    }
    return search.found;
}

HWND SettingsDialog() {
    return FirstWindow(nullptr, [](HWND w) { return IsWindowVisible(w) && CaptionOf(w) == L"Filter: Corvane"; });
}

// The system's message box of this thread, if one shows.
HWND MessageBoxWindow() {
    return FirstWindow(nullptr, [](HWND w) { return IsWindowVisible(w) && ClassOf(w) == L"#32770"; });
}

// The preview pane's paint box inside `dialog`, in the dialog window's
// coordinates; empty when there is none.
RECT PreviewPane(HWND dialog) {
    HWND box = FirstWindow(dialog, [](HWND w) { return ClassOf(w) == L"CorvanePaintBox"; });
    RECT pane{}, frame{};
    if (box == nullptr || !GetWindowRect(box, &pane) || !GetWindowRect(dialog, &frame)) return RECT{};
    OffsetRect(&pane, -frame.left, -frame.top);
    return pane;
}

void CALLBACK PressWhenShown(HWND, UINT, UINT_PTR, DWORD) {
    // A message box is read and answered with OK.
    if (HWND box = MessageBoxWindow()) {
        for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
            user.boxText += CaptionOf(c) + L"\n";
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
    user.shown = ReadWindow(dialog);
    user.pane = PreviewPane(dialog);
    if (!user.capture.empty()) user.captured = WriteBmp(user.shown, user.capture);
    HWND button = FindWindowExW(dialog, nullptr, L"BUTTON", user.button);
    if (button == nullptr) return;
    user.hostEnabledWhileOpen = IsWindowEnabled(user.host) != FALSE;
    user.pressed = true;
    PostMessageW(button, BM_CLICK, 0, 0);
}

// The frame that the host serves the preview: ffmpeg's test picture with
// grain, and the same picture without; BGRA, top line first. Both are made at
// build time, larger than the pane, so that at 100 % the pane shows the frame
// pixel for pixel.
constexpr int kFrameWidth = CORVANE_PREVIEW_WIDTH, kFrameHeight = CORVANE_PREVIEW_HEIGHT;

WindowPicture ReadFrame(const char* path) {
    std::ifstream in(path, std::ios::binary);
    WindowPicture frame{kFrameWidth, kFrameHeight, {std::istreambuf_iterator<char>(in), {}}};
    if (frame.bgra.size() != size_t(kFrameWidth) * kFrameHeight * 4) frame = {};
    return frame;
}

WindowPicture Region(const WindowPicture& p, int left, int top, int width, int height) {
    WindowPicture region{width, height, {}};
    for (int y = top; y < top + height; ++y) region.bgra.insert(region.bgra.end(), p.At(left, y), p.At(left + width, y));
    return region;
}

// The mean difference per colour byte between the columns [first, end) of
// `pane` and the part of `frame` at `at`.
double MeanDifference(const WindowPicture& pane, int first, int end, const WindowPicture& frame, POINT at) {
    double sum = 0;
    for (int y = 0; y < pane.height; ++y) {
        for (int x = first; x < end; ++x) {
            const uint8_t *p = pane.At(x, y), *f = frame.At(at.x + x, at.y + y);
            for (int c = 0; c < 3; ++c) sum += std::abs(int(p[c]) - int(f[c]));
        }
    }
    return sum / (3.0 * pane.height * (end - first));
}

// The mean difference per colour byte between neighbours in a row, over the
// columns [first, end) of `pane`: grain raises it, filtering lowers it.
double Roughness(const WindowPicture& pane, int first, int end) {
    double sum = 0;
    for (int y = 0; y < pane.height; ++y) {
        for (int x = first; x + 1 < end; ++x) {
            for (int c = 0; c < 3; ++c) sum += std::abs(int(pane.At(x, y)[c]) - int(pane.At(x + 1, y)[c]));
        }
    }
    return sum / (3.0 * pane.height * (end - first - 1));
}

// Where the left half of `pane` sits in `frame`: the part nearest to it
// around the frame's centre, where the preview opens.
POINT LeftHalfIn(const WindowPicture& pane, const WindowPicture& frame) {
    const int centreX = (frame.width - pane.width) / 2, centreY = (frame.height - pane.height) / 2;
    POINT best{centreX, centreY};
    double nearest = 1e9;
    for (int y = std::max(0, centreY - 4); y <= std::min(frame.height - pane.height, centreY + 4); ++y) {
        for (int x = std::max(0, centreX - 4); x <= std::min(frame.width - pane.width, centreX + 4); ++x) {
            const double d = MeanDifference(pane, 0, pane.width / 2, frame, POINT{x, y});
            if (d < nearest) nearest = d, best = POINT{x, y};
        }
    }
    return best;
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

    // The grainy frame as the source buffer, stored bottom-up as hosts keep
    // frames; settings that filter firmly, with the preview at 100 %.
    void ServeFrame(hostkit::FilterInstance& instance) {
        const size_t row = size_t(kFrameWidth) * 4;
        hostFrame.resize(noisy.bgra.size());
        for (int y = 0; y < kFrameHeight; ++y) {
            std::memcpy(&hostFrame[(kFrameHeight - 1 - y) * row], noisy.At(0, y), row);
        }
        instance.SetSource(hostFrame.data(), kFrameWidth, kFrameHeight, int32_t(row));
        TFilterSettings& block = *instance.settings();
        block = BuiltInSettings();
        block.LuminanceLevel = block.ColorLevel = 64;
        block.PreviewScaleX = block.PreviewScaleY = 1.0f;
    }

    const WindowPicture clean = ReadFrame(CORVANE_PREVIEW_CLEAN), noisy = ReadFrame(CORVANE_PREVIEW_NOISY);
    std::vector<uint8_t> hostFrame;
    HWND host = CreateWindowExW(0, L"STATIC", L"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    UINT_PTR timer = 0;
};

TEST_F(SetupOverHostWindow, OkClosesTheDialogAndGivesTheHostItsWindowBack) {
    hostkit::FilterInstance instance(*plugin_);
    ASSERT_EQ(instance.Call(host::kSelectorSetup), 0);  // the default block
    SetActiveWindow(host);
    EXPECT_EQ(instance.Call(host::kSelectorSetup), 0);
    EXPECT_TRUE(user.pressed);
    // Either module's modal run switches the host's windows off while the
    // dialog is open (the 64-bit one its own, the 32-bit one the form's).
    EXPECT_FALSE(user.hostEnabledWhileOpen);
    EXPECT_TRUE(IsWindowEnabled(host));
    EXPECT_EQ(GetActiveWindow(), host);
}

// The preview shows the host's frame, upright and in its place: the left
// half with its grain, the right half filtered (smoother, and still the
// picture).
TEST_F(SetupOverHostWindow, ThePreviewShowsTheHostsFrameBeforeAndAfter) {
    ASSERT_FALSE(noisy.bgra.empty() || clean.bgra.empty()) << CORVANE_PREVIEW_NOISY;
    HDC screen = GetDC(nullptr);
    const int depth = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    ASSERT_GE(depth, 24) << "the preview's colours need a true-colour display";
    hostkit::FilterInstance instance(*plugin_);
    ASSERT_EQ(instance.Call(host::kSelectorSetup), 0);
    ServeFrame(instance);
    user.capture = CORVANE_CAPTURE_FILE;
    EXPECT_EQ(instance.Call(host::kSelectorSetup), 0);
    ASSERT_TRUE(user.captured) << user.capture;

    const RECT& r = user.pane;
    ASSERT_TRUE(r.right - r.left > 8 && r.bottom - r.top > 8);
    const WindowPicture pane = Region(user.shown, r.left, r.top, r.right - r.left, r.bottom - r.top);
    // The grain of the frame, measured against the frame without it.
    const double grain = MeanDifference(noisy, 0, noisy.width, clean, POINT{0, 0});
    const POINT at = LeftHalfIn(pane, clean);
    const int half = pane.width / 2, after = half + 1;  // the right half from the column after the dividing line
    const double beforeToClean = MeanDifference(pane, 0, half, clean, at);
    const double afterToClean = MeanDifference(pane, after, pane.width, clean, at);
    const double beforeRough = Roughness(pane, 0, half), afterRough = Roughness(pane, after, pane.width);
    std::printf("preview: grain %.1f; left half to the clean frame %.1f, roughness %.1f; right half %.1f, %.1f\n", grain,
                beforeToClean, beforeRough, afterToClean, afterRough);
    // The preview may stretch the frame by a pixel, which the clean picture
    // hardly shows.
    EXPECT_GT(beforeToClean, 0.7 * grain) << "the left half is not the frame as the host has it";
    EXPECT_LT(beforeToClean, 1.5 * grain) << "the left half is not the host's frame";
    EXPECT_LT(afterToClean, 2.5 * grain) << "the right half is not the host's frame";
    EXPECT_LT(afterRough, 0.7 * beforeRough) << "the right half is not filtered";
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
