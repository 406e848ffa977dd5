#include "plugin/xfilter.h"

#include <cstdio>
#include <cstring>

#include "abi/filter_settings.h"
#include "engine/denoiser.h"
#include "platform/message_box.h"
#include "plugin/record_access.h"
#include "plugin/setup_call.h"
#include "profiles/profile_store.h"
#if defined(_WIN32)
#include "platform/windows/system_message_boxes.h"
#endif

namespace corvane::host {

const CpuFeatures& ModuleCpu() {
    static const CpuFeatures cpu = CpuFeaturesFromEnvironment();
    return cpu;
}

namespace {

struct Frames {
    FrameGeometry geometry;  // the row bytes as the host states them, whatever their sign
    ConstPicture source;
    Picture destination;
};

// Asks the host for the destination's geometry and both pixel pointers. The
// source is taken to have the destination's geometry and stride. False when
// any step of the way yields a null pointer.
bool FetchFrames(const FilterRecord& record, Frames& frames) {
    Picture destination;
    if (!AskPixelSuite(record, record.destination.get(), destination)) return false;
    frames.geometry = {destination.width, destination.height, int32_t(destination.stride)};
    frames.destination = destination;
    frames.source = destination;
    frames.source.pixels = PixelSuiteOf(record)->getPixels.get()(record.source.get());
    return frames.source.pixels != nullptr;
}

// The instance's denoiser, made on the first render of the instance. A
// render keeps the source's alpha.
Denoiser& DenoiserOf(FilterRecord& record) {
    auto* denoiser = static_cast<Denoiser*>(record.instance.get());
    if (denoiser == nullptr) {
        denoiser = new Denoiser(ModuleCpu(), DenoiserOptions{.keepAlpha = true});
        record.instance.set(denoiser);
    }
    return *denoiser;
}

// A frame the engine cannot filter goes through unchanged rather than leaving
// the destination undefined: every row of 4*width bytes at its row offset
// (rows may overlap when the stride is short). A negative stride gives no
// place the rows could be known to lie, so nothing is written then. memmove,
// because a host may render in place.
void CopyFrame(const Frames& frames) {
    const FrameGeometry& g = frames.geometry;
    if (g.width < 1 || g.height < 1 || g.rowBytes < 0) return;
    const size_t rowLength = 4 * size_t(g.width);
    for (int32_t y = 0; y < g.height; ++y) {
        const size_t offset = size_t(y) * size_t(g.rowBytes);
        std::memmove(frames.destination.pixels + offset, frames.source.pixels + offset, rowLength);
    }
}

void Render(FilterRecord& record) {
    if (record.settings.isNull()) return;  // no block yet: no engine, destination untouched
    try {
        const TFilterSettings* settings = SettingsOf(record);
        if (settings == nullptr) return;
        Frames frames;
        if (!FetchFrames(record, frames)) return;
        TFilterSettings block;
        std::memcpy(&block, settings, sizeof(block));
        // A frame the denoiser cannot take (a geometry it cannot hold, no
        // memory for its buffers) goes through unchanged; after a passing
        // shortage of memory a later frame is filtered again.
        Denoiser& denoiser = DenoiserOf(record);
        if (denoiser.Configure(frames.geometry, block) != DenoiserStatus::Ok) {
            CopyFrame(frames);
            return;
        }
        denoiser.Process(frames.source, frames.destination);
    } catch (...) {
        // A failed render ends silently; the host only ever sees 0.
    }
}

int16_t Dispose(FilterRecord& record) {
    try {
        auto* denoiser = static_cast<Denoiser*>(record.instance.get());
        record.instance.set(nullptr);
        delete denoiser;
        return 0;
    } catch (...) {
        return kResultUnhandled;
    }
}

// Creates the settings block when the record has none, with the starting
// settings of a new instance: those of the default settings file, else the
// built-in ones. They are read before the host is asked for the block, so
// that a failure leaves the record without a block rather than with one of
// unset bytes, and no block of the host's is left over. The host's block need
// not be aligned, so it is written as bytes. False when the settings could
// not be read or the host could not give a block.
bool EnsureSettings(FilterRecord& record) {
    if (!record.settings.isNull()) return true;
    Suites* suites = record.suites.get();
    MemorySuite* memory = suites == nullptr ? nullptr : suites->memory.get();
    NewHandleFn* newHandle = memory == nullptr ? nullptr : memory->newHandle.get();
    if (newHandle == nullptr) return false;
    TFilterSettings settings{};
    LoadDefaultSettings(settings);
    char** handle = newHandle(int32_t(sizeof(TFilterSettings)));
    if (handle == nullptr || *handle == nullptr) return false;
    std::memcpy(*handle, &settings, sizeof(settings));
    record.settings.set(reinterpret_cast<TFilterSettings**>(handle));
    return true;
}

// EnsureSettings as one guarded block.
bool MakeSettingsBlock(FilterRecord& record) {
    try {
        return EnsureSettings(record);
    } catch (...) {
        return false;
    }
}

int16_t InitSettings(FilterRecord& record) {
    return MakeSettingsBlock(record) ? kResultSettingsReady : kResultUnhandled;
}

void ShowSetupError() {
    MessageBoxRequest box;
    box.caption = "Error";
    box.text = "ShowModal Except fsSetup Handle";
    box.buttons = MessageBoxButtons::Ok;
#if defined(_WIN32)
    windows::SystemMessageBoxes().Show(box);
#else
    // The Linux module tells the host's terminal.
    TerminalMessageBoxes(stdin, stderr).Show(box);
#endif
}

int16_t Setup(FilterRecordHandle handle, FilterRecord& record) {
    if (!record.settings.isNull()) return RunSettingsDialog(handle);
    if (MakeSettingsBlock(record)) return 0;
    ShowSetupError();
    return kResultUnhandled;
}

int16_t PixelFormat(FilterRecord& record) {
    if (record.formatIndex.get() != 0) return 1;
    std::memcpy(record.pixelFormat, kPixelFormatBGRA, sizeof(kPixelFormatBGRA));
    return 0;
}

// The module's start-up: the profile folder is set for the host before any
// selector runs. It happens on the first call rather than in a static
// initialiser of this unit, because static initialisers of different units
// run in no defined order and the profile store's own would undo it. The
// profile list is released with the store's static objects when the host
// unloads the module.
void StartModule() {
    static const bool started = [] {
        ModuleCpu();
        try {
            SetProfileFolder(kProfileHostName);
        } catch (...) {
            // Out of memory: the store keeps the folder it set for itself.
        }
        return true;
    }();
    (void)started;
}

int16_t Dispatch(int16_t selector, FilterRecordHandle handle) {
    FilterRecord* record = RecordOf(handle);
    switch (selector) {
        case kSelectorRender:
            if (record != nullptr) Render(*record);
            return 0;
        case kSelectorSetup:
            return record == nullptr ? kResultUnhandled : Setup(handle, *record);
        case kSelectorDispose:
            return record == nullptr ? kResultUnhandled : Dispose(*record);
        case kSelectorQuery4:
            return kResultQuery4;
        case kSelectorInitSettings:
            return record == nullptr ? kResultUnhandled : InitSettings(*record);
        case kSelectorPixelFormat:
            return record == nullptr ? kResultUnhandled : PixelFormat(*record);
        case kSelectorQuery8:
            return 0;
        default:
            return kResultUnhandled;
    }
}

}  // namespace

}  // namespace corvane::host

extern "C" int16_t xFilter(int16_t selector, corvane::host::FilterRecordHandle record) {
    try {
        corvane::host::StartModule();
        return corvane::host::Dispatch(selector, record);
    } catch (...) {
        return corvane::host::kResultUnhandled;
    }
}
