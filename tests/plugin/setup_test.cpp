// The setup call's sequence over a scripted toolkit, in both flavours, and
// the frame-fetch callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "plugin/setup_call.h"
#include "plugin_host.h"
#include "profiles/profile_store.h"
#include "tests/support/fake_window_layer.h"
#include "ui/forms/scripted_backend.h"

namespace corvane::testing {
namespace {

using forms::TControl;

// A toolkit without windows whose window layer knows the host's windows: the
// main window 0x70 inside the top-level window 0x71.
class ScriptedToolkit : public ui::DialogToolkit {
public:
    ScriptedToolkit() {
        windows.AddTopLevel(kTop, true, true);
        windows.windows[kMain] = {true, true, kTop, nullptr};
        windows.active = kTop;
        // Each form the backend realizes is entered into the window layer as a new window and made
        // the active one; dialog is set only when that form is a TFMSettings, since dynamic_cast
        // gives null otherwise, and the posted test steps use it without a check.
        backend.OnRealize = [this](forms::TForm& form, WindowHandle w) {
            windows.windows[w] = {false, true, nullptr, nullptr};
            windows.active = w;
            dialog = dynamic_cast<ui::TFMSettings*>(&form);
        };
    }
    forms::TApplication& Application() override { return app; }
    WindowLayer& Windows() override { return windows; }

    static inline const WindowHandle kMain = W(0x70), kTop = W(0x71);
    forms::ScriptedBackend backend;
    ScriptedMessageBoxes boxes;
    forms::ScriptedFileDialogs files;
    // app is declared after backend, boxes and files because its initializer passes them in, and
    // members are built in declaration order.
    forms::TApplication app{backend, boxes, files};
    FakeWindowLayer windows;
    // Null until OnRealize sees the settings dialog.
    ui::TFMSettings* dialog = nullptr;
};

// Returns the number kMain is built from, so the main window reported through the instance's
// window suite is the one the window layer places inside kTop.
int32_t HostMainWindow() { return 0x70; }

class SetupSequence : public PluginTest, public ::testing::WithParamInterface<ui::DialogFlavour> {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        SetProfileFolder(kProfileHostName);
        instance_ = NewInstance();
        instance_->windowSuite().mainWindow.set(&HostMainWindow);
        record_ = &instance_->record();
        // Non-default values, the preview fields among them, so the tests can tell which fields
        // the sequence writes back and which it leaves alone.
        TFilterSettings* block = instance_->settings();
        block->LuminanceLevel = 20;
        block->AdvancedSettings = 1;
        block->PreviewScaleX = -1.0f;
        block->PreviewCenterX = 0.3f;
        // Byte copy of the whole block, padding included, which BlockUnchanged compares against
        // with memcmp.
        before_.assign(reinterpret_cast<uint8_t*>(block), reinterpret_cast<uint8_t*>(block) + sizeof(TFilterSettings));
    }
    // Passes the address of record_, the same pointer-to-record the dialog must hold in
    // FHostRecord; GetParam picks the flavour under test.
    int16_t Run() { return host::RunSetupSequence(&record_, toolkit_, GetParam()); }
    bool BlockUnchanged() { return std::memcmp(instance_->settings(), before_.data(), before_.size()) == 0; }

    std::unique_ptr<hostkit::FilterInstance> instance_;
    host::FilterRecord* record_ = nullptr;
    std::vector<uint8_t> before_;
    ScriptedToolkit toolkit_;
};

TEST_P(SetupSequence, RunsTheDialogOverTheHostsTopLevelWindowAndCopiesTheSettingsBack) {
    const bool is64 = GetParam() == ui::DialogFlavour::Module64;
    // The posted step runs once the dialog is up, so toolkit_.dialog is set by then; it checks how
    // the dialog was wired and how the host's window is lent, then applies 30 and cancels at 40.
    toolkit_.backend.Post([&] {
        ui::TFMSettings& d = *toolkit_.dialog;
        EXPECT_EQ(d.FLevelDivisor, 1.42f);
        EXPECT_TRUE(d.FSettingsGiven);
        EXPECT_EQ(d.FHostRecord, &record_);
        EXPECT_EQ(d.FFetchFrame, &host::FetchFrame);
        if (is64) {
            EXPECT_EQ(toolkit_.windows.Owner(d.Handle()), ScriptedToolkit::kTop);
            EXPECT_FALSE(toolkit_.windows.windows[ScriptedToolkit::kTop].enabled);
        } else {
            EXPECT_EQ(toolkit_.app.Handle(), ScriptedToolkit::kTop);  // lent to the application
        }
        d.TBLLevel.SetPosition(30);
        d.BApply.Click();
        d.TBLLevel.SetPosition(40);
        d.BCancel.Click();  // the applied settings stay
    });
    EXPECT_EQ(Run(), 0);
    // The block ends with the applied 30, not the 40 shown at Cancel, and the preview fields set
    // in SetUp are untouched.
    EXPECT_EQ(instance_->settings()->LuminanceLevel, 30.0f);
    EXPECT_EQ(instance_->settings()->PreviewScaleX, -1.0f);
    EXPECT_EQ(instance_->settings()->PreviewCenterX, 0.3f);
    // After Run, in both flavours, the application holds no window and kTop is enabled again.
    EXPECT_EQ(toolkit_.app.Handle(), nullptr);
    EXPECT_TRUE(toolkit_.windows.windows[ScriptedToolkit::kTop].enabled);
    // The default settings file, by contrast, got 40, the slider position when the dialog closed.
    TFilterSettings defaults{};
    LoadDefaultSettings(defaults);
    EXPECT_EQ(defaults.LuminanceLevel, 40.0f);
}

TEST_P(SetupSequence, AFailureInTheDialogLeavesTheBlockAndSaysSoOnce) {
    toolkit_.backend.Post([&] {
        toolkit_.dialog->TBLLevel.SetPosition(50);
        toolkit_.dialog->BApply.Click();
        toolkit_.dialog->CBVHS.OnClick = [](TControl&) { throw std::runtime_error("handler failed"); };
        toolkit_.dialog->CBVHS.Click();
    });
    ::testing::internal::CaptureStderr();
    // The exception thrown by the click handler does not leave Run; it turns into
    // kResultUnhandled.
    EXPECT_EQ(Run(), host::kResultUnhandled);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Exactly one line on stderr: the failure is reported once.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    EXPECT_NE(said.find("handler failed"), std::string::npos) << said;
    // Even the Apply of 50 made before the failure is not kept: the block matches the snapshot
    // from SetUp.
    EXPECT_TRUE(BlockUnchanged());
    EXPECT_EQ(toolkit_.app.Handle(), nullptr);
    EXPECT_TRUE(toolkit_.windows.windows[ScriptedToolkit::kTop].enabled);
}

INSTANTIATE_TEST_SUITE_P(Flavours, SetupSequence,
                         ::testing::Values(ui::DialogFlavour::Module64, ui::DialogFlavour::Module32));

class FetchFrameTest : public PluginTest {};

TEST_F(FetchFrameTest, ReadsTheSourceBufferAndFailsWithoutPixels) {
    auto instance = NewInstance();
    Frame source(8, 5, 40, 1), destination(6, 3, 24, 2);
    Attach(*instance, source, destination);
    instance->source().bounds[0] = 2;  // the source's own bounds count, not the destination's
    instance->source().bounds[2] = 10;
    host::FilterRecord* record = &instance->record();
    int32_t height = 0, width = 0, rowBytes = 0;
    uint8_t* pixels = nullptr;
    // FetchFrame takes the address of a record pointer, as the setup sequence does, and reports
    // the source frame's height, width, row bytes and pixels; the destination has other numbers so
    // a mix-up would show.
    ASSERT_TRUE(host::FetchFrame(&record, 0, height, width, rowBytes, pixels));
    EXPECT_EQ(height, 5);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(rowBytes, 40);
    EXPECT_EQ(pixels, source.data());

    // Without source pixels, or with no record pointer at all, FetchFrame answers false.
    instance->source().pixels = nullptr;
    EXPECT_FALSE(host::FetchFrame(&record, 0, height, width, rowBytes, pixels));
    EXPECT_FALSE(host::FetchFrame(nullptr, 0, height, width, rowBytes, pixels));
}

}  // namespace
}  // namespace corvane::testing
