// uxFilter: the plug-in's one exported function.
//
// The host calls xFilter with a selector and the handle of the filter record
// of one filter instance. The entry point keeps nothing between calls: the
// settings live in the block that the settings handle designates, the engine
// in the record's instance slot.
#pragma once

#include <cstdint>

#include "abi/host_record.h"

extern "C" __attribute__((visibility("default"))) int16_t xFilter(int16_t selector,
                                                                  corvane::host::FilterRecordHandle record);
