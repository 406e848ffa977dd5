// Processor features that choose the engine's kernels: the arithmetic family,
// which decides the results, and the instruction-set level, which never does.
#pragma once

#include <cstdint>

namespace corvane {

// Instruction-set levels of the fast kernels, in ascending order. Every level
// computes bit-identical results; a higher one is only faster. C is the
// portable fast reference.
enum class SimdLevel : uint8_t { C = 0, SSE2 = 1, AVX2 = 2 };
constexpr SimdLevel kHighestSimdLevel = SimdLevel::AVX2;

// The arithmetic of the kernels. Each family gives results of its own.
enum class KernelFamily : uint8_t {
    // Full-width sums, divisions truncating toward zero (the tool's "plain").
    Exact = 0,
    // 16-bit lanes (wrap-around sums, arithmetic shifts, high-half products,
    // saturating packs), except the colour import, the parent rule and the
    // motion test, which stay exact: what a processor with MMX but without
    // SSE ran ("mmx").
    Lane16Mixed = 1,
    // 16-bit lanes in every kernel ("mmx-sse").
    Lane16 = 2,
};
constexpr KernelFamily kLastKernelFamily = KernelFamily::Lane16;

struct CpuFeatures {
    KernelFamily family = KernelFamily::Exact;
    // The highest level the kernels may use. They never go beyond
    // what the processor runs, so the default means "the best available".
    SimdLevel simd = kHighestSimdLevel;
};

// The family a processor's instructions give: lanes with MMX, lanes in every
// kernel with MMX and SSE (CPUID leaf 1, EDX bits 23 and 25).
KernelFamily DetectKernelFamily();

// The highest level this processor and operating system run: SSE2 from
// CPUID; AVX2 needs the CPUID bit and the operating system saving the AVX
// registers (OSXSAVE and XCR0), and a build that compiled the AVX2 kernels.
SimdLevel DetectSimdLevel();

// The level a table for `cpu` uses: its cap, limited by DetectSimdLevel().
SimdLevel EffectiveSimdLevel(const CpuFeatures& cpu);

// "c", "sse2" or "avx2".
const char* SimdLevelName(SimdLevel level);

// The tool's spelling of a family: "plain", "mmx" or "mmx-sse".
const char* KernelFamilyName(KernelFamily family);

// Parses "family" or "family:level": family "plain", "mmx" or "mmx-sse",
// level "c", "sse2" or "avx2" (without one, no cap). Returns false for
// anything else and leaves `out` unchanged.
bool ParseCpuFamily(const char* name, CpuFeatures& out);

// The processor's features, by CPUID.
CpuFeatures DetectCpuFeatures();

// The processor's features, unless `forced` names a family, optionally with
// a level ("mmx-sse:sse2"): then that family and cap. A null or unknown value
// gives the processor's.
CpuFeatures CpuFeaturesFor(const char* forced);

// CpuFeaturesFor the environment variable CORVANE_CPU, so that a module
// inside a host can be made to run any family through any level on any
// machine. Modules read it once, at their entry; the engine never does.
CpuFeatures CpuFeaturesFromEnvironment();

}  // namespace corvane
