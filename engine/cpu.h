// Processor features that choose the engine's kernel family.
#pragma once

namespace corvane {

struct CpuFeatures {
    bool mmx = false;
    bool sse = false;
};

// CPUID leaf 1, EDX bit 23 (MMX) and bit 25 (SSE). Queried on every call.
bool CpuHasMMX();
bool CpuHasSSE();

// Parses a family name: "plain", "mmx" or "mmx-sse". Returns false for
// anything else and leaves `out` unchanged.
bool ParseCpuFamily(const char* name, CpuFeatures& out);

// The processor's features, unless the environment variable CORVANE_CPU
// names a family ("plain", "mmx", "mmx-sse"): then that family is forced, so
// that tools, tests and a plug-in inside a host can run either family on any
// machine. An unknown value falls back to detection.
CpuFeatures DetectCpuFeatures();

}  // namespace corvane
