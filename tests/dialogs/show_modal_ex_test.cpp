// The 64-bit module's modal run over a fake window layer.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "profiles/profile_store.h"
#include "tests/dialogs/dialog_test_env.h"
#include "ui/dialogs/settings_dialog.h"
#include "tests/support/fake_window_layer.h"
#include "ui/forms/scripted_backend.h"

namespace corvane::ui {
namespace {

class ShowModalEx : public DialogTestEnv, public ::testing::Test {
protected:
    // The four top-level windows cover each case: an enabled host, a window already disabled, a
    // hidden one and an enabled palette; the host starts out active.
    ShowModalEx() {
        // The realized dialog is registered with no parent, so its owner reads as whatever
        // ShowModalEx sets.
        backend.OnRealize = [this](TForm&, WindowHandle w) { windows.windows[w] = {false, true, nullptr, nullptr}; };
        windows.AddTopLevel(kHost, true, true);
        windows.AddTopLevel(kToolbox, true, false);  // already disabled
        windows.AddTopLevel(kHidden, false, true);
        windows.AddTopLevel(kPalette, true, true);
        windows.active = kHost;
        dialog.FSettings = BuiltInSettings();
    }

    // Checks made while the dialog runs.
    void ExpectHostDisabledAndDialogOwned() {
        EXPECT_TRUE(dialog.Modal());
        EXPECT_TRUE(dialog.Visible());
        EXPECT_FALSE(windows.windows[kHost].enabled);
        EXPECT_FALSE(windows.windows[kPalette].enabled);
        EXPECT_TRUE(windows.windows[kHidden].enabled);
        EXPECT_EQ(windows.Owner(dialog.Handle()), kHost);
    }
    // After the run the owner link is cleared again, and the toolbox keeps the state it had
    // before.
    void ExpectRestored() {
        EXPECT_FALSE(dialog.Modal());
        EXPECT_FALSE(dialog.Visible());
        EXPECT_TRUE(windows.windows[kHost].enabled);
        EXPECT_FALSE(windows.windows[kToolbox].enabled);  // it never entered the list
        EXPECT_EQ(windows.Owner(dialog.Handle()), nullptr);
    }

    static inline const WindowHandle kHost = W(1), kToolbox = W(2), kHidden = W(3), kPalette = W(4);
    FakeWindowLayer windows;
    TFMSettings dialog{app, DialogFlavour::Module64};
};

TEST_F(ShowModalEx, DisablesTheThreadsWindowsWhileOpenAndActivatesTheOwnerAfterwards) {
    // The palette holds the mouse capture, so the log starts with "cancel mode 4" and the capture
    // release before any window is disabled.
    windows.capture = kPalette;
    backend.Post([&] {
        ExpectHostDisabledAndDialogOwned();
        // The dialog is made active before it closes, and afterwards the host is expected to be
        // active.
        windows.active = dialog.Handle();
        dialog.BOk.Click();
    });
    EXPECT_EQ(dialog.ShowModalEx(kHost, windows), mrOk);
    ExpectRestored();
    EXPECT_TRUE(windows.windows[kPalette].enabled);
    EXPECT_EQ(windows.active, kHost);
    // Drag, capture and cursor cleanup come first, the windows are disabled as 1 then 4 and
    // enabled in reverse order as 4 then 1, and the host is activated last.
    EXPECT_EQ(windows.log, (std::vector<std::string>{"cancel drag", "cancel mode 4", "release capture",
                                                     "default cursor", "disable 1", "disable 4", "enable 4",
                                                     "enable 1", "activate 1"}));
}

TEST_F(ShowModalEx, LeavesTheOwnerAloneWhenTheUserWentElsewhere) {
    backend.Post([&] {
        // When another window is active at close, the active window is left as it is and the host
        // is not activated.
        windows.active = W(99);  // another application's window
        dialog.BCancel.Click();
    });
    EXPECT_EQ(dialog.ShowModalEx(kHost, windows), mrCancel);
    ExpectRestored();
    EXPECT_EQ(windows.active, W(99));
}

TEST_F(ShowModalEx, SkipsWindowsDestroyedMeanwhile) {
    backend.Post([&] {
        // The palette is destroyed while it is disabled; because the fake throws on a missing
        // window, an mrOk result shows the enable step skips it.
        windows.windows.erase(kPalette);
        windows.active = dialog.Handle();
        dialog.BOk.Click();
    });
    EXPECT_EQ(dialog.ShowModalEx(kHost, windows), mrOk);  // the fake throws on a missing window
    ExpectRestored();
}

TEST_F(ShowModalEx, AThrowingHandlerStillRestoresEverything) {
    // The handler is replaced before the run, so the exception comes from inside the modal loop
    // while the host and palette are disabled.
    dialog.BApply.OnClick = [](TControl&) { throw std::runtime_error("handler failed"); };
    backend.Post([&] {
        ExpectHostDisabledAndDialogOwned();
        dialog.BApply.Click();
    });
    EXPECT_THROW(dialog.ShowModalEx(kHost, windows), std::runtime_error);
    ExpectRestored();
    EXPECT_TRUE(windows.windows[kPalette].enabled);
    EXPECT_EQ(windows.active, kHost);
}

TEST_F(ShowModalEx, ATerminatingApplicationEndsWithCancel) {
    // Terminating the application during the modal loop ends the run with mrCancel rather than an
    // exception.
    backend.Post([&] { app.Terminate(); });
    EXPECT_EQ(dialog.ShowModalEx(kHost, windows), mrCancel);
    ExpectRestored();
}

TEST_F(ShowModalEx, FailedEnumerationEnablesTheCollectedWindowsAgain) {
    // When enumeration fails, ShowModalEx throws; any windows collected before the failure are
    // enabled again, the list ends empty, and the dialog is neither shown nor modal.
    windows.failEnumeration = true;
    EXPECT_THROW(dialog.ShowModalEx(kHost, windows), std::runtime_error);
    EXPECT_TRUE(windows.windows[kHost].enabled);
    EXPECT_TRUE(windows.windows[kPalette].enabled);
    EXPECT_FALSE(dialog.Visible());
    EXPECT_FALSE(dialog.Modal());
    EXPECT_TRUE(dialog.FDisabledWindows.empty());
}

// W(1) has a default entry with no parent; W(3) leads through W(2) to W(1), and a window with no
// parent is its own top-level window.
TEST(TopLevelWindow, FollowsParentsToTheOutermostWindow) {
    FakeWindowLayer windows;
    windows.windows[W(1)] = {};
    windows.windows[W(2)] = {true, true, W(1), nullptr};
    windows.windows[W(3)] = {true, true, W(2), nullptr};
    EXPECT_EQ(TopLevelWindow(windows, W(3)), W(1));
    EXPECT_EQ(TopLevelWindow(windows, W(1)), W(1));
    // Giving W(1) the parent W(3) makes the chain 1, 3, 2, 1; the call only has to return, so its
    // result is not checked.
    windows.windows[W(1)].parent = W(3);  // a loop ends instead of hanging
    (void)TopLevelWindow(windows, W(3));
}

}  // namespace
}  // namespace corvane::ui
