/*
 * Works out which kernel family and instruction-set level the processor supports, reading CPUID
 * and, for AVX, the XCR0 register. It also converts the tool's family and level spellings to and
 * from the enums. Cpuid checks each leaf against the highest leaf the processor reports, so a
 * missing leaf, or any non-x86 build, reads as all zeros and falls back to Exact and C.
 * DetectCpuFeatures sets only the family and leaves the level cap at its highest default.
 * EffectiveSimdLevel later lowers that cap to what the machine actually runs.
 */
#include "engine/cpu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/simd.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define CORVANE_X86 1
#else
#define CORVANE_X86 0
#endif

namespace corvane {

namespace {

struct CpuidRegisters {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Leaf `leaf`, sub-leaf 0; all zero where the leaf does not exist.
CpuidRegisters Cpuid(unsigned leaf) {
    CpuidRegisters r;
#if CORVANE_X86
    // The top bit of the leaf selects which maximum to ask for: leaf 7 is checked against the
    // highest basic leaf, 0x80000001 against the highest extended leaf.
    if (leaf > unsigned(__get_cpuid_max(leaf & 0x80000000u, nullptr))) return r;
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
#endif
    return r;
}

// XCR0, the register state the operating system saves; only valid when
// CPUID reports OSXSAVE.
uint64_t ExtendedControlRegister0() {
#if CORVANE_X86
    uint32_t lo = 0, hi = 0;
    // xgetbv is only executed when CPUID reports OSXSAVE, which is why the OSXSAVE bit is tested
    // first at the call site.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t(hi) << 32) | lo;
#else
    return 0;
#endif
}

bool Bit(unsigned value, int bit) { return (value >> bit) & 1u; }

struct LevelName {
    const char* name;
    SimdLevel level;
};
constexpr LevelName kLevelNames[] = {{"c", SimdLevel::C}, {"sse2", SimdLevel::SSE2}, {"avx2", SimdLevel::AVX2}};

// The one place the tool's spellings of the families are named.
struct FamilyName {
    const char* name;
    KernelFamily family;
};
constexpr FamilyName kFamilyNames[] = {
    {"plain", KernelFamily::Exact}, {"mmx", KernelFamily::Lane16Mixed}, {"mmx-sse", KernelFamily::Lane16}};

bool ParseFamily(const char* name, size_t length, CpuFeatures& out) {
    for (const FamilyName& f : kFamilyNames) {
        if (std::strlen(f.name) == length && std::strncmp(name, f.name, length) == 0) {
            out.family = f.family;
            return true;
        }
    }
    return false;
}

}  // namespace

KernelFamily DetectKernelFamily() {
    const unsigned edx = Cpuid(1).edx;
    // EDX bit 23 is MMX and bit 25 is SSE.
    if (!Bit(edx, 23)) return KernelFamily::Exact;
    return Bit(edx, 25) ? KernelFamily::Lane16 : KernelFamily::Lane16Mixed;
}

SimdLevel DetectSimdLevel() {
    const CpuidRegisters leaf1 = Cpuid(1);
    if (!CORVANE_HAVE_SSE2 || !Bit(leaf1.edx, 26)) return SimdLevel::C;
    // ECX bits 27 and 28 are OSXSAVE and AVX; XCR0 mask 6 requires the operating system to save
    // both the SSE and the AVX register state.
    const bool avxSaved = Bit(leaf1.ecx, 27) && Bit(leaf1.ecx, 28) && (ExtendedControlRegister0() & 6u) == 6u;
    if (CORVANE_HAVE_AVX2 && avxSaved && Bit(Cpuid(7).ebx, 5)) return SimdLevel::AVX2;
    return SimdLevel::SSE2;
}

SimdLevel EffectiveSimdLevel(const CpuFeatures& cpu) { return std::min(cpu.simd, DetectSimdLevel()); }

const char* SimdLevelName(SimdLevel level) {
    for (const LevelName& l : kLevelNames) {
        if (l.level == level) return l.name;
    }
    return "?";
}

const char* KernelFamilyName(KernelFamily family) {
    for (const FamilyName& f : kFamilyNames) {
        if (f.family == family) return f.name;
    }
    return "?";
}

bool ParseCpuFamily(const char* name, CpuFeatures& out) {
    if (name == nullptr) return false;
    const char* colon = std::strchr(name, ':');
    CpuFeatures parsed;
    // The name must match in full, so for "mmx-sse:sse2" the seven characters before the colon
    // match only "mmx-sse", not "mmx".
    if (!ParseFamily(name, colon ? size_t(colon - name) : std::strlen(name), parsed)) return false;
    if (colon != nullptr) {
        const LevelName* match = nullptr;
        for (const LevelName& l : kLevelNames) {
            // The whole text after the colon must match, so "mmx:" or "mmx:sse2x" is rejected.
            if (std::strcmp(colon + 1, l.name) == 0) match = &l;
        }
        if (match == nullptr) return false;
        parsed.simd = match->level;
    }
    out = parsed;
    return true;
}

CpuFeatures DetectCpuFeatures() { return CpuFeatures{DetectKernelFamily()}; }

CpuFeatures CpuFeaturesFor(const char* forced) {
    CpuFeatures features = DetectCpuFeatures();
    // A failed parse leaves the detected features untouched.
    ParseCpuFamily(forced, features);
    return features;
}

CpuFeatures CpuFeaturesFromEnvironment() { return CpuFeaturesFor(std::getenv("CORVANE_CPU")); }

}  // namespace corvane
