/*
 * Runs the settings dialog for one filter record. It gathers the settings block, the host's main
 * window, a frame source and the module's CPU features into a SetupRequest, then hands that
 * request to the UI's modal run with the module's toolkit. Any failure along the way is thrown,
 * reported as one line on standard error, and answered with kResultUnhandled.
 */
#include "plugin/setup_call.h"

#include <cstdio>
#include <optional>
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
    // With no window suite or no main-window function, the handle is null.
    if (mainWindow == nullptr) return nullptr;
    return reinterpret_cast<WindowHandle>(intptr_t(mainWindow()));
}

// The record's current source frame as the dialog's picture (the
// interface's frames are bottom-up); the host holds no other frame for it.
ui::FetchPreviewFrame RecordFrames(FilterRecordHandle handle) {
    // Captures the handle rather than the record pointer, so each call reads the record afresh.
    // Only offset 0 is answered; any other offset, a missing record or missing pixels gives
    // nullopt. Exceptions also become nullopt, so none leaves the callback.
    return [handle](int32_t offset) -> std::optional<ConstPicture> {
        try {
            FilterRecord* record = RecordOf(handle);
            Picture source;
            if (offset != 0 || record == nullptr || !AskPixelSuite(*record, record->source.get(), source))
                return std::nullopt;
            return source;
        } catch (...) {
            return std::nullopt;
        }
    };
}

}  // namespace

int16_t RunSettingsDialog(FilterRecordHandle handle) {
    try {
        FilterRecord* record = RecordOf(handle);
        ui::SetupRequest request;
        request.block = record == nullptr ? nullptr : SettingsOf(*record);
        // Throwing here sends a missing block to the shared failure report, and the block is never
        // touched.
        if (request.block == nullptr) throw std::runtime_error("the instance has no settings block");
        request.hostWindow = HostMainWindow(*record);
        request.fetchFrame = RecordFrames(handle);
        request.cpu = ModuleCpu();
        std::string reason;
        // On failure, ModuleToolkit leaves its explanation in reason, which becomes the reported
        // text.
        ui::DialogToolkit* toolkit = ui::ModuleToolkit(reason);
        if (toolkit == nullptr) throw std::runtime_error(reason);
        ui::RunSettingsDialog(request, *toolkit, ui::BuildFlavour());
        return 0;
    } catch (const std::exception& e) {
        ReportFailure(e.what());
    } catch (...) {
        ReportFailure("an unknown failure");
    }
    // Reached only after one of the catches above.
    return kResultUnhandled;
}

}  // namespace corvane::host
