/*
 * Carries out the host's side of one filter instance. The constructor points the suite tables at
 * the static callbacks below, and the record at the suites and pixel buffers, all members of this
 * object. Call hands the plug-in the address of the record pointer. Render describes both buffers
 * and then runs the render selector. RenderPicture adds the row flip between top-down pictures and
 * the bottom-up host buffers. A single main window value is shared by every instance.
 */
#include "hostkit/filter_instance.h"
#include "hostkit/picture_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace corvane::hostkit {

namespace {

using host::PixelBuffer;

// The host's one main window, shared by all its filter instances: the suite
// function takes no arguments, so the host keeps it here.
int32_t hostMainWindow = 0;

int32_t MainWindow() { return hostMainWindow; }

// A null buffer gives null pixels, zero bounds and zero row bytes, so a plug-in that asks about an
// absent buffer gets empty answers instead of a crash.
uint8_t* GetPixels(PixelBuffer* buffer) { return buffer == nullptr ? nullptr : buffer->pixels; }

void GetBounds(PixelBuffer* buffer, int32_t* bounds) {
    for (int i = 0; i < 4; ++i) bounds[i] = buffer == nullptr ? 0 : buffer->bounds[i];
}

int32_t GetRowBytes(PixelBuffer* buffer) { return buffer == nullptr ? 0 : buffer->rowBytes; }

// Bounds are left, top, right, bottom, so a 640 x 480 frame is reported as (0, 0, 640, 480).
void Describe(PixelBuffer& buffer, const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes) {
    // The host hands out its frames for writing and reading alike.
    buffer.pixels = const_cast<uint8_t*>(pixels);
    buffer.bounds[0] = 0;
    buffer.bounds[1] = 0;
    buffer.bounds[2] = width;
    buffer.bounds[3] = height;
    buffer.rowBytes = rowBytes;
}

}  // namespace

void SetMainWindow(int32_t window) { hostMainWindow = window; }

char** NewHandle(int32_t byteCount) {
    if (byteCount < 0) return nullptr;
    // The handle is a heap master pointer to a separately allocated block. If that block cannot be
    // had, the master pointer is deleted again, so a null answer leaks nothing.
    auto* handle = new (std::nothrow) char*;
    if (handle == nullptr) return nullptr;
    *handle = static_cast<char*>(std::calloc(size_t(byteCount) + 1, 1));  // + 1: a 0-byte block is still a block
    if (*handle == nullptr) {
        delete handle;
        return nullptr;
    }
    return handle;
}

// This mirrors NewHandle: the block is freed first, then the master pointer. A null handle is
// accepted, which the destructor relies on when no settings were ever made.
void DisposeHandle(char** handle) {
    if (handle == nullptr) return;
    std::free(*handle);
    delete handle;
}

// Every pointer set here is into this object, so an instance cannot be copied without leaving them
// pointing at the old one.
FilterInstance::FilterInstance(const PluginLibrary& plugin) : plugin_(plugin) {
    memory_.newHandle.set(&NewHandle);
    window_.mainWindow.set(&MainWindow);
    pixels_.getPixels.set(&GetPixels);
    pixels_.getBounds.set(&GetBounds);
    pixels_.getRowBytes.set(&GetRowBytes);
    suites_.memory.set(&memory_);
    suites_.window.set(&window_);
    suites_.pixels.set(&pixels_);
    record_.source.set(&source_);
    record_.destination.set(&destination_);
    record_.suites.set(&suites_);
}

FilterInstance::~FilterInstance() {
    // Dispose runs only while the slot holds an engine, so a plug-in that never made one is not
    // asked to release it.
    if (!record_.instance.isNull()) Call(host::kSelectorDispose);
    DisposeHandle(reinterpret_cast<char**>(record_.settings.get()));
}

int16_t FilterInstance::Call(int16_t selector) { return plugin_.entry()(selector, &recordPointer_); }

void FilterInstance::SetSource(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes) {
    Describe(source_, pixels, width, height, rowBytes);
}

void FilterInstance::SetDestination(uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes) {
    Describe(destination_, pixels, width, height, rowBytes);
}

int16_t FilterInstance::Render(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height,
                               int32_t rowBytes) {
    SetSource(source, width, height, rowBytes);
    SetDestination(destination, width, height, rowBytes);
    return Call(host::kSelectorRender);
}

int16_t FilterInstance::RenderPicture(const uint8_t* picture, uint8_t* result, int32_t width, int32_t height,
                                      int32_t rowBytes) {
    // When height or rowBytes is not positive, rows is 0 and both buffers end up empty, so no row
    // is copied. Render still passes the original geometry along.
    const int32_t rows = height > 0 && rowBytes > 0 ? height : 0;  // a bad geometry is the plug-in's to refuse
    const size_t row = rows > 0 ? size_t(rowBytes) : 0, bytes = row * size_t(rows);
    hostSource_.resize(bytes);
    hostDestination_.resize(bytes);
    CopyRowsReversed(picture, hostSource_.data(), rows, row);
    const int16_t answer = Render(hostSource_.data(), hostDestination_.data(), width, height, rowBytes);
    // The plug-in writes a destination only once it has its engine (a
    // filtered frame, or the source passed through); before, nothing.
    if (instanceSlot() != nullptr) {
        // Only pixel bytes are copied back. With width 100 and rowBytes 416, 400 bytes per row are
        // written and the last 16 keep what result held. A negative width copies nothing.
        const size_t pixels = std::min(row, 4 * size_t(width > 0 ? width : 0));
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(result + size_t(rows - 1 - y) * row, hostDestination_.data() + size_t(y) * row, pixels);
    }
    return answer;
}

// Null until a selector has stored a settings handle in the record.
TFilterSettings* FilterInstance::settings() const {
    TFilterSettings** handle = record_.settings.get();
    return handle == nullptr ? nullptr : *handle;
}

}  // namespace corvane::hostkit
