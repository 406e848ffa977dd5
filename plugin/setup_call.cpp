#include "plugin/setup_call.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "plugin/record_access.h"
#include "ui/forms/finally.h"

namespace corvane::host {

namespace {

// The dialog's preview filters at a lower level than a render does.
constexpr float kPreviewLevelDivisor = 1.42f;

void ReportFailure(const std::string& reason) {
    std::fprintf(stderr, "Corvane: the settings dialog cannot be shown: %s\n", reason.c_str());
}

// The host's main window: a 32-bit id, widened with its sign to a handle.
WindowHandle HostMainWindow(const FilterRecord& record) {
    WindowSuite* suite = WindowSuiteOf(record);
    MainWindowFn* mainWindow = suite == nullptr ? nullptr : suite->mainWindow.get();
    if (mainWindow == nullptr) return nullptr;
    return reinterpret_cast<WindowHandle>(intptr_t(mainWindow()));
}

int16_t RunDialog(FilterRecordHandle handle, ui::DialogToolkit& toolkit, ui::DialogFlavour flavour) {
    FilterRecord* record = RecordOf(handle);
    if (record == nullptr || SettingsOf(*record) == nullptr) throw std::runtime_error("no settings block");
    void* block = SettingsOf(*record);

    const WindowHandle top = TopLevelWindow(toolkit.Windows(), HostMainWindow(*record));
    forms::TApplication& application = toolkit.Application();
    // The 32-bit module lends the host's window to the application object
    // for the toolkit's own modal run, and gives it back at the end.
    const WindowHandle applicationWindow = application.Handle();
    const forms::Finally giveBack([&] { application.SetHandle(applicationWindow); });
    if (flavour == ui::DialogFlavour::Module32) application.SetHandle(top);

    auto dialog = std::make_unique<ui::TFMSettings>(application, flavour);
    dialog->Hide();
    dialog->FLevelDivisor = kPreviewLevelDivisor;
    std::memcpy(&dialog->FSettings, block, sizeof(TFilterSettings));
    dialog->FHostRecord = handle;
    dialog->FFetchFrame = &FetchFrame;
    dialog->FSettingsGiven = true;
    if (flavour == ui::DialogFlavour::Module64) {
        dialog->ShowModalEx(top, toolkit.Windows());
    } else {
        dialog->ShowModal();
    }
    dialog->FHostRecord = nullptr;
    dialog->FFetchFrame = nullptr;
    std::memcpy(block, &dialog->FSettings, sizeof(TFilterSettings));
    return 0;
}

}  // namespace

int16_t RunSetupSequence(FilterRecordHandle handle, ui::DialogToolkit& toolkit, ui::DialogFlavour flavour) {
    try {
        return RunDialog(handle, toolkit, flavour);
    } catch (const std::exception& e) {
        ReportFailure(e.what());
    } catch (...) {
        ReportFailure("an unknown failure");
    }
    return kResultUnhandled;
}

int16_t RunSettingsDialog(FilterRecordHandle handle) {
    std::string reason;
    ui::DialogToolkit* toolkit = nullptr;
    try {
        toolkit = ui::ModuleToolkit(reason);
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "the window toolkit failed to start";
    }
    if (toolkit == nullptr) {
        ReportFailure(reason);
        return kResultUnhandled;
    }
    return RunSetupSequence(handle, *toolkit, ui::BuildFlavour());
}

bool FetchFrame(FilterRecordHandle handle, int32_t /*frameIndex*/, int32_t& height, int32_t& width, int32_t& rowBytes,
                uint8_t*& pixels) {
    try {
        FilterRecord* record = RecordOf(handle);
        PixelSuite* suite = record == nullptr ? nullptr : PixelSuiteOf(*record);
        if (suite == nullptr) return false;
        GetBoundsFn* getBounds = suite->getBounds.get();
        GetRowBytesFn* getRowBytes = suite->getRowBytes.get();
        GetPixelsFn* getPixels = suite->getPixels.get();
        if (getBounds == nullptr || getRowBytes == nullptr || getPixels == nullptr) return false;
        int32_t bounds[4] = {0, 0, 0, 0};  // left, top, right, bottom
        getBounds(record->source.get(), bounds);
        height = Extent(bounds[1], bounds[3]);
        width = Extent(bounds[0], bounds[2]);
        rowBytes = getRowBytes(record->source.get());
        pixels = getPixels(record->source.get());
        return pixels != nullptr;
    } catch (...) {
        return false;
    }
}

}  // namespace corvane::host
