// Reaching into the host filter record: the record, its settings block and
// its pixel-buffer suite, each null when the record does not lead to it.
#pragma once

#include <cstdint>

#include "abi/host_record.h"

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

}  // namespace corvane::host
