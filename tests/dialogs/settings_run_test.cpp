// The dialog's part of the setup call over a scripted toolkit, in both
// flavours: ownership by the host's top-level window, the block written back
// only after a completed run.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "profiles/profile_store.h"
#include "tests/support/fake_window_layer.h"
#include "tests/support/temp_folder.h"
#include "ui/dialogs/settings_run.h"
#include "ui/forms/scripted_backend.h"

namespace corvane::ui {
namespace {

// A toolkit without windows whose window layer knows the host's windows: the
// main window 0x70 inside the top-level window 0x71.
class ScriptedToolkit : public DialogToolkit {
public:
    // The constructor builds the host's window tree before any dialog exists: kTop is registered
    // as a top-level window and made active, and kMain is entered with kTop in its parent field,
    // so a walk up from the request's host window ends at kTop.
    ScriptedToolkit() {
        windows.AddTopLevel(kTop, true, true);
        windows.windows[kMain] = {true, true, kTop, nullptr};
        windows.active = kTop;
        // When a form gets its window, the fake layer records that window with no parent, makes it
        // the active window and keeps the form as dialog, so posted script code can reach its
        // controls; dynamic_cast leaves dialog null for a form that is not a TFMSettings.
        backend.OnRealize = [this](TForm& form, WindowHandle w) {
            windows.windows[w] = {false, true, nullptr, nullptr};
            windows.active = w;
            dialog = dynamic_cast<TFMSettings*>(&form);
        };
    }
    TApplication& Application() override { return app; }
    WindowLayer& Windows() override { return windows; }

    static inline const WindowHandle kMain = W(0x70), kTop = W(0x71);
    ScriptedBackend backend;
    ScriptedMessageBoxes boxes;
    ScriptedFileDialogs files;
    // app takes the backend, boxes and files by reference, and members are built in declaration
    // order, so those three must stay declared above it.
    TApplication app{backend, boxes, files};
    FakeWindowLayer windows;
    // Stays null until the dialog's form is realized; the posted callbacks dereference it without
    // a check.
    TFMSettings* dialog = nullptr;
};

class SettingsRun : public ::testing::TestWithParam<DialogFlavour> {
protected:
    // folder_ is declared before appData_, so the temporary folder exists before its root is put
    // into APPDATA; the profile folder is set only after that, which places the defaults written
    // by the run in the temporary folder.
    SettingsRun() : appData_("APPDATA", folder_.Root()) {
        SetProfileFolder(kProfileHostName);
        // Values that differ from the built-in ones let the checks see what the run writes back:
        // LuminanceLevel goes from 20 to 30, and the two preview fields must come back as they
        // were.
        TFilterSettings s = BuiltInSettings();
        s.LuminanceLevel = 20;
        s.AdvancedSettings = 1;
        s.PreviewScaleX = -1.0f;
        s.PreviewCenterX = 0.3f;
        // The block starts at offset 1 of a buffer one byte longer than the settings; before_
        // keeps every byte, the spare one included, for the byte-for-byte comparison after a
        // failed run.
        std::memcpy(block_ + 1, &s, sizeof s);  // a host's block need not be aligned
        std::memcpy(before_, block_, sizeof block_);
        request_.block = block_ + 1;
        request_.hostWindow = ScriptedToolkit::kMain;
        // Every offset the dialog asks for is recorded, and no picture is ever returned.
        request_.fetchFrame = [this](int32_t offset) -> std::optional<ConstPicture> {
            fetchedOffsets_.push_back(offset);
            return std::nullopt;
        };
    }
    // The block is read with memcpy because block_ + 1 need not be aligned for TFilterSettings.
    TFilterSettings Block() const {
        TFilterSettings s;
        std::memcpy(&s, block_ + 1, sizeof s);
        return s;
    }

    // As the first member, restore_ is destroyed last, after appData_ and folder_, so the profile
    // folder is reset once APPDATA is back to what it was.
    struct RestoreFolder {
        ~RestoreFolder() { SetProfileFolder(kProfileHostName); }
    } restore_;
    TempFolder folder_;
    ScopedEnv appData_;
    unsigned char block_[sizeof(TFilterSettings) + 1] = {};
    unsigned char before_[sizeof(TFilterSettings) + 1] = {};
    std::vector<int32_t> fetchedOffsets_;
    SetupRequest request_;
    ScriptedToolkit toolkit_;
};

TEST_P(SettingsRun, RunsOverTheHostsTopLevelWindowAndCopiesTheSettingsBack) {
    const bool is64 = GetParam() == DialogFlavour::Module64;
    // The posted callback runs inside the dialog's modal loop, so everything in it is checked
    // while the dialog is open.
    toolkit_.backend.Post([&] {
        TFMSettings& d = *toolkit_.dialog;
        EXPECT_EQ(d.FLevelDivisor, 1.42f);
        EXPECT_TRUE(d.FSettingsGiven);
        EXPECT_EQ(fetchedOffsets_, std::vector<int32_t>{0});  // the preview asked for the current frame
        // The flavours tie the dialog to the host in different ways: the 64-bit one makes kTop the
        // dialog's owner and disables it, the 32-bit one lends kTop as the application's handle.
        if (is64) {
            EXPECT_EQ(toolkit_.windows.Owner(d.Handle()), ScriptedToolkit::kTop);
            EXPECT_FALSE(toolkit_.windows.windows[ScriptedToolkit::kTop].enabled);
        } else {
            EXPECT_EQ(toolkit_.app.Handle(), ScriptedToolkit::kTop);  // lent to the application
        }
        // Apply at 30 and then Cancel at 40: the block is expected to hold 30, and the saved
        // defaults checked below are expected to hold 40.
        d.TBLLevel.SetPosition(30);
        d.BApply.Click();
        d.TBLLevel.SetPosition(40);
        d.BCancel.Click();  // the applied settings stay
    });
    RunSettingsDialog(request_, toolkit_, GetParam());
    EXPECT_EQ(Block().LuminanceLevel, 30.0f);
    EXPECT_EQ(Block().PreviewScaleX, -1.0f);  // the preview fields come back unchanged
    EXPECT_EQ(Block().PreviewCenterX, 0.3f);
    // After the run both flavours leave the application handle cleared and kTop enabled again.
    EXPECT_EQ(toolkit_.app.Handle(), nullptr);
    EXPECT_TRUE(toolkit_.windows.windows[ScriptedToolkit::kTop].enabled);
    TFilterSettings defaults{};
    LoadDefaultSettings(defaults);
    EXPECT_EQ(defaults.LuminanceLevel, 40.0f);
}

TEST_P(SettingsRun, AFailureInTheDialogPassesOnAndLeavesTheBlock) {
    toolkit_.backend.Post([&] {
        toolkit_.dialog->TBLLevel.SetPosition(50);
        toolkit_.dialog->BApply.Click();
        // The replaced handler makes the CBVHS click throw from inside the modal loop, after an
        // Apply has already set 50.
        toolkit_.dialog->CBVHS.OnClick = [](TControl&) { throw std::runtime_error("handler failed"); };
        toolkit_.dialog->CBVHS.Click();
    });
    EXPECT_THROW(RunSettingsDialog(request_, toolkit_, GetParam()), std::runtime_error);
    // Although Apply ran, every byte of the buffer, the spare one included, is unchanged.
    EXPECT_EQ(std::memcmp(block_, before_, sizeof block_), 0);
    EXPECT_EQ(toolkit_.app.Handle(), nullptr);
    EXPECT_TRUE(toolkit_.windows.windows[ScriptedToolkit::kTop].enabled);
}

// Each test runs once for each flavour.
INSTANTIATE_TEST_SUITE_P(Flavours, SettingsRun, ::testing::Values(DialogFlavour::Module64, DialogFlavour::Module32));

}  // namespace
}  // namespace corvane::ui
