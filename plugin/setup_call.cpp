#include "plugin/setup_call.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "plugin/record_access.h"
#include "plugin/xfilter.h"
#include "ui/dialogs/settings_run.h"
#include "ui/toolkit.h"

namespace corvane::host {

namespace {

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

}  // namespace

int16_t RunSettingsDialog(FilterRecordHandle handle) {
    try {
        FilterRecord* record = RecordOf(handle);
        ui::SetupRequest request;
        request.block = record == nullptr ? nullptr : SettingsOf(*record);
        if (request.block == nullptr) throw std::runtime_error("the instance has no settings block");
        request.hostWindow = HostMainWindow(*record);
        request.record = handle;
        request.fetchFrame = &FetchFrame;
        request.cpu = ModuleCpu();
        std::string reason;
        ui::DialogToolkit* toolkit = ui::ModuleToolkit(reason);
        if (toolkit == nullptr) throw std::runtime_error(reason);
        ui::RunSettingsDialog(request, *toolkit, ui::BuildFlavour());
        return 0;
    } catch (const std::exception& e) {
        ReportFailure(e.what());
    } catch (...) {
        ReportFailure("an unknown failure");
    }
    return kResultUnhandled;
}

bool FetchFrame(FilterRecordHandle handle, int32_t /*frameIndex*/, int32_t& height, int32_t& width, int32_t& rowBytes,
                uint8_t*& pixels) {
    try {
        FilterRecord* record = RecordOf(handle);
        BufferView source;
        if (record == nullptr || !AskPixelSuite(*record, record->source.get(), source)) return false;
        height = source.height;
        width = source.width;
        rowBytes = source.rowBytes;
        pixels = source.pixels;
        return pixels != nullptr;
    } catch (...) {
        return false;
    }
}

}  // namespace corvane::host
