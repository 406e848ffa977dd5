// Reaching into the host filter record: the record, its settings block and
// its pixel-buffer suite, each null when the record does not lead to it.
#pragma once

#include <cstdint>

#include "abi/host_record.h"
#include "engine/picture.h"

namespace corvane::host {

inline FilterRecord* RecordOf(FilterRecordHandle handle) { return handle == nullptr ? nullptr : *handle; }

inline PixelSuite* PixelSuiteOf(const FilterRecord& record) {
    Suites* suites = record.suites.get();
    return suites == nullptr ? nullptr : suites->pixels.get();
}

inline WindowSuite* WindowSuiteOf(const FilterRecord& record) {
    Suites* suites = record.suites.get();
    return suites == nullptr ? nullptr : suites->window.get();
}

inline TFilterSettings* SettingsOf(const FilterRecord& record) {
    TFilterSettings** handle = record.settings.get();
    return handle == nullptr ? nullptr : *handle;
}

// to - from; -1 (a size no engine holds) where that leaves the 32-bit range.
inline int32_t Extent(int32_t from, int32_t to) {
    const int64_t extent = int64_t(to) - from;
    return extent == int32_t(extent) ? int32_t(extent) : -1;
}

// Asks the pixel suite for `buffer`'s geometry and pixels, as a picture in
// the interface's row order (bottom-up) with the row bytes the host states,
// whatever their sign. False when the record leads to no complete pixel
// suite or the pixels come back null.
inline bool AskPixelSuite(const FilterRecord& record, PixelBuffer* buffer, Picture& view) {
    PixelSuite* suite = PixelSuiteOf(record);
    if (suite == nullptr) return false;
    GetBoundsFn* getBounds = suite->getBounds.get();
    GetRowBytesFn* getRowBytes = suite->getRowBytes.get();
    GetPixelsFn* getPixels = suite->getPixels.get();
    if (getBounds == nullptr || getRowBytes == nullptr || getPixels == nullptr) return false;
    int32_t bounds[4] = {0, 0, 0, 0};  // left, top, right, bottom
    getBounds(buffer, bounds);
    view.width = Extent(bounds[0], bounds[2]);
    view.height = Extent(bounds[1], bounds[3]);
    view.stride = getRowBytes(buffer);
    view.order = RowOrder::BottomUp;
    view.pixels = getPixels(buffer);
    return view.pixels != nullptr;
}

}  // namespace corvane::host
