// The 64-bit module's modal run (ShowModalEx) over real windows of this
// thread: a host window and a tool window the host had already disabled. The
// dialog's window is a real window too; the user is scripted.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "platform/user_folders.h"
#include "platform/windows/system_window_layer.h"
#include "profiles/profile_store.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/dialogs/settings_run.h"
#include "ui/forms/file_dialogs.h"
#include "ui/forms/scripted_backend.h"
// After the form layer: its key codes share names with the system's macros.
#include <windows.h>

namespace corvane::ui {
namespace {

// The scripted event loop, with a real (plain, invisible) window per form.
class RealWindowBackend : public forms::ScriptedBackend {
public:
    void Realize(forms::TForm& form) override {
        windows_[&form] = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
    }
    // The realised settings dialog, for the scripted user.
    TFMSettings* Settings() const {
        for (const auto& [form, window] : windows_) {
            if (auto* dialog = dynamic_cast<TFMSettings*>(const_cast<forms::TForm*>(form))) return dialog;
        }
        return nullptr;
    }
    void Unrealize(forms::TForm& form) override {
        const auto it = windows_.find(&form);
        if (it == windows_.end()) return;
        DestroyWindow(it->second);
        windows_.erase(it);
    }
    WindowHandle WindowOf(const forms::TForm& form) const override {
        const auto it = windows_.find(&form);
        return it == windows_.end() ? nullptr : it->second;
    }

private:
    std::map<const forms::TForm*, HWND> windows_;
};

HWND TopLevel(bool enabled) {
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    EnableWindow(window, enabled);
    return window;
}

class ModalRunOverHost : public ::testing::Test {
protected:
    ModalRunOverHost() { dialog.FSettings = BuiltInSettings(); }
    ~ModalRunOverHost() override {
        DestroyWindow(host);
        DestroyWindow(toolbox);
        // Closing the dialog wrote the default settings file of the user's
        // profile folder; other tests of the prefix start without it.
        std::error_code ignored;
        std::filesystem::remove_all(GetAppDataFolder() + "\\Tarnwell", ignored);
    }

    RealWindowBackend backend;
    ScriptedMessageBoxes boxes;
    forms::ScriptedFileDialogs files;
    forms::TApplication app{backend, boxes, files};
    TFMSettings dialog{app, DialogFlavour::Module64};
    windows::SystemWindowLayer layer;
    HWND host = TopLevel(true);
    HWND toolbox = TopLevel(false);
};

TEST_F(ModalRunOverHost, HostIsDisabledWhileTheDialogRunsAndEnabledAndActiveAfterOk) {
    ASSERT_TRUE(host && toolbox);
    SetActiveWindow(host);
    bool checkedWhileOpen = false;
    backend.Post([&] {
        HWND own = static_cast<HWND>(dialog.Handle());
        EXPECT_FALSE(IsWindowEnabled(host));
        EXPECT_FALSE(IsWindowEnabled(toolbox));
        EXPECT_EQ(GetWindow(own, GW_OWNER), host);
        ShowWindow(own, SW_SHOW);  // the user works in the dialog
        SetActiveWindow(own);
        checkedWhileOpen = true;
        dialog.BOk.Click();
    });
    EXPECT_EQ(dialog.ShowModalEx(host, layer), mrOk);
    EXPECT_TRUE(checkedWhileOpen);
    EXPECT_TRUE(IsWindowEnabled(host));
    EXPECT_FALSE(IsWindowEnabled(toolbox));  // disabled before: it never entered the list
    EXPECT_EQ(GetActiveWindow(), host);
    EXPECT_EQ(GetWindow(static_cast<HWND>(dialog.Handle()), GW_OWNER), nullptr);
}

TEST_F(ModalRunOverHost, AFailureInsideTheRunStillEnablesTheHost) {
    ASSERT_TRUE(host && toolbox);
    backend.Post([] { throw std::runtime_error("a handler failed"); });
    EXPECT_THROW(dialog.ShowModalEx(host, layer), std::runtime_error);
    EXPECT_TRUE(IsWindowEnabled(host));
    EXPECT_FALSE(IsWindowEnabled(toolbox));
}

// The setup sequence as the module runs it, with a toolkit over real windows:
// the host's window is a child of its frame, so the dialog belongs to the frame.
class SetupOverHost : public ModalRunOverHost, public DialogToolkit {
protected:
    SetupOverHost() { SetProfileFolder(kProfileHostName); }  // as the module does when it starts

    forms::TApplication& Application() override { return app; }
    WindowLayer& Windows() override { return layer; }

    SetupRequest Request() {
        SetupRequest request;
        request.block = &block;
        request.hostWindow = view;
        return request;
    }
    // The user moves the spot size to 2, applies, then cancels.
    void ScriptApplyThenCancel(const std::function<void()>& whileOpen) {
        backend.Post([&, whileOpen] {
            TFMSettings* settings = backend.Settings();
            ASSERT_NE(settings, nullptr);
            whileOpen();
            settings->TBSpotSize.SetPosition(2);
            settings->BApply.Click();
        });
        backend.Post([&] { backend.Settings()->BCancel.Click(); });
    }

    TFilterSettings block = BuiltInSettings();
    HWND view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, host, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
};

TEST_F(SetupOverHost, SixtyFourBitRunKeepsAppliedSettingsAfterCancelAndWritesTheDefaultsFile) {
    ASSERT_TRUE(view);
    ScriptApplyThenCancel([&] {
        EXPECT_FALSE(IsWindowEnabled(host));
        EXPECT_EQ(GetWindow(static_cast<HWND>(backend.Settings()->Handle()), GW_OWNER), host);
    });
    RunSettingsDialog(Request(), *this, DialogFlavour::Module64);
    EXPECT_EQ(block.SpotSize, 2);
    EXPECT_TRUE(IsWindowEnabled(host));
    const std::string defaults =
        GetAppDataFolder() + "\\Tarnwell\\Corvane for Adobe Premiere\\Corvane Default Settings.ini";
    EXPECT_TRUE(FileExists(defaults)) << defaults;
}

TEST_F(SetupOverHost, ThirtyTwoBitRunLendsTheHostFrameToTheApplicationObject) {
    ASSERT_TRUE(view);
    const WindowHandle own = reinterpret_cast<WindowHandle>(0x5150);
    app.SetHandle(own);
    ScriptApplyThenCancel([&] { EXPECT_EQ(app.Handle(), host); });
    RunSettingsDialog(Request(), *this, DialogFlavour::Module32);
    EXPECT_EQ(block.SpotSize, 2);
    EXPECT_EQ(app.Handle(), own);
}

}  // namespace
}  // namespace corvane::ui
