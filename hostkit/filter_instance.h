// One filter instance on a clip, as the host keeps it: the host filter record
// with its callback suites, the source and destination pixel buffers, the
// settings block (which the host owns) and the instance slot. Calls go to the
// plug-in's xFilter with the handle of the record.
#pragma once

#include <cstdint>
#include <vector>

#include "abi/filter_settings.h"
#include "abi/host_record.h"
#include "hostkit/plugin_library.h"

// The host's pixel buffer, which the record refers to and only the host's
// pixel-buffer suite looks into.
struct corvane::host::PixelBuffer {
    uint8_t* pixels = nullptr;
    int32_t bounds[4] = {0, 0, 0, 0};  // left, top, right, bottom
    int32_t rowBytes = 0;
};

namespace corvane::hostkit {

// The host's memory suite: a handle is a pointer to a master pointer to a
// zeroed block of the size asked for; null when the size is negative or the
// memory is not there.
char** NewHandle(int32_t byteCount);
void DisposeHandle(char** handle);

// The host's main window, as every instance's window suite reports it: a
// window id of 32 bits (an X11 window id here); 0 for a host without windows.
void SetMainWindow(int32_t window);

class FilterInstance {
public:
    explicit FilterInstance(const PluginLibrary& plugin);
    // Discards the instance as a host does: an engine still in the slot is
    // released with the dispose selector, then the settings block is freed.
    ~FilterInstance();

    FilterInstance(const FilterInstance&) = delete;
    FilterInstance& operator=(const FilterInstance&) = delete;

    int16_t Call(int16_t selector);

    // The frames of the next render: pixels of `width` x `height` with rows
    // `rowBytes` apart. The host reports the destination's bounds as
    // (0, 0, width, height).
    void SetSource(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes);
    void SetDestination(uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes);

    // Renders `source` into `destination`, two frames already in the
    // interface's row order (bottom line first), `width` x `height` with rows
    // `rowBytes` apart: nothing is copied. Answers the render's result.
    int16_t Render(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height, int32_t rowBytes);

    // Renders one picture held the way tools hold them, top line first, as a
    // host does: the picture is stored bottom-up in a host buffer of this
    // instance (kept from frame to frame), the render selector runs into a
    // second one, and the destination is turned upright into `result`. A
    // render that made no engine (the plug-in then writes nothing) leaves
    // `result` as it was; otherwise each row's 4 x `width` pixel bytes are
    // copied and the bytes past them stay. Both pictures are `width` x
    // `height` with rows `rowBytes` apart; answers the render's result.
    int16_t RenderPicture(const uint8_t* picture, uint8_t* result, int32_t width, int32_t height, int32_t rowBytes);

    // The settings block, null until selector 5 or 1 has made one.
    TFilterSettings* settings() const;
    // What the plug-in keeps in the instance slot (its engine), or null.
    void* instanceSlot() const { return record_.instance.get(); }

    // The record and the suites, for hosts that answer differently.
    host::FilterRecord& record() { return record_; }
    host::MemorySuite& memorySuite() { return memory_; }
    host::WindowSuite& windowSuite() { return window_; }
    host::PixelSuite& pixelSuite() { return pixels_; }
    host::PixelBuffer& source() { return source_; }
    host::PixelBuffer& destination() { return destination_; }

private:
    const PluginLibrary& plugin_;
    host::PixelBuffer source_;
    host::PixelBuffer destination_;
    host::MemorySuite memory_{};
    host::WindowSuite window_{};
    host::PixelSuite pixels_{};
    host::Suites suites_{};
    host::FilterRecord record_{};
    host::FilterRecord* recordPointer_ = &record_;
    std::vector<uint8_t> hostSource_, hostDestination_;  // RenderPicture's bottom-up frames
};

}  // namespace corvane::hostkit
