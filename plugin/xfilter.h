// uxFilter: the plug-in's one exported function.
//
// The host calls xFilter with a selector and the handle of the filter record
// of one filter instance. The entry point keeps nothing between calls: the
// settings live in the block that the settings handle designates, the
// denoiser in the record's instance slot.
#pragma once

#include <cstdint>

#include "abi/host_record.h"
#include "engine/cpu.h"

namespace corvane::host {

// The kernels of the module's denoisers (each instance's and the dialog
// preview's): the processor's, or those CORVANE_CPU names, read once when
// the module starts.
const CpuFeatures& ModuleCpu();

}  // namespace corvane::host

// The C calling convention in every build, the 32-bit Windows module's too.
#ifdef _WIN32
#define CORVANE_ENTRY __declspec(dllexport)
#else
#define CORVANE_ENTRY __attribute__((visibility("default")))
#endif

extern "C" CORVANE_ENTRY int16_t xFilter(int16_t selector, corvane::host::FilterRecordHandle record);
